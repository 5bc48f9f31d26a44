#pragma once
// How fixed-size column values appear as keys in index entries. Invariant: for one column type and
// direction, the byte order of encoded keys is the order of the values (NULL first ascending, last
// descending), so lookups, checks and rebuilt indexes can compare bytes only; and the bytes are
// those Access writes, so an entry made here sits beside Access's own.
//
// Each key column is a flag byte (0x7F ascending value, 0x80 descending value, 0x00 ascending NULL,
// 0xFF descending NULL; a NULL has no further bytes), then the value; descending keys invert every
// value byte. Integers (Byte, Integer, Long, Currency, BigInt, Complex) are big-endian with the
// sign bit inverted for signed types. Booleans are never NULL: the flag is followed by 0x00 for
// true and 0xFF for false. Single, Double and DateTime (the stored double of days) are their IEEE
// bits big-endian, the sign bit inverted when clear and every bit inverted when set, which orders
// them as numbers. A GUID is its 16 bytes in the order it is written as text (the first three
// groups reversed from the row's little-endian order), split 8 + 8 with 0x09 after the first half
// and 0x08 after the second (descending inverts all but the 0x09).
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/format/table_def.h"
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

// Boolean, Byte, Integer, Long, Currency, Single, Double, DateTime, GUID, BigInt and Complex: the
// types whose keys are a fixed number of bytes with no collation, so a key can be made from a row's
// value alone. Text, Memo, Binary, OLE, Decimal and DateTimeExtended are not.
bool isFixedKeyType(ColumnType type);

// Bytes of one key column of that type holding a value (flag included); 0 for other types. A NULL
// takes 1 byte (a Boolean never does).
std::size_t fixedKeySize(ColumnType type);

// Appends the key column of value, as a row read gives it (see value.h: Int for the integer types,
// Currency and Boolean, Real for Single, Double and DateTime, 16 Bytes for GUID, or Null), to out.
// False, with out as it was, when the type is not a fixed key type or the value is not one the
// column can hold (another kind, out of range, a Single a float cannot hold exactly, a GUID that is
// not 16 bytes). A Boolean's NULL is false, as in encodeIntegerKey.
// Floats keep their bits: -0 sorts just before +0, NaNs with the sign bit clear after +infinity and
// those with it set before -infinity.
bool appendFixedKeyColumn(ColumnType type, bool ascending, const Value& value, std::vector<std::uint8_t>& out);

// Appends the key of an entry of index (every column, in index column order) for a row whose values
// of those columns are keyValues (same order) to out: the entry without its row pointer. False,
// with out as it was, when a column is not of a fixed key type, the counts differ, the index names a
// column the table does not have, or a value cannot be encoded.
bool encodeFixedKey(const TableDef& table, const PhysicalIndexDef& index, std::span<const Value> keyValues,
                    std::vector<std::uint8_t>& out);

// Whether index holds no entry at all for a row whose values of its columns are keyValues: an
// index that ignores nulls leaves out the rows whose index columns are all null, as Access does.
bool indexLeavesOut(const PhysicalIndexDef& index, std::span<const Value> keyValues);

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
