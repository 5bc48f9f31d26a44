#pragma once
// Walking an integer column's keys through its index alone, leaf page after leaf page, without
// reading a data page. Invariant: keys come out in the index's order or the walk stops with
// CorruptError; an entry whose key its column cannot hold, or that breaks the order, is corruption.
#include <memory>

#include "engine/format/table_def.h"
#include "engine/table/table.h"

namespace vz::engine {

class TableImpl;

// The index a key scan of column may use: one whose first column it is, an integer column of at
// most 64 bits, and that keeps NULL keys (so every row has an entry). Single-column indexes first,
// whose rows of one key lie in row order. nullptr when there is none.
const PhysicalIndexDef* keyScanIndex(const TableDef& table, std::size_t column);

// A key scan of column through keyScanIndex as the table stands when the scan begins; throws Error
// when that index is gone by then.
std::unique_ptr<KeyCursor> makeKeyScan(const TableImpl& table, std::size_t column);

}  // namespace vz::engine
