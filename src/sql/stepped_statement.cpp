/*
 * Prepares one statement, steps it and turns SQLite's failures into Error. The constructor first
 * has SQLite compile the text and then asks the session whether it is an anti-join; step lends
 * that answer to the session for the length of one sqlite3_step call. The session is held by
 * reference and owns the connection, so it must outlive the statement.
 */
#include "stepped_statement.h"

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

// The authorizer's refusal comes first, since SQLite itself would say little more than "not
// authorized". It is cleared once copied. A missing table that the session failed to create gets
// the recorded reason added.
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
    // A refusal left by an earlier statement would otherwise be reported as the cause of an
    // unrelated error here.
    session.clearRefusal();
    int rc = sqlite3_prepare_v2(session.handle(), text, length, &raw, tail);
    StatementPtr stmt(raw);
    if (rc != SQLITE_OK) fail(session, sqlite3_errmsg(session.handle()));
    return stmt;
}

// The one statement of the text; only blanks, comments and semicolons may follow it.
StatementPtr prepareOne(Session& session, const std::string& statement) {
    if (statement.size() > INT_MAX) throw Error("the statement is too long");
    const char* tail = nullptr;
    StatementPtr stmt = prepare(session, statement.c_str(), static_cast<int>(statement.size()), &tail);
    if (!stmt) throw Error("the statement is empty");
    const char* end = statement.c_str() + statement.size();
    // Compiles what follows the first statement piece by piece. For "DELETE FROM t; ; -- x" the
    // rest yields only null statements and passes; a second real statement throws before either
    // has run.
    while (tail && tail < end) {
        const char* next = nullptr;
        StatementPtr extra = prepare(session, tail, static_cast<int>(end - tail), &next);
        if (extra) throw Error("only one statement can run at a time");
        // No progress means nothing is left to compile, and going on would loop forever.
        if (next == tail) break;
        tail = next;
    }
    return stmt;
}

// The Access type name of a declared type: SQLite keeps "Text" and "Integer" in its own spelling,
// and text-held types carry a suffix for their affinity.
std::string accessTypeName(const char* declared) {
    if (!declared) return {};
    std::string t = declared;
    if (t == "TEXT") return "Text";
    if (t == "INTEGER") return "Integer";
    const std::string suffix = kTextAffinitySuffix;
    // "Memo TEXT" has 9 characters and loses the 5 of the suffix, leaving "Memo".
    if (t.size() > suffix.size() && t.compare(t.size() - suffix.size(), suffix.size(), suffix) == 0)
        t.resize(t.size() - suffix.size());
    return t;
}

}  // namespace

// Only a statement SQLite has accepted reaches the recognising, so a name the recognising resolves is
// one SQLite resolved too.
SteppedStatement::SteppedStatement(Session& session, const std::string& text)
    : session_(session), stmt_(prepareOne(session, text).release()), antiJoin_(session.antiJoinOf(text)) {}

SteppedStatement::~SteppedStatement() { sqlite3_finalize(stmt_); }

bool SteppedStatement::readsOnly() const { return sqlite3_stmt_readonly(stmt_) != 0; }

int SteppedStatement::columnCount() const { return sqlite3_column_count(stmt_); }

std::string SteppedStatement::columnName(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return name ? name : "";
}

std::string SteppedStatement::declaredType(int column) const {
    return accessTypeName(sqlite3_column_decltype(stmt_, column));
}

bool SteppedStatement::step() {
    // The destructor clears the session's pointer on every way out, including the throw from fail,
    // so another statement stepped in between never runs with this one's anti-join.
    struct Stepping {
        Session& session;
        ~Stepping() { session.setAntiJoin(nullptr); }
    } stepping{session_};
    session_.setAntiJoin(antiJoin_ ? &*antiJoin_ : nullptr);
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(session_, sqlite3_errmsg(session_.handle()));
}

std::string SteppedStatement::text(int column) const {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))) : std::string();
}

// sqlite3_changes keeps the count of the connection's latest completed change, so a query would
// otherwise report an earlier DELETE's rows. For the same reason, read this before another DELETE
// runs.
int SteppedStatement::changes() const { return readsOnly() ? 0 : sqlite3_changes(session_.handle()); }

}  // namespace vz::sql
