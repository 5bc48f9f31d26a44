/*
 * Turns a stored usage map into a sorted list of page numbers. readUsageMap finds the row, picks
 * the layout by its first byte and passes the bitmap of each stretch to collectBits, which appends
 * to one shared vector.
 */
#include "engine/format/usage_map.h"

#include "engine/format/data_page.h"
#include "engine/pager/pager.h"

namespace vz::engine {

namespace {

void collectBits(ByteView bitmap, std::uint64_t firstPage, std::uint32_t pageCount, std::vector<std::uint32_t>& out) {
    for (std::size_t i = 0; i < bitmap.size(); ++i) {
        std::uint8_t b = bitmap.data()[i];
        if (b == 0) continue;
        for (int bit = 0; bit < 8; ++bit) {
            if ((b & (1u << bit)) == 0) continue;
            // Bit 0 is the lowest page: with firstPage 100, bit 3 of byte 2 is page 119.
            std::uint64_t page = firstPage + i * 8 + static_cast<unsigned>(bit);
            // Later bits stand for higher pages, so the scan can stop here.
            if (page >= pageCount) return;
            out.push_back(static_cast<std::uint32_t>(page));
        }
    }
}

}  // namespace

std::vector<std::uint32_t> readUsageMap(const Pager& pager, const FormatTraits& t, RowPointer where) {
    const PageRef page = pager.page(where.page);
    RowSlot slot = rowSlot(page, t, where.row);
    ByteView row = page.sub(slot.start, slot.end - slot.start);
    std::vector<std::uint32_t> pages;
    const std::uint8_t type = row.u8(0);
    if (type == 0) {
        collectBits(row.from(5), row.u32(1), pager.pageCount(), pages);
    } else if (type == 1) {
        const std::size_t perPage = (std::size_t(pager.pageSize()) - t.usageMapPageDataOffset) * 8;
        for (std::size_t i = 0; 1 + 4 * (i + 1) <= row.size(); ++i) {
            const std::uint32_t mapPage = referenceMapPage(row, i);
            // An empty slot still uses up its range, since a slot's first page comes from i and
            // not from how many slots are filled.
            if (mapPage == 0) continue;
            const PageRef map = pager.page(mapPage);
            if (map.u8(0) != kUsageMapPageType)
                throw CorruptError("Corrupt database: usage map page " + std::to_string(mapPage) +
                                   " is of another kind.");
            collectBits(map.from(t.usageMapPageDataOffset), std::uint64_t(i) * perPage, pager.pageCount(), pages);
        }
    } else {
        throw CorruptError("Corrupt database: a usage map of unknown kind " + std::to_string(type) + ".");
    }
    return pages;
}

}  // namespace vz::engine
