/*
 * Reads the global usage map once, on first use, hands out its free pages, then grows the file;
 * take() adds clearing the page's bit to what next() does.
 */
#include "engine/format/page_supply.h"

#include "engine/format/usage_map.h"
#include "engine/format/usage_map_write.h"
#include "engine/pager/pager.h"

namespace vz::engine {

std::optional<std::uint32_t> FreePageSupply::next() {
    if (!read_) {
        // Page 1 holds this map itself, so pages below 2 are never handed out.
        for (std::uint32_t p : readUsageMap(pager_, traits_, kGlobalUsageMap))
            if (p >= 2 && p < pager_.pageCount()) free_.push_back(p);
        read_ = true;
    }
    if (nextFree_ < free_.size()) return free_[nextFree_++];
    // The + 1 counts the page about to be added: with 4096-byte pages and 2 GB, page 524288 is the
    // last one allowed.
    const std::uint64_t limit = std::uint64_t(traits_.jet3 ? 1 : 2) << 30;
    if ((std::uint64_t(pager_.pageCount()) + 1) * pager_.pageSize() > limit) return std::nullopt;
    return pager_.appendPage();
}

std::optional<std::uint32_t> FreePageSupply::take() {
    const std::optional<std::uint32_t> page = next();
    if (page) setUsageMapBit(pager_, traits_, kGlobalUsageMap, *page, false);
    return page;
}

}  // namespace vz::engine
