// Index keys of fixed-size values, laid out as index_key.h describes so that key bytes sort as values do.
#include "engine/index/index_key.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace vz::engine {

namespace {

// NULL order follows from the flags alone. Ascending, 0x00 sorts below 0x7F, so NULLs come first;
// descending, 0xFF sorts above 0x80, so they come last. The flag is chosen by direction and is
// therefore left out of the byte inversion that descending values get.
constexpr std::uint8_t kAscValue = kKeyAscValue, kDescValue = kKeyDescValue, kAscNull = kKeyAscNull,
                       kDescNull = kKeyDescNull;
// Ascending keys put true before false, the reverse of the 1 and 0 that decodeIntegerKey returns
// for them.
constexpr std::uint8_t kAscTrue = 0x00, kAscFalse = 0xFF;

struct IntShape {
    std::size_t width;
    bool isSigned;
    std::int64_t min;
    std::int64_t max;
};

// Boolean has no shape, so callers that accept it must handle it before asking here. An empty
// result is also how the rest of the file recognises a type that is not an integer.
std::optional<IntShape> shapeOf(ColumnType t) {
    switch (t) {
    case ColumnType::Byte:
        return IntShape{1, false, 0, 255};
    case ColumnType::Integer:
        return IntShape{2, true, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()};
    case ColumnType::Long:
    case ColumnType::Complex:
        return IntShape{4, true, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()};
    case ColumnType::Currency:
    case ColumnType::BigInt:
        return IntShape{8, true, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
    default:
        return std::nullopt;
    }
}

// The 16 stored bytes of a GUID in key order: the first three groups are little-endian numbers in
// the row and big-endian in the key, the last eight bytes are the same in both.
constexpr std::array<std::size_t, 16> kGuidKeyOrder = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
// A GUID key is two runs of 8 bytes, each followed by a byte saying how many of its bytes are
// used, 9 meaning "8, and more follow" (never inverted).
constexpr std::uint8_t kGuidMoreFollow = 0x09, kGuidLastRunLength = 0x08;

bool isFloatType(ColumnType t) {
    return t == ColumnType::Single || t == ColumnType::Double || t == ColumnType::DateTime;
}

// The IEEE bits made to sort as numbers when compared unsigned: a positive number moves above
// every negative one, and a negative number's magnitude is reversed.
std::uint64_t floatKeyBits(std::uint64_t bits, std::size_t width) {
    const std::uint64_t sign = std::uint64_t(1) << (8 * width - 1);
    // Keeps the complement within width bytes: for a 4-byte float, ~bits alone would also set the
    // upper 32 bits.
    const std::uint64_t all = width == 8 ? ~std::uint64_t(0) : (sign << 1) - 1;
    // For Singles, -2 (C0000000) becomes 3FFFFFFF, -1 (BF800000) becomes 407FFFFF and 1 (3F800000)
    // becomes BF800000, which is ascending as unsigned numbers.
    return (bits & sign) ? ~bits & all : bits | sign;
}

void appendBigEndian(std::vector<std::uint8_t>& out, std::uint64_t v, std::size_t width, bool invert) {
    for (std::size_t i = 0; i < width; ++i) {
        const auto b = static_cast<std::uint8_t>(v >> (8 * (width - 1 - i)));
        out.push_back(invert ? static_cast<std::uint8_t>(~b) : b);
    }
}

}  // namespace

bool isIntegerKeyType(ColumnType type) { return type == ColumnType::Boolean || shapeOf(type).has_value(); }

std::size_t integerKeySize(ColumnType type) {
    if (type == ColumnType::Boolean) return 2;
    auto s = shapeOf(type);
    return s ? 1 + s->width : 0;
}

// A Long 5 becomes 7F 80 00 00 05 ascending and 80 7F FF FF FA descending.
std::optional<EncodedKey> encodeIntegerKey(ColumnType type, bool ascending, std::optional<std::int64_t> value) {
    EncodedKey k;
    if (type == ColumnType::Boolean) {
        bool truth = value.value_or(0) != 0;  // a Boolean is never NULL in a key
        std::uint8_t v = truth ? kAscTrue : kAscFalse;
        k.bytes[0] = ascending ? kAscValue : kDescValue;
        k.bytes[1] = ascending ? v : static_cast<std::uint8_t>(~v);
        k.size = 2;
        return k;
    }
    auto shape = shapeOf(type);
    // Tested before NULL, so a type without an integer shape is refused even when there is no
    // value to encode.
    if (!shape) return std::nullopt;
    if (!value) {
        k.bytes[0] = ascending ? kAscNull : kDescNull;
        k.size = 1;
        return k;
    }
    // The loop below keeps only the low width bytes, so without this check a Byte of 256 would get
    // the key of 0.
    if (*value < shape->min || *value > shape->max) return std::nullopt;
    std::uint64_t u = static_cast<std::uint64_t>(*value);
    k.bytes[0] = ascending ? kAscValue : kDescValue;
    for (std::size_t i = 0; i < shape->width; ++i)
        k.bytes[1 + i] = static_cast<std::uint8_t>(u >> (8 * (shape->width - 1 - i)));
    // Moves negatives below positives in unsigned byte order: for an Integer, -1 goes from FF FF
    // to 7F FF and 0 from 00 00 to 80 00.
    if (shape->isSigned) k.bytes[1] ^= 0x80;
    if (!ascending)
        for (std::size_t i = 1; i <= shape->width; ++i) k.bytes[i] = static_cast<std::uint8_t>(~k.bytes[i]);
    k.size = static_cast<std::uint8_t>(1 + shape->width);
    return k;
}

bool isFixedKeyType(ColumnType type) { return isIntegerKeyType(type) || isFloatType(type) || type == ColumnType::GUID; }

std::size_t fixedKeySize(ColumnType type) {
    switch (type) {
    case ColumnType::Single:
        return 5;
    case ColumnType::Double:
    case ColumnType::DateTime:
        return 9;
    case ColumnType::GUID:
        // Flag, 16 GUID bytes, and one length byte after each run of 8.
        return 1 + 16 + 2;
    default:
        return integerKeySize(type);
    }
}

// Every check that can fail comes before the first byte is appended, which is what leaves out
// untouched on false.
bool appendFixedKeyColumn(ColumnType type, bool ascending, const Value& value, std::vector<std::uint8_t>& out) {
    if (isIntegerKeyType(type)) {
        // Stays empty for a NULL, which encodeIntegerKey turns into the NULL flag, or into false
        // for a Boolean.
        std::optional<std::int64_t> v;
        if (value.kind == Value::Kind::Int)
            v = value.i;
        else if (!value.isNull())
            return false;
        const auto k = encodeIntegerKey(type, ascending, v);
        if (!k) return false;
        out.insert(out.end(), k->bytes.begin(), k->bytes.begin() + k->size);
        return true;
    }
    if (!isFloatType(type) && type != ColumnType::GUID) return false;
    if (value.isNull()) {
        out.push_back(ascending ? kAscNull : kDescNull);
        return true;
    }
    if (type == ColumnType::GUID) {
        if (value.kind != Value::Kind::Bytes || value.s.size() != 16) return false;
        out.push_back(ascending ? kAscValue : kDescValue);
        // Row bytes 00 01 02 up to 0F give, ascending, 7F 03 02 01 00 05 04 07 06 09 08 09 0A 0B
        // 0C 0D 0E 0F 08.
        for (std::size_t i = 0; i < 16; ++i) {
            const auto b = static_cast<std::uint8_t>(value.s[kGuidKeyOrder[i]]);
            out.push_back(ascending ? b : static_cast<std::uint8_t>(~b));
            if (i == 7) out.push_back(kGuidMoreFollow);
        }
        out.push_back(ascending ? kGuidLastRunLength : static_cast<std::uint8_t>(~kGuidLastRunLength));
        return true;
    }
    if (value.kind != Value::Kind::Real) return false;
    std::uint64_t bits;
    std::size_t width;
    if (type == ColumnType::Single) {
        // A Single is read as a float widened to double; any other double has no Single to match.
        const double d = value.d;
        // Infinities and NaNs skip the comparison, which a NaN would fail because it never equals
        // itself. The magnitude is tested before the cast, since converting a finite double beyond
        // float's range is undefined. 0.5 passes; the double 0.1 does not, as it changes when
        // rounded to float.
        const bool held = !std::isfinite(d) || (std::fabs(d) <= std::numeric_limits<float>::max() &&
                                                static_cast<double>(static_cast<float>(d)) == d);
        if (!held) return false;
        bits = std::bit_cast<std::uint32_t>(static_cast<float>(d));
        width = 4;
    } else {
        bits = std::bit_cast<std::uint64_t>(value.d);
        width = 8;
    }
    out.push_back(ascending ? kAscValue : kDescValue);
    appendBigEndian(out, floatKeyBits(bits, width), width, !ascending);
    return true;
}

bool indexLeavesOut(const PhysicalIndexDef& index, std::span<const Value> keyValues) {
    // all_of is true for an empty range, so without the emptiness test a call with no values would
    // count as all null.
    return index.ignoresNulls() && !keyValues.empty() &&
           std::all_of(keyValues.begin(), keyValues.end(), [](const Value& v) { return v.isNull(); });
}

bool encodeFixedKey(const TableDef& table, const PhysicalIndexDef& index, std::span<const Value> keyValues,
                    std::vector<std::uint8_t>& out) {
    if (index.columns.empty() || keyValues.size() != index.columns.size()) return false;
    // Earlier columns may already be appended when a later one fails; cutting back to this length
    // removes them and keeps what the caller had in out.
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < index.columns.size(); ++i) {
        const IndexColumn& ic = index.columns[i];
        if (ic.column >= table.columns.size() ||
            !appendFixedKeyColumn(table.columns[ic.column].type, ic.ascending, keyValues[i], out)) {
            out.resize(start);
            return false;
        }
    }
    return true;
}

