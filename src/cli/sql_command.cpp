// The sql subcommand: one statement through the data layer, as the window runs it. A query prints
// its rows tab-separated under a header of column names; a delete prints how many rows it deleted.
// Values are the texts the window shows; a tab, newline or backslash inside a value is escaped so
// every row stays one line.
#include <ostream>

#include "commands.h"
#include "data/ado.h"
#include "data/statements.h"

namespace vz::cli {
namespace {

std::string escaped(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

int sqlCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    if (args.size() != 2) throw UsageError{"sql needs a database file and one statement"};
    data::Connection connection;
    connection.setConnectionString(data::buildConnectionString(args[0]));
    connection.setConnected(true);
    const std::string& statement = args[1];
    if (!data::isQuery(connection, statement)) {
        data::Command command(connection);
        command.setCommandText(statement);
        int n = command.execute();
        out << n << (n == 1 ? " row deleted\n" : " rows deleted\n");
        return 0;
    }
    data::DataSet ds(connection);
    ds.setCommandText(statement);
    ds.setActive(true);
    for (int c = 0; c < ds.columnCount(); ++c) out << (c ? "\t" : "") << escaped(ds.columnName(c));
    out << "\n";
    for (int r = 0; r < ds.recordCount(); ++r) {
        for (int c = 0; c < ds.columnCount(); ++c) out << (c ? "\t" : "") << escaped(ds.cell(r, c).asString);
        out << "\n";
    }
    return 0;
}

const CommandRegistration sqlReg{{"sql", "sql FILE STATEMENT",
                                  "run one statement: print a query's rows (tab-separated, header first) or "
                                  "how many rows a DELETE deleted",
                                  sqlCommand}};

} // namespace
} // namespace vz::cli
