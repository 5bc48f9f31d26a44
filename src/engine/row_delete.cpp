/*
 * Flags one row as deleted in its page and lowers the row count stored with the table's
 * definition. The two steps are independent: marking a row leaves the count alone, so a full
 * delete needs both calls.
 */
#include "row_delete.h"

#include "data_page.h"
#include "pager.h"

namespace vz::engine {

void markRowDeleted(Pager& pager, const FormatTraits& t, const TableDef& table, RowId id) {
    ByteView page = pager.page(id.page);
    if (page.u8(0) != kDataPageType || page.u32(t.dataTdefOffset) != table.tdefPage)
        throw CorruptError("Corrupt database: row " + std::to_string(id.row) + " of page " + std::to_string(id.page) +
                           " is not a row of table '" + table.name + "'.");
    const RowSlot slot = rowSlot(page, t, id.row);
    if (slot.deleted())
        throw CorruptError("Corrupt database: row " + std::to_string(id.row) + " of page " + std::to_string(id.page) +
                           " is already deleted.");
    std::uint8_t* w = pager.writablePage(id.page);
    // The flags are ORed into the slot value as read, so its other bits stay unchanged.
    putU16(w + rowSlotOffset(t, id.row), std::uint16_t(slot.raw | kRowDeletedFlag | kRowOverflowFlag));
}

std::uint32_t lowerStoredRowCount(Pager& pager, const FormatTraits& t, const TableDef& table) {
    const TableDef::Location at = table.locate(table.rowCountOffset, t.pageSize);
    const std::uint32_t count = pager.page(at.page).u32(at.offset);
    // A count of 0 stays 0, as subtracting would wrap to 4294967295.
    if (count == 0) return 0;
    putU32(pager.writablePage(at.page) + at.offset, count - 1);
    return count - 1;
}

} // namespace vz::engine
