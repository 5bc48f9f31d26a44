// See program_run.h.
#include "program_run.h"

#include <QApplication>
#include <QMetaObject>
#include <exception>

#include "Vezediri_Main.h"
#include "user_dialogs.h"

namespace vz::app {

int runProgram(UserDialogs& dialogs, const std::function<void(TfmVezediri_Main&)>& created) {
    TfmVezediri_Main fmVezediri_Main(dialogs);
    if (created) created(fmVezediri_Main);

    // Nothing catches an error of the initial step but this last resort: the loop has not started.
    try {
        fmVezediri_Main.ZInitial();
    } catch (const std::exception& e) {
        dialogs.error(QString::fromUtf8(e.what()));
        return 1;
    } catch (...) {
        dialogs.error(QStringLiteral("Unknown error"));
        return 1;
    }

    fmVezediri_Main.show();
    // Asked to close during the initial step: the loop ends at its first turn.
    if (fmVezediri_Main.closeRequested())
        QMetaObject::invokeMethod(&fmVezediri_Main, &QWidget::close, Qt::QueuedConnection);
    QApplication::exec();
    return 0;
}

}  // namespace vz::app
