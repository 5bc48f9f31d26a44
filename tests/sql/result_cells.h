#pragma once
// A statement's result as one line of text a row, each cell and a bar: results compare whole.
#include <string>
#include <vector>

#include "sql/statement_runner.h"

namespace vz::testing {

inline std::vector<std::string> cellsOf(const sql::Result& r) {
    std::vector<std::string> out;
    for (const auto& row : r.rows) {
        std::string line;
        for (const auto& cell : row)
            line += (cell.kind == sql::Cell::Kind::Null      ? std::string("NULL")
                     : cell.kind == sql::Cell::Kind::Integer ? std::to_string(cell.i)
                                                             : cell.s) +
                    "|";
        out.push_back(line);
    }
    return out;
}

}  // namespace vz::testing
