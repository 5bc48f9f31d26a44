#pragma once
// How integer-like column values appear as keys in index entries. Invariant: for one column type and
// direction, the byte order of encoded keys is the order of the values (NULL first ascending, last
// descending), so lookups and checks can compare bytes only.
//
// Each key column is a flag byte (0x7F ascending value, 0x80 descending value, 0x00 ascending NULL,
// 0xFF descending NULL; a NULL has no further bytes) and the value big-endian, with the sign bit
// inverted for signed types; descending keys invert every value byte. Booleans are never NULL: the
// flag is followed by 0x00 for true and 0xFF for false (inverted when descending).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "engine/format/value.h"

namespace vz::engine {

// The flag byte that opens each key column.
inline constexpr std::uint8_t kKeyAscValue = 0x7F, kKeyDescValue = 0x80, kKeyAscNull = 0x00, kKeyDescNull = 0xFF;

struct EncodedKey {
    std::array<std::uint8_t, 9> bytes{};
    std::uint8_t size = 0;
    std::span<const std::uint8_t> span() const { return {bytes.data(), size}; }
};

// Byte, Integer, Long, Currency, BigInt, Complex and Boolean: the types this file encodes.
bool isIntegerKeyType(ColumnType type);

// Bytes of one encoded key column holding a value (flag included); 0 for other types.
std::size_t integerKeySize(ColumnType type);

// The key of value (nullopt = NULL) in a column of that type and direction; nullopt when the value
// cannot be held by the type (so no row can have it) or the type is not an integer type.
std::optional<EncodedKey> encodeIntegerKey(ColumnType type, bool ascending, std::optional<std::int64_t> value);

// Reads the key column at the start of bytes back into a value: nullopt when the bytes are not a
// well-formed key of that type (wrong flag, too short); a NULL key gives a value with isNull set.
struct DecodedKey {
    bool isNull = false;
    std::int64_t value = 0;
    std::size_t size = 0;  // bytes the key column took
};
std::optional<DecodedKey> decodeIntegerKey(ColumnType type, bool ascending, std::span<const std::uint8_t> bytes);

// The fast path of decodeIntegerKey for walks over every entry of an index, for the integer types
// but Boolean: the value from the key column's value bytes (those after the flag), given as
// the high bytes of a big-endian number, the first value byte highest; lower bytes are ignored.
class IntegerKeyBits {
public:
    IntegerKeyBits(ColumnType type, bool ascending);
    std::size_t width() const { return width_; }  // value bytes; 0 for other types
    std::uint8_t valueFlag() const { return valueFlag_; }
    std::uint8_t nullFlag() const { return nullFlag_; }
    std::int64_t value(std::uint64_t high) const {
        const std::uint64_t u = (high >> (64 - 8 * width_)) ^ flip_;
        // Back from width_ bytes to 64 bits, the sign carried for signed types.
        return signed_ ? static_cast<std::int64_t>(u << (64 - 8 * width_)) >> (64 - 8 * width_)
                       : static_cast<std::int64_t>(u);
    }

private:
    std::size_t width_ = 0;
    bool signed_ = false;
    std::uint8_t valueFlag_ = 0, nullFlag_ = 0;
    std::uint64_t flip_ = 0;
};

}  // namespace vz::engine
