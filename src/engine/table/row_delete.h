#pragma once
// Deleting a row's own bytes the way Access does. Invariant: a delete changes exactly the row's
// slot flags (and those of its moved data) and the table definition's row count; the row's bytes, the page's free-space field,
// the AutoNumber counter, the unique-entry counts and any long-value pages stay as they are (Access
// reclaims that space only when it compacts the file).
#include "engine/format/format.h"
#include "engine/format/schema.h"
#include "engine/format/table_def.h"

namespace vz::engine {

class Pager;

// Flags the row's slot as deleted (0x8000 | 0x4000): the original slot, also when its data moved
// to an overflow row (index entries point there); the moved data's slot, which carries 0x8000
// only, gets the same two flags.
// Throws CorruptError when the id names no live row of this table.
void markRowDeleted(Pager& pager, const FormatTraits& t, const TableDef& table, RowId id);

// Lowers the stored row count by one (never below 0: a count Access left too low stays at 0).
// Returns the new count.
std::uint32_t lowerStoredRowCount(Pager& pager, const FormatTraits& t, const TableDef& table);
// Sets the row count stored in the table definition (a repair's, to the live rows).
void setStoredRowCount(Pager& pager, const FormatTraits& t, const TableDef& table, std::uint32_t count);

}  // namespace vz::engine
