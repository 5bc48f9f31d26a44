/*
 * Dispatches a command line to the subcommand named by its first word and turns the outcome into
 * an exit status. Registrations in other files fill a shared table during static initialisation;
 * runCli then searches it, hands the remaining words to the matching function and catches what
 * that throws. Usage errors give 2, other standard exceptions 1, and the function's own return
 * value passes through unchanged. The help text is built from the same table, so a registered
 * command is listed there by itself.
 */
#include "commands.h"

#include <algorithm>
#include <exception>
#include <ostream>

namespace vz::cli {

// The function-local static is built on the first call, so a registration can push into it
// whatever order the files' static objects are initialised in. A vector at namespace scope might
// not be constructed yet.
std::vector<Command>& commandTable() {
    static std::vector<Command> table;
    return table;
}

// One character outside a-z and the dash disqualifies the whole word, so "-Y" and "--csv=1" count
// as plain arguments, as does a lone "-".
bool isOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos;
}

namespace {

// How results are printed, for scripts; value_text.h holds the same forms for developers.
constexpr const char* kOutputHelp =
    "\nOutput:\n"
    "Lists and query results go to standard output row by row as they are read, a line of column\n"
    "names first. Values are printed the same way on every machine, whatever its language settings:\n"
    "  whole numbers\n"
    "      decimal digits, '-' before a negative one: -3\n"
    "  other numbers, currency\n"
    "      the shortest text that reads back as the same number, with a decimal point; plain from\n"
    "      0.000001 to below 1e21, else with an exponent: 44.33, 12, 0.0001, 1.5e-7, 2e+25; NaN,\n"
    "      Infinity, -Infinity; currency as its amount: 1234.5\n"
    "  dates and times\n"
    "      ISO 8601 without a time zone, as stored: 2024-03-05T18:30:00, with .SSS when the milliseconds\n"
    "      are not 0 (up to nine digits for extended dates); a date outside the years 100 to 9999\n"
    "      as its stored number of days since 1899-12-30\n"
    "  yes/no\n"
    "      true or false\n"
    "  decimal\n"
    "      the exact number with the column's scale: -12.3400\n"
    "  GUID\n"
    "      {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}\n"
    "  binary, OLE\n"
    "      lower-case hex\n"
    "  text\n"
    "      the text itself, UTF-8\n"
    "  tab-separated (the default)\n"
    "      fields are separated by a tab and rows end in LF; a tab, line feed, carriage return\n"
    "      or backslash inside a value is written \\t, \\n, \\r or \\\\, and a missing value (null)\n"
    "      is \\N, so one row is always one line\n"
    "  CSV (--csv)\n"
    "      RFC 4180: fields are separated by a comma and rows end in CRLF; a field holding a\n"
    "      comma, a quote, CR or LF is put in double quotes, its quotes doubled; a missing value\n"
    "      (null) is an empty field and an empty text is \"\"\n";

void usage(std::ostream& os) {
    // Sorts a copy, leaving the shared table in registration order.
    auto cmds = commandTable();
    // The names are C strings; without the std::string, < would compare their addresses.
    std::sort(cmds.begin(), cmds.end(),
              [](const Command& a, const Command& b) { return std::string(a.name) < b.name; });
    os << "Usage: vezediri-cli COMMAND [ARGS...]\n\nCommands:\n";
    for (const Command& c : cmds) os << "  " << c.synopsis << "\n      " << c.summary << "\n";
    os << "\nOptions:\n  --help    show this text\n"
          "  --csv     (sql, leagues, contests, orphans) print CSV instead of tab-separated text\n"
          "  --yes     (clean, delete-league, delete-contest, delete-rows, repair, sql) answer the question\n"
          "            before a deletion or a repair with yes, for scripts; without it, and with no terminal\n"
          "            to ask on, nothing is deleted or repaired (-y is the same)\n";
    os << kOutputHelp;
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
        // Looked for anywhere after the command name and before the command runs, so "dump x.mdb
        // --help" opens no file.
        if (std::find(rest.begin(), rest.end(), "--help") != rest.end()) {
            out << "Usage: vezediri-cli " << c.synopsis << "\n" << c.summary << "\n";
            return 0;
        }
        // UsageError is not a std::exception, so it needs a handler of its own.
        try {
            return c.run(rest, out, err);
        } catch (const UsageError& e) {
            err << "vezediri-cli: " << e.message << "\nUsage: vezediri-cli " << c.synopsis << "\n";
            return 2;
        } catch (const std::exception& e) {
            // Rows already printed are pushed out first, so the error message follows them when
            // both streams share a terminal.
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
