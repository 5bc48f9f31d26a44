// The program's entry: record the first monitor, initialise the application, create the main
// window, run its initial step while it is still hidden, then run the message loop.
//
// An error that leaves the initial step ends the program: it is shown in the error box and the
// exit status is non-zero; the window is never shown.
#include <QMetaObject>
#include <exception>

#include "QVD_Monitor.h"
#include "Vezediri_Main.h"
#include "data_provider_hooks.h"
#include "error_reporting_application.h"
#include "user_dialogs.h"

int main(int argc, char** argv)
{
    vz::app::ErrorReportingApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vezediri"));
    QApplication::setApplicationDisplayName(QStringLiteral("Vezediri"));
    vz::support::RecordPrimaryMonitor();
    vz::support::InstallDataProviderHooks();

    vz::app::WidgetDialogs dialogs;
    app.setDialogs(&dialogs);

    vz::app::TfmVezediri_Main fmVezediri_Main(dialogs);
    dialogs.setParentWindow(&fmVezediri_Main);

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
    app.exec();
    return 0;
}
