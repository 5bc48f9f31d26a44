// --version: the version this program file carries in its own version resource, read the way the
// window's caption reads it, so the two programs of one build always say the same.
#include <ostream>

#include "commands.h"

#ifdef VEZEDIRI_CLI_VERSION_RESOURCE
#include "program_version.h"
#endif

namespace vz::cli {
namespace {

int versionCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    if (!args.empty()) throw UsageError{"--version takes no arguments"};
#ifdef VEZEDIRI_CLI_VERSION_RESOURCE
    namespace version = support::version;
    const auto fileVersion = version::versionStringsOf(version::programFile()).fileVersion;
    out << "vezediri-cli " << (fileVersion ? version::utf8Of(*fileVersion) : "Unknown") << "\n";
#else
    // Built without the support units: there is no resource to read.
    out << "vezediri-cli Unknown\n";
#endif
    return 0;
}

const CommandRegistration versionReg{{"--version", "--version", "print the program's version", versionCommand}};

}  // namespace
}  // namespace vz::cli
