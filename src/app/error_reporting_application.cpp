// See error_reporting_application.h.
#include "error_reporting_application.h"

#include <exception>

#include "user_dialogs.h"

namespace vz::app {

ErrorReportingApplication::ErrorReportingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ErrorReportingApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& e) {
        if (dialogs_) dialogs_->error(QString::fromUtf8(e.what()));
    } catch (...) {
        if (dialogs_) dialogs_->error(QStringLiteral("Unknown error"));
    }
    return false;
}

}  // namespace vz::app
