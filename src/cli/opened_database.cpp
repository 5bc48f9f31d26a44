/*
 * Opens a database with its session and prints queries over it, refusing statements that write.
 */
#include "opened_database.h"

#include "result_output.h"
#include "sql/error.h"
#include "sql/stepped_statement.h"

namespace vz::cli {

OpenedDatabase::OpenedDatabase(const std::string& path)
    : database(engine::Database::open(path, engine::OpenMode::ReadWrite)),
      session(std::make_unique<sql::Session>(*database)) {}

std::size_t OpenedDatabase::print(const std::string& query, OutputBuffer& out, Layout layout) {
    sql::SteppedStatement statement(*session, query);
    // Tested between preparing and the first step, so a refused statement has printed no row.
    if (!statement.readsOnly()) throw sql::Error("this statement changes the database; it is not a query");
    return writeResult(statement, out, layout);
}

}  // namespace vz::cli
