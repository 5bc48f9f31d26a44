#pragma once
// Pages for a statement that needs more of them: those the database's map marks free, lowest first,
// then new ones at the file's end, as far as the format can address (Access 97's files end at 1 GB,
// later ones at 2 GB). Invariant: a supply hands each page out once, and only a page its map marked
// free when the supply first looked, or one past the file's end.
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/format/format.h"

namespace vz::engine {

class Pager;

class FreePageSupply {
public:
    FreePageSupply(Pager& pager, const FormatTraits& traits) : pager_(pager), traits_(traits) {}

    // The next page, still marked free in the database's map (a new page is not marked at all);
    // nullopt when the file has reached the largest size its format allows.
    std::optional<std::uint32_t> next();

    // The next page, no longer marked free. A new page needs that too: an inline map's window may
    // reach past the file's end with its bits set, and a later look at the map (another supply)
    // would otherwise hand the page out again.
    std::optional<std::uint32_t> take();

private:
    Pager& pager_;
    const FormatTraits& traits_;
    bool read_ = false;
    std::vector<std::uint32_t> free_;
    std::size_t nextFree_ = 0;
};

}  // namespace vz::engine
