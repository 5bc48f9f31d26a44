#pragma once
// The row offset table of a data or long-value page. Each slot gives where a row starts; rows run
// from the page's end downward, so a row ends where the previous slot's row starts.
#include <cstdint>

#include "engine/base/bytes.h"
#include "engine/format/format.h"

namespace vz::engine {

inline constexpr std::uint8_t kDataPageType = 0x01;
inline constexpr std::uint16_t kRowDeletedFlag = 0x8000;
inline constexpr std::uint16_t kRowOverflowFlag = 0x4000;
inline constexpr std::uint16_t kRowOffsetMask = 0x1FFF;

struct RowSlot {
    std::uint16_t raw = 0;  // the slot as stored, flags included
    std::size_t start = 0;
    std::size_t end = 0;
    bool deleted() const { return (raw & kRowDeletedFlag) != 0; }
    bool overflow() const { return (raw & kRowOverflowFlag) != 0; }
};

inline std::uint16_t dataPageRowCount(ByteView page, const FormatTraits& t) { return page.u16(t.dataRowCountOffset); }

inline std::size_t rowSlotOffset(const FormatTraits& t, unsigned row) { return t.dataRowTableOffset + 2u * row; }

// The bounds of row `row`; throws CorruptError when they do not fit the page.
inline RowSlot rowSlot(ByteView page, const FormatTraits& t, unsigned row) {
    unsigned count = dataPageRowCount(page, t);
    if (row >= count) throw CorruptError("Corrupt database: a row pointer names a row its page does not have.");
    RowSlot s;
    s.raw = page.u16(rowSlotOffset(t, row));
    s.start = s.raw & kRowOffsetMask;
    s.end = row == 0 ? page.size() : (page.u16(rowSlotOffset(t, row - 1)) & kRowOffsetMask);
    if (s.start > s.end || s.end > page.size() || s.start < rowSlotOffset(t, count))
        throw CorruptError("Corrupt database: a row lies outside its page.");
    return s;
}

}  // namespace vz::engine
