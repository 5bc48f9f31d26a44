// The program's entry: record the first monitor, initialise the application, connect provider
// detection to the data layer, then run the program (program_run.h).
#include "QVD_Monitor.h"
#include "Vezediri_Main.h"
#include "data_provider_hooks.h"
#include "error_reporting_application.h"
#include "program_run.h"
#include "user_dialogs.h"

int main(int argc, char** argv) {
#ifdef _WIN32
    // The program declares no awareness of the screen's resolution (its manifest says nothing of
    // it), so Windows scales its window on a high-resolution screen and hands it 96 dpi pixels.
    // Qt would otherwise declare the process aware of every monitor's resolution at start-up.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "windows:dpiawareness=0");
#endif
    vz::app::ErrorReportingApplication app(argc, argv);
    vz::app::nameApplication();
    vz::support::RecordPrimaryMonitor();
    vz::support::InstallDataProviderHooks();

    vz::app::WidgetDialogs dialogs;
    app.setDialogs(&dialogs);
    return vz::app::runProgram(dialogs,
                               [&dialogs](vz::app::TfmVezediri_Main& window) { dialogs.setParentWindow(&window); });
}
