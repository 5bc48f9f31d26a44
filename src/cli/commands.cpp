#include "commands.h"

#include <algorithm>
#include <exception>
#include <ostream>

namespace vz::cli {

std::vector<Command>& commandTable() {
    static std::vector<Command> table;
    return table;
}

namespace {

void usage(std::ostream& os) {
    auto cmds = commandTable();
    std::sort(cmds.begin(), cmds.end(),
              [](const Command& a, const Command& b) { return std::string(a.name) < b.name; });
    os << "Usage: vezediri-cli COMMAND [ARGS...]\n\nCommands:\n";
    for (const Command& c : cmds) os << "  " << c.synopsis << "\n      " << c.summary << "\n";
    os << "\nOptions:\n  --help    show this text\n";
}

}  // namespace

int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        usage(err);
        return 2;
    }
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        usage(out);
        return 0;
    }
    for (const Command& c : commandTable()) {
        if (args[0] != c.name) continue;
        std::vector<std::string> rest(args.begin() + 1, args.end());
        if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
            out << "Usage: vezediri-cli " << c.synopsis << "\n" << c.summary << "\n";
            return 0;
        }
        try {
            return c.run(rest, out, err);
        } catch (const UsageError& e) {
            err << "vezediri-cli: " << e.message << "\nUsage: vezediri-cli " << c.synopsis << "\n";
            return 2;
        } catch (const std::exception& e) {
            out.flush();
            err << "vezediri-cli: " << e.what() << "\n";
            return 1;
        }
    }
    err << "vezediri-cli: unknown command '" << args[0] << "'\n";
    usage(err);
    return 2;
}

}  // namespace vz::cli
