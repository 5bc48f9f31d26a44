// The program's entry: record the first monitor, initialise the application, connect provider
// detection to the data layer, then run the program (program_run.h).
#include "QVD_Monitor.h"
#include "Vezediri_Main.h"
#include "data_provider_hooks.h"
#include "error_reporting_application.h"
#include "program_run.h"
#include "user_dialogs.h"

int main(int argc, char** argv) {
    vz::app::ErrorReportingApplication app(argc, argv);
    vz::app::nameApplication();
    vz::support::RecordPrimaryMonitor();
    vz::support::InstallDataProviderHooks();

    vz::app::WidgetDialogs dialogs;
    app.setDialogs(&dialogs);
    return vz::app::runProgram(dialogs,
                               [&dialogs](vz::app::TfmVezediri_Main& window) { dialogs.setParentWindow(&window); });
}
