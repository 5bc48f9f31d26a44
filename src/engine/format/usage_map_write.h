#pragma once
// Changing usage maps in place. Invariant: one call changes exactly one bit (or nothing), so a map
// never gains or loses pages other than the one named.
//
// The database's own map (page 1, row 0) marks FREE pages: a set bit means the page may be reused.
// Pages outside an inline map's window, or under a reference map page that was never allocated,
// are not covered; freeing one of those leaves the map as it is (the page then stays unused until
// the file is compacted, which is harmless).
#include <cstdint>
#include <functional>
#include <vector>

#include "engine/format/format.h"
#include "engine/format/table_def.h"

namespace vz::engine {

class Pager;

inline constexpr RowPointer kGlobalUsageMap{1, 0};

// Sets or clears the page's bit; false when the map does not cover the page.
bool setUsageMapBit(Pager& pager, const FormatTraits& t, RowPointer map, std::uint32_t page, bool on);

// Makes the map name exactly `pages` (sorted, each once). An inline map whose window cannot hold
// them moves its window to start at the first of them (the window's first page is a field of the
// map); when they span more than a window, it becomes a reference map in the same row, as Access
// makes the map of a table that outgrows its window, taking its map pages from newPage (which
// must hand out pages the database's map already marks as used). False, with the map unchanged,
// when a reference map has no map page, or no room for one, where a page lies.
bool setUsageMapPages(Pager& pager, const FormatTraits& t, RowPointer map, const std::vector<std::uint32_t>& pages,
                      const std::function<std::uint32_t()>& newPage);

// Adds one page to the map: its bit where the map covers it, else the map made to name its pages
// and this one as setUsageMapPages does. False, with the map unchanged, when neither can.
bool addToUsageMap(Pager& pager, const FormatTraits& t, RowPointer map, std::uint32_t page,
                   const std::function<std::uint32_t()>& newPage);

// Gives an emptied index page back to the database: its kind byte becomes 0 (no kind) so nothing
// mistakes it for a live page, and the database's usage map marks it free.
void freePage(Pager& pager, const FormatTraits& t, std::uint32_t page);

// The same for a page of an index, which also leaves the usage map that lists the index's pages
// (when it has one), so the map never names a page that something else may take.
void freeIndexPage(Pager& pager, const FormatTraits& t, RowPointer indexPageMap, std::uint32_t page);

}  // namespace vz::engine
