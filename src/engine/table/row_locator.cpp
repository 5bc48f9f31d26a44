#include "engine/table/row_locator.h"

#include "engine/format/data_page.h"
#include "engine/pager/pager.h"

namespace vz::engine {

bool locateRow(const Pager& pager, const FormatTraits& t, RowId id, PageRef& page, ByteView& data) {
    page = pager.page(id.page);
    if (page.u8(0) != kDataPageType)
        throw CorruptError("Corrupt database: row pointer to page " + std::to_string(id.page) +
                           ", which holds no rows.");
    RowSlot s = rowSlot(page, t, id.row);
    if (s.deleted()) return false;
    // Overflow targets are themselves flagged deleted; only the first slot's flags count. Access
    // moves a row once, so a chain longer than a few hops is corruption.
    for (int hop = 0; s.overflow(); ++hop) {
        if (hop == 8 || s.end - s.start < 4)
            throw CorruptError("Corrupt database: an overflow row pointer leads nowhere.");
        std::uint8_t row = page.u8(s.start);
        std::uint32_t pageNo = page.u24(s.start + 1);
        page = pager.page(pageNo);
        if (page.u8(0) != kDataPageType)
            throw CorruptError("Corrupt database: overflow row pointer to page " + std::to_string(pageNo) +
                               ", which holds no rows.");
        s = rowSlot(page, t, row);
    }
    data = page.sub(s.start, s.end - s.start);
    return true;
}

}  // namespace vz::engine
