#pragma once
// One statement stepped row by row, for callers that hand each row on as it comes instead of holding
// the whole result (the command-line program's output, the snapshot of run()).
//
// Invariant: exactly one statement of the text is prepared, through the session's authorizer; a
// row's columns are read straight from SQLite through handle() and stay valid only until the next
// step.
#include <optional>
#include <string>

#include "session.h"

struct sqlite3_stmt;

namespace vz::sql {

class SteppedStatement {
public:
    // Throws Error with SQLite's message, the authorizer's refusal, or when the text holds no
    // statement or more than one.
    SteppedStatement(Session& session, const std::string& text);
    ~SteppedStatement();
    SteppedStatement(const SteppedStatement&) = delete;
    SteppedStatement& operator=(const SteppedStatement&) = delete;

    bool readsOnly() const;
    int columnCount() const;
    std::string columnName(int column) const;
    // The Access type name of a plain table column ("Long", "DateTime", "Memo", ...); "" for any
    // other column (an expression, a count).
    std::string declaredType(int column) const;

    // Moves to the next row; false at the end. Throws Error with SQLite's or the engine's message.
    bool step();
    // The current row's value of that column in SQLite's text form ("" when missing).
    std::string text(int column) const;
    // The rows a finished DELETE deleted; 0 for a query.
    int changes() const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    Session& session_;
    sqlite3_stmt* stmt_ = nullptr;
    std::optional<AntiJoin> antiJoin_;
};

}  // namespace vz::sql
