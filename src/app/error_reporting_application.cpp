// See error_reporting_application.h.
#include "error_reporting_application.h"

#include "user_dialogs.h"

namespace vz::app {

// Wraps event delivery so that an exception from a handler is shown, once setDialogs() has
// supplied the dialogs, and the event counts as unhandled.
ErrorReportingApplication::ErrorReportingApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool ErrorReportingApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        if (dialogs_) showCurrentError(*dialogs_);
    }
    return false;
}

}  // namespace vz::app
