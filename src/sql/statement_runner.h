#pragma once
// Runs exactly one SQL statement in a Session and hands back its whole result at once, so a caller
// holds a fixed snapshot that later deletes cannot change.
#include <cstdint>
#include <string>
#include <vector>

#include "session.h"

namespace vz::sql {

struct Cell {
    enum class Kind : std::uint8_t { Null, Integer, Real, Text, Blob };
    Kind kind = Kind::Null;
    std::int64_t i = 0;
    double d = 0;
    std::string s;  // Text (UTF-8) or Blob bytes
};

struct Result {
    std::vector<std::string> columnNames;
    std::vector<std::string> declaredTypes;  // "" where a column is not a plain table column
    std::vector<std::vector<Cell>> rows;
    int changes = 0;  // rows deleted by a DELETE
};

enum class Expect { Anything, RowsOnly };

// Throws Error with SQLite's or the engine's message. More than one statement in the text is an error.
// With Expect::RowsOnly a statement that could change the database is refused before it runs.
Result run(Session& session, const std::string& statement, Expect expect = Expect::Anything);

// Whether the statement only reads (a query), without running it. Throws Error as run() does.
bool readsOnly(Session& session, const std::string& statement);

}  // namespace vz::sql
