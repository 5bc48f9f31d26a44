// The sql subcommand: one statement on the database, stepped straight through SQLite. A query
// prints its rows as they come (see value_text.h for the forms); a statement that would change the
// database (a DELETE; the tables refuse any other change) asks first, naming itself and the file,
// and then prints how many rows it deleted.
#include <ostream>

#include "commands.h"
#include "opened_database.h"
#include "prompt.h"
#include "result_output.h"
#include "sql/stepped_statement.h"

namespace vz::cli {
namespace {

// The statement as the question shows it: the blanks and line ends around it say nothing.
std::string shown(const std::string& statement) {
    const auto begin = statement.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return statement;
    return statement.substr(begin, statement.find_last_not_of(" \t\r\n") - begin + 1);
}

int sqlCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    Layout layout = Layout::TabSeparated;
    bool yes = false;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        if (optionsEnded || !isOption(arg)) {
            positional.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--csv") {
            layout = Layout::Csv;
        } else if (arg == "--yes" || arg == "-y") {
            yes = true;
        } else {
            throw UsageError{"unknown option '" + arg + "'"};
        }
    }
    if (positional.size() != 2) throw UsageError{"sql needs a database file and one statement"};
    OpenedDatabase db(positional[0]);
    // Preparing runs nothing: SQLite's own verdict on the prepared statement decides, whatever
    // words it starts with (a WITH before a DELETE, a comment).
    sql::SteppedStatement statement(*db.session, positional[1]);
    OutputBuffer buffer(out);
    if (statement.readsOnly()) {
        writeResult(statement, buffer, layout);
        return 0;
    }
    const std::string question = "Run \"" + shown(positional[1]) + "\" on '" + positional[0] + "'?";
    if (!confirmDeletion(question, yes, processPromptChannel())) return declined(err);
    while (statement.step()) {}
    const int n = statement.changes();
    buffer.put(std::to_string(n));
    buffer.put(n == 1 ? " row deleted\n" : " rows deleted\n");
    return 0;
}

const CommandRegistration sqlReg{{"sql", "sql FILE STATEMENT [--csv] [--yes]",
                                  "run one statement: print a query's rows as they come (header first, "
                                  "tab-separated or with --csv as CSV), or run a DELETE after asking and print "
                                  "how many rows it deleted",
                                  sqlCommand}};

}  // namespace
}  // namespace vz::cli