std::optional<DecodedKey> decodeIntegerKey(ColumnType type, bool ascending, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    const std::uint8_t flag = bytes[0];
    // A Boolean with a NULL flag falls through to the next test and is rejected as malformed.
    if (type != ColumnType::Boolean && flag == (ascending ? kAscNull : kDescNull)) return DecodedKey{true, 0, 1};
    if (flag != (ascending ? kAscValue : kDescValue)) return std::nullopt;
    if (type == ColumnType::Boolean) {
        if (bytes.size() < 2) return std::nullopt;
        std::uint8_t v = ascending ? bytes[1] : static_cast<std::uint8_t>(~bytes[1]);
        if (v != kAscTrue && v != kAscFalse) return std::nullopt;
        return DecodedKey{false, v == kAscTrue ? 1 : 0, 2};
    }
    auto shape = shapeOf(type);
    // The length is checked before the value bytes are read; bytes beyond the column are allowed,
    // since further columns or a row pointer may follow.
    if (!shape || bytes.size() < 1 + shape->width) return std::nullopt;
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < shape->width; ++i) {
        std::uint8_t b = bytes[1 + i];
        if (!ascending) b = static_cast<std::uint8_t>(~b);
        // Undoes the encoder's sign flip, which touched only the highest value byte.
        if (i == 0 && shape->isSigned) b ^= 0x80;
        u = (u << 8) | b;
    }
    std::int64_t v;
    if (shape->isSigned && shape->width < 8) {
        // Extends the sign to 64 bits: for an Integer, FFFE has bit 8000 set, so the upper 48 bits
        // are filled with ones and the result is -2. Eight-byte values already fill the number and
        // need only the cast.
        const std::uint64_t signBit = std::uint64_t(1) << (8 * shape->width - 1);
        v = (u & signBit) ? static_cast<std::int64_t>(u | ~((signBit << 1) - 1)) : static_cast<std::int64_t>(u);
    } else {
        v = static_cast<std::int64_t>(u);
    }
    return DecodedKey{false, v, 1 + shape->width};
}

IntegerKeyBits::IntegerKeyBits(ColumnType type, bool ascending) {
    valueFlag_ = ascending ? kAscValue : kDescValue;
    nullFlag_ = ascending ? kAscNull : kDescNull;
    const auto shape = shapeOf(type);
    // Boolean and non-integer types leave width_ at 0. Callers must check width() before value(),
    // whose shift would otherwise be by 64 bits, which is undefined.
    if (!shape) return;
    width_ = shape->width;
    signed_ = shape->isSigned;
    const std::uint64_t all = ~std::uint64_t(0) >> (64 - 8 * width_);
    // Folds the sign flip and the descending inversion into one XOR for value(). For a descending
    // Integer it is 8000 ^ FFFF = 7FFF, so the value bytes 7F FA of a 5 give 7FFA ^ 7FFF = 0005.
    flip_ = (signed_ ? std::uint64_t(1) << (8 * width_ - 1) : 0) ^ (ascending ? 0 : all);
}

}  // namespace vz::engine
