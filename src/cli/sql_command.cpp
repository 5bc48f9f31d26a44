// The sql subcommand: one statement through the data layer, as the window runs it. A query prints
// its rows as tab-separated text (see tab_output.h); a delete prints how many rows it deleted.
#include <ostream>

#include "commands.h"
#include "data/ado.h"
#include "data/statements.h"
#include "tab_output.h"

namespace vz::cli {
namespace {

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
    writeTabSeparated(ds, out);
    return 0;
}

const CommandRegistration sqlReg{{"sql", "sql FILE STATEMENT",
                                  "run one statement: print a query's rows (tab-separated, header first) or "
                                  "how many rows a DELETE deleted",
                                  sqlCommand}};

}  // namespace
}  // namespace vz::cli
