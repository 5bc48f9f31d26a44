// See program_run.h.
#include "program_run.h"

#include <QApplication>
#include <QMetaObject>

#include "Vezediri_Main.h"
#include "user_dialogs.h"

namespace vz::app {

void nameApplication() {
    QApplication::setApplicationName(QStringLiteral("Vezediri"));
    // Ties the window to its menu entry (and its icon) where the desktop asks by that name.
    QGuiApplication::setDesktopFileName(QStringLiteral("no.quenvard.Vezediri"));
}

int runProgram(UserDialogs& dialogs, const std::function<void(TfmVezediri_Main&)>& created) {
    TfmVezediri_Main fmVezediri_Main(dialogs);
    if (created) created(fmVezediri_Main);

    // An error of the initial step is shown as any handler's is, but the loop has not started:
    // the run ends there, before the window is ever shown.
    if (!fmVezediri_Main.handleEvent([&fmVezediri_Main] { fmVezediri_Main.ZInitial(); })) return 1;

    fmVezediri_Main.show();
    // Asked to close during the initial step: the loop ends at its first turn.
    if (fmVezediri_Main.closeRequested())
        QMetaObject::invokeMethod(&fmVezediri_Main, &QWidget::close, Qt::QueuedConnection);
    QApplication::exec();
    return 0;
}

}  // namespace vz::app
