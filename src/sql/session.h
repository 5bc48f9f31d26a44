#pragma once
// An SQLite connection of its own (in memory) in which every user table of one open engine::Database
// appears under its own name. Invariant: only queries and DELETE statements are let through; anything
// that would change SQLite's schema or its own transaction state is refused before it runs, so the
// file is changed only by whole-row deletes in atomic engine statements.
// A session is used by one thread at a time: SQLite does not lock it for each call.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "access_module.h"
#include "engine/database.h"

struct sqlite3;

namespace vz::sql {

class Session {
public:
    // A non-empty readOnlyReason: the database was opened read-only for that reason; deletes fail
    // with a message giving it.
    Session(engine::Database& database, const std::string& readOnlyReason = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    sqlite3* handle() const { return db_; }
    engine::Database& database() const { return ctx_.database; }

    // Tables that could not be shown to SQLite, with the reason (for the "no such table" message).
    const std::map<std::string, std::string>& unavailableTables() const { return unavailable_; }
    // What the authorizer refused in the statement last prepared; empty when nothing.
    const std::string& refusal() const { return refusal_; }
    void clearRefusal() { refusal_.clear(); }

    // The anti-join the text is, if it is one (anti_join.h); the tables' cursors act on it only
    // while it is set, which a statement does around each of its steps.
    std::optional<AntiJoin> antiJoinOf(std::string_view text);
    void setAntiJoin(const AntiJoin* antiJoin) { ctx_.antiJoin = antiJoin; }

private:
    static int authorize(void* self, int action, const char*, const char*, const char*, const char*);

    ModuleContext ctx_;
    sqlite3* db_ = nullptr;
    std::map<std::string, std::string> unavailable_;
    std::string refusal_;
};

}  // namespace vz::sql
