#include "engine/table/row_delete.h"

#include "engine/format/data_page.h"
#include "engine/pager/pager.h"

namespace vz::engine {

void markRowDeleted(Pager& pager, const FormatTraits& t, const TableDef& table, RowId id) {
    const PageRef page = pager.page(id.page);
    if (page.u8(0) != kDataPageType || page.u32(t.dataTdefOffset) != table.tdefPage)
        throw CorruptError("Corrupt database: row " + std::to_string(id.row) + " of page " + std::to_string(id.page) +
                           " is not a row of table '" + table.name + "'.");
    const RowSlot slot = rowSlot(page, t, id.row);
    if (slot.deleted())
        throw CorruptError("Corrupt database: row " + std::to_string(id.row) + " of page " + std::to_string(id.page) +
                           " is already deleted.");
    std::uint8_t* w = pager.writablePage(id.page);
    putU16(w + rowSlotOffset(t, id.row), std::uint16_t(slot.raw | kRowDeletedFlag | kRowOverflowFlag));

    // The moved data of an overflow row is a row of its own, already flagged deleted (0x8000) so
    // scans skip it; flag it 0x4000 as well, as every deleted row is, since readers that go by
    // that bit alone would otherwise list it once its original slot is gone.
    bool pointer = slot.overflow();
    std::size_t at = slot.start;
    PageRef from = page;
    for (int hop = 0; pointer; ++hop) {
        if (hop >= 8) throw CorruptError("Corrupt database: overflow row pointers go round in a loop.");
        const RowId next{from.u24(at + 1), from.u8(at)};
        const PageRef target = pager.page(next.page);
        if (target.u8(0) != kDataPageType || target.u32(t.dataTdefOffset) != table.tdefPage)
            throw CorruptError("Corrupt database: an overflow row pointer leads out of table '" + table.name + "'.");
        const RowSlot moved = rowSlot(target, t, next.row);
        pointer = moved.overflow() && !moved.deleted();
        putU16(pager.writablePage(next.page) + rowSlotOffset(t, next.row),
               std::uint16_t(moved.raw | kRowDeletedFlag | kRowOverflowFlag));
        from = pager.page(next.page);
        at = moved.start;
    }
}

std::uint32_t lowerStoredRowCount(Pager& pager, const FormatTraits& t, const TableDef& table) {
    const TableDef::Location at = table.locate(table.rowCountOffset, t.pageSize);
    const std::uint32_t count = pager.page(at.page).u32(at.offset);
    if (count == 0) return 0;
    putU32(pager.writablePage(at.page) + at.offset, count - 1);
    return count - 1;
}

void setStoredRowCount(Pager& pager, const FormatTraits& t, const TableDef& table, std::uint32_t count) {
    const TableDef::Location at = table.locate(table.rowCountOffset, t.pageSize);
    putU32(pager.writablePage(at.page) + at.offset, count);
}

}  // namespace vz::engine
