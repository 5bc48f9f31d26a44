/*
 * Edits usage maps through the writable pages the pager hands out. setUsageMapBit changes one bit
 * where the map already has room for it; setUsageMapPages replaces the whole content, sliding an
 * inline window or calling makeReferenceMap when the pages do not fit. addToUsageMap tries the
 * first and falls back on the second, while freePage and freeIndexPage build on the single-bit
 * change. Page lists must be in ascending order, because range checks look at their ends and
 * lookups use binary search.
 */
#include "engine/format/usage_map_write.h"

#include <algorithm>
#include <cstring>

#include "engine/format/data_page.h"
#include "engine/format/usage_map.h"
#include "engine/pager/pager.h"

namespace vz::engine {

// Works out bitPage, byteBase and bitIndex from the row's layout before asking for a writable
// page, so a refusal changes nothing.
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
        // The order matters, as page - start is unsigned and would wrap below start. A 69-byte row
        // has 64 bitmap bytes and so covers 512 pages.
        if (page < start || std::size_t(page - start) >= (row.size() - 5) * 8) return false;
        bitPage = map.page;
        byteBase = slot.start + 5;
        bitIndex = page - start;
    } else if (type == 1) {
        const std::size_t perPage = (std::size_t(pager.pageSize()) - t.usageMapPageDataOffset) * 8;
        const std::size_t index = page / perPage;
        if (1 + 4 * (index + 1) > row.size()) return false;
        bitPage = referenceMapPage(row, index);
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
    // In a window starting at 100, page 119 has bitIndex 19: byte 2, mask 0x08.
    const auto mask = std::uint8_t(1u << (bitIndex % 8));
    w[at] = std::uint8_t(on ? (w[at] | mask) : (w[at] & ~mask));
    return true;
}

namespace {

// The inline map in `row` (on page map.page, from byte `at`) made a reference map of the same
// length naming exactly `pages`, with a map page for each stretch of the file they lie in.
bool makeReferenceMap(Pager& pager, const FormatTraits& t, RowPointer map, std::size_t at, std::size_t length,
                      const std::vector<std::uint32_t>& pages, const std::function<std::uint32_t()>& newPage) {
    const std::size_t perPage = (std::size_t(pager.pageSize()) - t.usageMapPageDataOffset) * 8;
    const std::size_t slots = (length - 1) / 4;
    // Tested before newPage is called, so a refusal takes no pages. The last page is the highest,
    // so it alone decides.
    if (!pages.empty() && pages.back() / perPage >= slots) return false;
    std::vector<std::uint32_t> mapPages(slots, 0);
    for (std::uint32_t p : pages) {
        std::uint32_t& mp = mapPages[p / perPage];
        if (mp == 0) {
            mp = newPage();
            std::uint8_t* w = pager.writablePage(mp);
            std::fill(w, w + pager.pageSize(), std::uint8_t(0));
            w[0] = kUsageMapPageType;
            w[1] = 0x01;  // as Access writes it
        }
        const std::size_t bit = p % perPage;
        pager.writablePage(mp)[t.usageMapPageDataOffset + bit / 8] |= std::uint8_t(1u << (bit % 8));
    }
    // The row changes form last, once the map pages hold their bits. Slots left at 0 mean no map
    // page.
    std::uint8_t* w = pager.writablePage(map.page) + at;
    std::fill(w, w + length, std::uint8_t(0));
    w[0] = 1;
    for (std::size_t i = 0; i < slots; ++i) putU32(w + 1 + 4 * i, mapPages[i]);
    return true;
}

}  // namespace

bool setUsageMapPages(Pager& pager, const FormatTraits& t, RowPointer map, const std::vector<std::uint32_t>& pages,
                      const std::function<std::uint32_t()>& newPage) {
    const PageRef mapPage = pager.page(map.page);
    if (mapPage.u8(0) != kDataPageType)
        throw CorruptError("Corrupt database: usage map row on page " + std::to_string(map.page) +
                           " is not on a data page.");
    const RowSlot slot = rowSlot(mapPage, t, map.row);
    const ByteView row = mapPage.sub(slot.start, slot.end - slot.start);
    if (row.size() > 0 && row.u8(0) != 0) {
        // A reference map (or one of unknown kind, which setUsageMapBit refuses): bit by bit. Each
        // page is asked first whether it has a bit, so a refusal leaves the map as it was.
        const std::vector<std::uint32_t> now = readUsageMap(pager, t, map);
        // Bits are added before stale ones are cleared, so a failure is undone by clearing just
        // the pages that are not in now.
        for (std::uint32_t p : pages)
            if (!setUsageMapBit(pager, t, map, p, true)) {
                for (std::uint32_t q : pages)
                    if (!std::binary_search(now.begin(), now.end(), q)) setUsageMapBit(pager, t, map, q, false);
                return false;
            }
        for (std::uint32_t p : now)
            if (!std::binary_search(pages.begin(), pages.end(), p)) setUsageMapBit(pager, t, map, p, false);
        return true;
    }
    if (row.size() < 5)
        throw CorruptError("Corrupt database: usage map row on page " + std::to_string(map.page) + " is too short.");
    const std::size_t bits = (row.size() - 5) * 8;
    std::uint32_t start = row.u32(1);
    // With sorted pages the first and last decide. For a 512-page window starting at 0, {600, 700}
    // fits once start moves to 600, while {10, 600} spans too much and needs a reference map. An
    // empty list fits, so pages.front() below is not reached for it.
    const auto inWindow = [&](std::uint32_t from) {
        return pages.empty() || (pages.front() >= from && std::size_t(pages.back() - from) < bits);
    };
    if (!inWindow(start)) {
        start = pages.front();
        if (!inWindow(start)) return makeReferenceMap(pager, t, map, slot.start, row.size(), pages, newPage);
    }
    std::uint8_t* w = pager.writablePage(map.page) + slot.start;
    putU32(w + 1, start);
    // Bits count from start, so old ones would name other pages after a move; the bitmap is
    // cleared and refilled.
    std::fill(w + 5, w + row.size(), std::uint8_t(0));
    for (std::uint32_t p : pages) w[5 + (p - start) / 8] |= std::uint8_t(1u << ((p - start) % 8));
    return true;
}

bool addToUsageMap(Pager& pager, const FormatTraits& t, RowPointer map, std::uint32_t page,
                   const std::function<std::uint32_t()>& newPage) {
    if (setUsageMapBit(pager, t, map, page, true)) return true;
    std::vector<std::uint32_t> pages = readUsageMap(pager, t, map);
    // The map had no bit for this page, so this adds no duplicate, and upper_bound keeps the list
    // sorted.
    pages.insert(std::upper_bound(pages.begin(), pages.end(), page), page);
    return setUsageMapPages(pager, t, map, pages, newPage);
}

void freePage(Pager& pager, const FormatTraits& t, std::uint32_t page) {
    // Page 1 holds the database's own usage map and must stay in use; the throw comes before any
    // write.
    if (page < 2 || page >= pager.pageCount())
        throw CorruptError("Corrupt database: cannot free page " + std::to_string(page) + ".");
    std::uint8_t* w = pager.writablePage(page);
    std::memset(w, 0, 4);
    setUsageMapBit(pager, t, kGlobalUsageMap, page, true);
}

void freeIndexPage(Pager& pager, const FormatTraits& t, RowPointer indexPageMap, std::uint32_t page) {
    freePage(pager, t, page);
    // Runs after freePage, so a page number rejected there leaves the index's map alone too.
    if (indexPageMap.page != 0) setUsageMapBit(pager, t, indexPageMap, page, false);
}

}  // namespace vz::engine
