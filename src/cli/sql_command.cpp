// The sql subcommand: one statement on the database, stepped straight through SQLite. A query
// prints its rows as they come (see value_text.h for the forms); a delete prints how many rows it
// deleted.
#include <ostream>

#include "commands.h"
#include "opened_database.h"
#include "result_output.h"
#include "sql/stepped_statement.h"

namespace vz::cli {
namespace {

// An option is a word of lower-case letters after one or two dashes ("--csv", "--"); a statement
// that starts with an SQL comment ("-- why\nSELECT ...") is not one.
bool isOption(const std::string& arg) {
    return arg.size() > 1 && arg[0] == '-' && arg.find_first_not_of("abcdefghijklmnopqrstuvwxyz-") == std::string::npos;
}

int sqlCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    Layout layout = Layout::TabSeparated;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (optionsEnded || !isOption(arg)) {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--csv") {
            layout = Layout::Csv;
        } else {
            throw UsageError{"unknown option '" + arg + "'"};
        }
    }
    if (positional.size() != 2) throw UsageError{"sql needs a database file and one statement"};
    OpenedDatabase db(positional[0]);
    sql::SteppedStatement statement(*db.session, positional[1]);
    OutputBuffer buffer(out);
    if (statement.readsOnly()) {
        writeResult(statement, buffer, layout);
        return 0;
    }
    while (statement.step()) {}
    const int n = statement.changes();
    buffer.put(std::to_string(n));
    buffer.put(n == 1 ? " row deleted\n" : " rows deleted\n");
    return 0;
}

const CommandRegistration sqlReg{{"sql", "sql FILE STATEMENT [--csv]",
                                  "run one statement: print a query's rows as they come (header first, "
                                  "tab-separated or with --csv as CSV) or how many rows a DELETE deleted",
                                  sqlCommand}};

}  // namespace
}  // namespace vz::cli
