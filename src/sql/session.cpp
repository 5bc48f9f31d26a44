#include "session.h"

#include <sqlite3.h>

#include "error.h"
#include "identifier.h"

namespace vz::sql {

Session::Session(engine::Database& database, const std::string& readOnlyReason)
    : ctx_{database, !readOnlyReason.empty(), readOnlyReason, {}, false} {
    // A session is used by one thread at a time, so SQLite need not lock the connection around every
    // call (which a row of many columns pays once per column).
    if (sqlite3_open_v2(":memory:", &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
        std::string m = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw Error("Could not start the SQL engine: " + m);
    }
    // A misspelt "column" must be an error, not a string literal.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
    sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    try {
        ctx_.tableNames = database.tableNames();
        registerAccessModule(db_, ctx_);
        for (std::size_t i = 0; i < ctx_.tableNames.size(); ++i) {
            const std::string& name = ctx_.tableNames[i];
            std::string create = "CREATE VIRTUAL TABLE " + quoteIdentifier(name) + " USING " + kAccessModuleName + "(" +
                                 std::to_string(i) + ")";
            char* err = nullptr;
            if (sqlite3_exec(db_, create.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
                // One unreadable or unnameable table must not hide the others.
                unavailable_[name] = err ? err : "unknown error";
                sqlite3_free(err);
            }
        }
    } catch (...) {
        sqlite3_close(db_);
        throw;
    }
    sqlite3_set_authorizer(db_, &Session::authorize, this);
}

Session::~Session() { sqlite3_close(db_); }

std::optional<AntiJoin> Session::antiJoinOf(std::string_view text) {
    return recognizeAntiJoin(text, ctx_.tableNames, [this](std::size_t i) -> const engine::Table* {
        return ctx_.database.table(ctx_.tableNames[i]);
    });
}

int Session::authorize(void* self, int action, const char*, const char*, const char*, const char*) {
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_READ:
    case SQLITE_FUNCTION:
    case SQLITE_RECURSIVE:
    case SQLITE_DELETE:
    // Let through so the tables themselves say that they take deletes only.
    case SQLITE_INSERT:
    case SQLITE_UPDATE:
        return SQLITE_OK;
    default:
        static_cast<Session*>(self)->refusal_ =
            "only queries and DELETE statements can run on the database; this statement would change "
            "the SQL engine's schema, settings or transactions";
        return SQLITE_DENY;
    }
}

}  // namespace vz::sql
