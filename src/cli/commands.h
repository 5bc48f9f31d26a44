#pragma once
// The command-line program's subcommands. Each lives in its own file and adds itself to the table
// with a static CommandRegistration, so the entry point knows none of them by name.
#include <iosfwd>
#include <string>
#include <vector>

namespace vz::cli {

// A wrong use of the command line (unknown option, missing argument): exit code 2 with usage.
struct UsageError {
    std::string message;
};

struct Command {
    const char* name;
    const char* synopsis;  // "dump FILE [TABLE...]"
    const char* summary;   // one line for --help
    // Returns the exit code. Throws UsageError for bad arguments; engine errors propagate.
    int (*run)(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);
};

std::vector<Command>& commandTable();

// An option is a word of lower-case letters after one or two dashes ("--csv", "-y", "--"); a
// statement that starts with an SQL comment ("-- why\nSELECT ...") and a negative number ("-3") are
// not.
bool isOption(const std::string& arg);

struct CommandRegistration {
    explicit CommandRegistration(const Command& c) { commandTable().push_back(c); }
};

// Runs the program as main would: argv without the program name.
int runCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace vz::cli
