#include "engine/format/usage_map_write.h"

#include <cstring>

#include "engine/format/data_page.h"
#include "engine/format/usage_map.h"
#include "engine/pager/pager.h"

namespace vz::engine {

bool setUsageMapBit(Pager& pager, const FormatTraits& t, RowPointer map, std::uint32_t page, bool on) {
    const PageRef mapPage = pager.page(map.page);
    if (mapPage.u8(0) != kDataPageType)
        throw CorruptError("Corrupt database: usage map row on page " + std::to_string(map.page) +
                           " is not on a data page.");
    const RowSlot slot = rowSlot(mapPage, t, map.row);
    ByteView row = mapPage.sub(slot.start, slot.end - slot.start);
    std::uint32_t bitPage = 0;
    std::size_t bitIndex = 0;  // counted from byteBase on bitPage
    std::size_t byteBase = 0;
    const std::uint8_t type = row.u8(0);
    if (type == 0) {
        const std::uint32_t start = row.u32(1);
        if (page < start || std::size_t(page - start) >= (row.size() - 5) * 8) return false;
        bitPage = map.page;
        byteBase = slot.start + 5;
        bitIndex = page - start;
    } else if (type == 1) {
        const std::size_t perPage = (std::size_t(pager.pageSize()) - t.usageMapPageDataOffset) * 8;
        const std::size_t index = page / perPage;
        if (1 + 4 * (index + 1) > row.size()) return false;
        bitPage = row.u32(1 + 4 * index);
        if (bitPage == 0) return false;
        if (pager.page(bitPage).u8(0) != kUsageMapPageType)
            throw CorruptError("Corrupt database: usage map page " + std::to_string(bitPage) + " is of another kind.");
        byteBase = t.usageMapPageDataOffset;
        bitIndex = page % perPage;
    } else {
        throw CorruptError("Corrupt database: a usage map of unknown kind " + std::to_string(type) + ".");
    }
    std::uint8_t* w = pager.writablePage(bitPage);
    const std::size_t at = byteBase + bitIndex / 8;
    const auto mask = std::uint8_t(1u << (bitIndex % 8));
    w[at] = std::uint8_t(on ? (w[at] | mask) : (w[at] & ~mask));
    return true;
}

void freePage(Pager& pager, const FormatTraits& t, std::uint32_t page) {
    if (page < 2 || page >= pager.pageCount())
        throw CorruptError("Corrupt database: cannot free page " + std::to_string(page) + ".");
    std::uint8_t* w = pager.writablePage(page);
    std::memset(w, 0, 4);
    setUsageMapBit(pager, t, kGlobalUsageMap, page, true);
}

void freeIndexPage(Pager& pager, const FormatTraits& t, RowPointer indexPageMap, std::uint32_t page) {
    freePage(pager, t, page);
    if (indexPageMap.page != 0) setUsageMapBit(pager, t, indexPageMap, page, false);
}

}  // namespace vz::engine
