#pragma once
// Verifying one physical index against the rows its table holds. Invariant: the check only reads;
// whatever the pages contain, it ends with a list of problems (empty when the index is sound) and
// the pages it found in the tree, never with a crash or a hang. What it keeps grows with the
// index's pages and the table's data pages, never with the rows' values: rows are bits of a
// RowSet, and a row's values are read from the row when an entry is compared with it.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/format/format.h"
#include "engine/format/schema.h"
#include "engine/format/table_def.h"
#include "engine/format/value.h"
#include "engine/index/row_set.h"

namespace vz::engine {

class Pager;

// The rows an index must hold, exactly one entry each, and what each holds in the index's columns.
class ExpectedRows {
public:
    virtual ~ExpectedRows() = default;
    virtual const RowSet& rows() const = 0;
    // What a member row holds in that column of the table.
    virtual Value value(RowId row, std::size_t column) const = 0;
    // False when the rows were named without their values: their keys are then not compared.
    virtual bool knowsValues() const { return true; }
};

// A row and its values of the index's columns, in index column order.
struct IndexedRow {
    RowId row;
    std::vector<Value> keyValues;
};

struct IndexCheckResult {
    // One line each; a line about rows stands for every row of one page with the same problem.
    std::vector<std::string> problems;
    std::size_t problemCount = 0;      // every problem, each row counted, listed or not
    std::vector<std::uint32_t> pages;  // every page of the tree (ascending), for "owned once" checks
    std::vector<std::string> notes;    // what was not checked, and why
};

// Checks: page kinds and levels (and on Jet 3 the height each page records), owner and
// free-space fields, entries in order across the whole index, each intermediate entry equal to the
// last entry below its child, sibling links at every level agreeing with the tree, exactly one
// entry per expected row and none for other rows, and each entry's key matching its row's values
// (every column whose key the engine makes: the fixed-size kinds and text in a General sort order;
// an index with text in another sort order gets a note instead).
IndexCheckResult checkIndex(const Pager& pager, const FormatTraits& traits, const TableDef& table,
                            const PhysicalIndexDef& index, const ExpectedRows& rows);
// The same against rows listed with their values (a list the caller made, for instance the rows
// that should remain after entries were removed).
IndexCheckResult checkIndex(const Pager& pager, const FormatTraits& traits, const TableDef& table,
                            const PhysicalIndexDef& index, std::span<const IndexedRow> rows);

// "index 'PrimaryKey' of table 'PointLeague'" (all logical names sharing the physical index).
std::string indexLabel(const TableDef& table, const PhysicalIndexDef& index);

}  // namespace vz::engine
