#pragma once
// Usage maps: bitmaps of page numbers stored in a row, either inline (the bitmap in the row, from a
// start page) or by reference (the row lists bitmap pages, each covering a fixed range).
#include <cstdint>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/format/format.h"
#include "engine/format/table_def.h"

namespace vz::engine {

class Pager;

inline constexpr std::uint8_t kUsageMapPageType = 0x05;

// The map page that slot `slot` of a reference map row names, or 0 for none. The pointers are
// signed: Access leaves 0 or a negative value in the slots of stretches it never made a map page
// for (a free-page map of its own has 24 zeros and 0xFFFFFF80 in its 25 slots).
inline std::uint32_t referenceMapPage(ByteView row, std::size_t slot) {
    const auto raw = static_cast<std::int32_t>(row.u32(1 + 4 * slot));
    return raw > 0 ? static_cast<std::uint32_t>(raw) : 0;
}

// The pages the map marks, ascending; pages past the end of the file are left out.
std::vector<std::uint32_t> readUsageMap(const Pager& pager, const FormatTraits& t, RowPointer where);

}  // namespace vz::engine
