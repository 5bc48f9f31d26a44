#pragma once
// Verifying one physical index against the rows its table holds. Invariant: the check only reads;
// whatever the pages contain, it ends with a list of problems (empty when the index is sound) and
// the pages it found in the tree, never with a crash or a hang.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/format/format.h"
#include "engine/format/schema.h"
#include "engine/format/table_def.h"
#include "engine/format/value.h"

namespace vz::engine {

class Pager;

// A live row of the table and its values of the index's columns, in index column order. Only the
// values of leading integer-type columns are compared with the keys; others may be left Null.
struct IndexedRow {
    RowId row;
    std::vector<Value> keyValues;
};

struct IndexCheckResult {
    std::vector<std::string> problems;
    std::vector<std::uint32_t> pages;  // every page of the tree (ascending), for "owned once" checks
};

// Checks: page kinds and levels, owner and free-space fields, entries in order across the whole
// index, each intermediate entry equal to the last entry below its child, sibling links at every
// level agreeing with the tree, exactly one entry per live row and none for other rows, and the
// keys of integer columns matching the rows' values.
IndexCheckResult checkIndex(const Pager& pager, const FormatTraits& traits, const TableDef& table,
                            const PhysicalIndexDef& index, std::span<const IndexedRow> liveRows);

// "index 'PrimaryKey' of table 'PointLeague'" (all logical names sharing the physical index).
std::string indexLabel(const TableDef& table, const PhysicalIndexDef& index);

}  // namespace vz::engine
