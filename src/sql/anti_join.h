#pragma once
// Queries of one shape, the rows of a table that have no partner in another:
//
//     SELECT columns FROM A [[AS] a] LEFT [OUTER] JOIN B [[AS] b] ON A.x = B.y WHERE B.y IS NULL
//         [ORDER BY columns]
//
// with x and y whole-number columns, or text columns of one sort order whose keys the engine makes,
// each with an index on it alone (text that Access deems equal has equal keys, and SQLite compares
// such columns by those keys). A row of A whose x equals the y of some row of B can give no result:
// every row it is joined with has B.y = A.x, which is not NULL. So A's walk may pass over such rows
// without SQLite seeing them, and the result stays exactly what SQLite gives for the text, whose
// rows, order and columns SQLite still makes from the rows it does see.
//
// Invariant: a statement is recognised only when its whole text is this shape, every name resolved
// as SQLite resolves it (a table with an alias by its alias alone); anything else (another clause,
// an expression, two tables that go by one name, a name SQLite would read as a keyword) is not
// recognised and runs as SQLite alone runs it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/table/table.h"

namespace vz::sql {

struct AntiJoin {
    // Tables by position in the session's table list, columns by position in their table.
    std::size_t outerTable = 0, outerColumn = 0;
    std::size_t innerTable = 0, innerColumn = 0;
    // How a row's partner is found: by the whole number, or by the text's key in both columns' sort
    // order, from both columns' indexes.
    enum class Keys : std::uint8_t { WholeNumber, Text };
    Keys keys = Keys::WholeNumber;
};

// The table at a position of the list; nullptr (or an exception) when it cannot be read.
using TableAt = std::function<const engine::Table*(std::size_t)>;

// The shape above in text, naming tables of tableNames; nullopt for any other statement.
std::optional<AntiJoin> recognizeAntiJoin(std::string_view text, const std::vector<std::string>& tableNames,
                                          const TableAt& tableAt);

}  // namespace vz::sql
