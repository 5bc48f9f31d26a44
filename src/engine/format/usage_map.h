#pragma once
// Usage maps: bitmaps of page numbers stored in a row, either inline (the bitmap in the row, from a
// start page) or by reference (the row lists bitmap pages, each covering a fixed range).
#include <cstdint>
#include <vector>

#include "engine/format/format.h"
#include "engine/format/table_def.h"

namespace vz::engine {

class Pager;

inline constexpr std::uint8_t kUsageMapPageType = 0x05;

// The pages the map marks, ascending; pages past the end of the file are left out.
std::vector<std::uint32_t> readUsageMap(const Pager& pager, const FormatTraits& t, RowPointer where);

}  // namespace vz::engine
