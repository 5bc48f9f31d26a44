// --version: the version this program file carries in its own version resource, read the way the
// window's caption reads it, so the two programs of one build always say the same.
#include <ostream>

#include "commands.h"

#ifdef VEZEDIRI_CLI_VERSION_RESOURCE
#include "QVD_System.h"
#endif

namespace vz::cli {
namespace {

int versionCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    if (!args.empty()) throw UsageError{"--version takes no arguments"};
#ifdef VEZEDIRI_CLI_VERSION_RESOURCE
    QString fileVersion, productVersion;
    support::ProgramVersion(fileVersion, productVersion);
    out << "vezediri-cli " << fileVersion.toStdString() << "\n";
#else
    // Built without the support units: there is no resource to read.
    out << "vezediri-cli Unknown\n";
#endif
    return 0;
}

const CommandRegistration versionReg{{"--version", "--version", "print the program's version", versionCommand}};

}  // namespace
}  // namespace vz::cli
