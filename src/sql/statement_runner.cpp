#include "statement_runner.h"

#include <sqlite3.h>

#include <climits>
#include <memory>

#include "error.h"

namespace vz::sql {
namespace {

struct Finalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using StatementPtr = std::unique_ptr<sqlite3_stmt, Finalizer>;

[[noreturn]] void fail(Session& session, const std::string& sqliteMessage) {
    if (!session.refusal().empty()) {
        std::string m = session.refusal();
        session.clearRefusal();
        throw Error(m);
    }
    static const std::string noSuchTable = "no such table: ";
    if (sqliteMessage.rfind(noSuchTable, 0) == 0) {
        auto it = session.unavailableTables().find(sqliteMessage.substr(noSuchTable.size()));
        if (it != session.unavailableTables().end())
            throw Error(sqliteMessage + " (the table could not be read: " + it->second + ")");
    }
    throw Error(sqliteMessage);
}

StatementPtr prepare(Session& session, const char* text, int length, const char** tail) {
    sqlite3_stmt* raw = nullptr;
    session.clearRefusal();
    int rc = sqlite3_prepare_v2(session.handle(), text, length, &raw, tail);
    StatementPtr stmt(raw);
    if (rc != SQLITE_OK) fail(session, sqlite3_errmsg(session.handle()));
    return stmt;
}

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
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
        cell.s.assign(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, c)));
        break;
    }
    case SQLITE_BLOB: {
        cell.kind = Cell::Kind::Blob;
        const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, c));
        auto n = static_cast<std::size_t>(sqlite3_column_bytes(stmt, c));
        if (p) cell.s.assign(p, n);
        break;
    }
    default:
        break;
    }
    return cell;
}

// The Access type name of a declared type: SQLite keeps "Text" and "Integer" in its own spelling,
// and text-held types carry a suffix for their affinity.
std::string accessTypeName(const char* declared) {
    if (!declared) return {};
    std::string t = declared;
    if (t == "TEXT") return "Text";
    if (t == "INTEGER") return "Integer";
    const std::string suffix = kTextAffinitySuffix;
    if (t.size() > suffix.size() && t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0)
        t.resize(t.size() - suffix.size());
    return t;
}

// The one statement of the text; only blanks, comments and semicolons may follow it.
StatementPtr prepareOne(Session& session, const std::string& statement) {
    if (statement.size() > INT_MAX) throw Error("the statement is too long");
    const char* tail = nullptr;
    StatementPtr stmt = prepare(session, statement.c_str(), static_cast<int>(statement.size()), &tail);
    if (!stmt) throw Error("the statement is empty");
    const char* end = statement.c_str() + statement.size();
    while (tail && tail < end) {
        const char* next = nullptr;
        StatementPtr extra = prepare(session, tail, static_cast<int>(end - tail), &next);
        if (extra) throw Error("only one statement can run at a time");
        if (next == tail) break;
        tail = next;
    }
    return stmt;
}

}  // namespace

bool readsOnly(Session& session, const std::string& statement) {
    return sqlite3_stmt_readonly(prepareOne(session, statement).get()) != 0;
}

Result run(Session& session, const std::string& statement, Expect expect) {
    StatementPtr stmt = prepareOne(session, statement);

    if (expect == Expect::RowsOnly && !sqlite3_stmt_readonly(stmt.get()))
        throw Error("this statement changes the database; it runs as a command, not as a query");

    Result result;
    int columns = sqlite3_column_count(stmt.get());
    for (int c = 0; c < columns; ++c) {
        const char* name = sqlite3_column_name(stmt.get(), c);
        const char* type = sqlite3_column_decltype(stmt.get(), c);
        result.columnNames.emplace_back(name ? name : "");
        result.declaredTypes.push_back(accessTypeName(type));
    }
    sqlite3* db = session.handle();
    for (;;) {
        int rc = sqlite3_step(stmt.get());
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) fail(session, sqlite3_errmsg(db));
        std::vector<Cell> row;
        row.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) row.push_back(readCell(stmt.get(), c));
        result.rows.push_back(std::move(row));
    }
    result.changes = sqlite3_stmt_readonly(stmt.get()) ? 0 : sqlite3_changes(db);
    return result;
}

}  // namespace vz::sql
