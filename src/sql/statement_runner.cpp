/*
 * Steps a prepared statement to its end and copies each value into a Cell, so the Result owns its
 * data and needs nothing from SQLite afterwards. Both functions prepare the text through
 * SteppedStatement, which finalizes it on return or throw.
 */
#include "statement_runner.h"

#include <sqlite3.h>

#include "error.h"
#include "stepped_statement.h"

namespace vz::sql {
namespace {

Cell readCell(sqlite3_stmt* stmt, int c) {
    Cell cell;
    switch (sqlite3_column_type(stmt, c)) {
    case SQLITE_INTEGER:
        cell.kind = Cell::Kind::Integer;
        cell.i = sqlite3_column_int64(stmt, c);
        break;
    case SQLITE_FLOAT:
        cell.kind = Cell::Kind::Real;
        cell.d = sqlite3_column_double(stmt, c);
        break;
    case SQLITE_TEXT: {
        cell.kind = Cell::Kind::Text;
        // The pointer is fetched before the byte count, because fetching may convert the value and
        // change its length. The count also keeps text with embedded zero bytes whole.
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        cell.s.assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
        break;
    }
    case SQLITE_BLOB: {
        cell.kind = Cell::Kind::Blob;
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, c));
        auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
        // SQLite gives a null pointer for a zero-length blob; the cell then stays an empty Blob,
        // distinct from Null.
        if (p) cell.s.assign(p, n);
        break;
    }
    default:
        break;
    }
    return cell;
}

}  // namespace

bool readsOnly(Session& session, const std::string& statement) {
    return SteppedStatement(session, statement).readsOnly();
}

Result run(Session& session, const std::string& statement, Expect expect) {
    SteppedStatement stmt(session, statement);

    // Tested before the first step, so a refused DELETE has removed nothing.
    if (expect == Expect::RowsOnly && !stmt.readsOnly())
        throw Error("this statement changes the database; it runs as a command, not as a query");

    Result result;
    const int columns = stmt.columnCount();
    for (int c = 0; c < columns; ++c) {
        result.columnNames.push_back(stmt.columnName(c));
        result.declaredTypes.push_back(stmt.declaredType(c));
    }
    while (stmt.step()) {
        std::vector<Cell> row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) row.push_back(readCell(stmt.handle(), c));
        result.rows.push_back(std::move(row));
    }
    // Read only after step has returned false, when a DELETE has finished counting its rows.
    result.changes = stmt.changes();
    return result;
}

}  // namespace vz::sql
