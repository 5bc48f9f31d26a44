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

}  // namespace vz::engine
