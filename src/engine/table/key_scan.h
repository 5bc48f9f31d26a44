#pragma once
// Walking an integer or text column's keys through its index alone, leaf page after leaf page,
// without reading a data page. Invariant: keys come out in the index's order or the walk stops with
// CorruptError; an entry whose key its column cannot hold, or that breaks the order, is corruption.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "engine/format/format.h"
#include "engine/format/table_def.h"
#include "engine/index/text_key.h"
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

// The index a text key scan of column may use: one on that column alone, a Text or Memo column of
// a sort order whose keys the engine makes (an index that ignores NULLs will do: the scan passes over
// NULL keys anyway). An ascending index first, whose keys need no turning round. nullptr when there
// is none.
const PhysicalIndexDef* textKeyScanIndex(const TableDef& table, std::size_t column, Format format);

// A text key scan of column through textKeyScanIndex as the table stands when the scan begins;
// throws Error when that index is gone by then. Keys come out in the index's order, each checked to
// follow the one before and to carry its direction's flag; anything else is corruption.
std::unique_ptr<TextKeyCursor> makeTextKeyScan(const TableImpl& table, std::size_t column);

// The key an ascending index holds for the text whose key a descending index of that sort order
// holds as `descending` (flag byte first): appendTextKeyColumn(order, true, text) from
// appendTextKeyColumn(order, false, text). False, with out as it was, for bytes no text gives.
bool ascendingTextKey(const TextSortOrder& order, std::span<const std::uint8_t> descending,
                      std::vector<std::uint8_t>& out);

}  // namespace vz::engine
