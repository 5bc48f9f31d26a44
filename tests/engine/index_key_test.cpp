// Index keys of fixed-size values: the bytes Access stores (compared with every entry of the
// fixtures' indexes on such columns), and byte order matching value order.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "engine/index/index_key.h"
#include "engine/index/index_tree.h"
#include "index_test_support.h"

namespace vz::engine {
namespace {

// An absent key becomes an empty vector, so a refused encoding compares unequal to any of the
// non-empty byte lists expected below. Only the first size bytes of the key's buffer are copied;
// whatever lies behind them takes no part in a comparison.
std::vector<std::uint8_t> bytesOf(const std::optional<EncodedKey>& k) {
    if (!k) return {};
    return std::vector<std::uint8_t>(k->bytes.begin(), k->bytes.begin() + k->size);
}

TEST(IndexKey, EncodesAsStoredInEntries) {
    // value is the number before encoding, with nullopt for NULL, and bytes is the complete key
    // with its flag byte first.
    struct Case {
        ColumnType type;
        bool asc;
        std::optional<std::int64_t> value;
        std::vector<std::uint8_t> bytes;
    };
    // An ascending value is 7F and then the number big-endian with its sign bit flipped, which
    // puts negatives below positives: Integer 300 is 01 2C and becomes 81 2C, Long -1 is FF FF FF
    // FF and becomes 7F FF FF FF. Byte is unsigned and keeps its bits. Descending inverts flag and
    // value alike, so 7F C8 for Byte 200 becomes 80 37. Boolean has one value byte, 00 for true
    // and FF for false when ascending, and its NULL is written as false.
    const Case cases[] = {
        // Seen in the fixtures: Long 1 ascending, as in every PrimaryKey leaf.
        {ColumnType::Long, true, 1, {0x7F, 0x80, 0x00, 0x00, 0x01}},
        {ColumnType::Long, true, -1, {0x7F, 0x7F, 0xFF, 0xFF, 0xFF}},
        {ColumnType::Long, false, 1, {0x80, 0x7F, 0xFF, 0xFF, 0xFE}},
        {ColumnType::Long, true, std::nullopt, {0x00}},
        {ColumnType::Long, false, std::nullopt, {0xFF}},
        {ColumnType::Integer, true, 300, {0x7F, 0x81, 0x2C}},
        {ColumnType::Byte, true, 200, {0x7F, 0xC8}},
        {ColumnType::Byte, false, 200, {0x80, 0x37}},
        {ColumnType::BigInt, true, 2, {0x7F, 0x80, 0, 0, 0, 0, 0, 0, 2}},
        {ColumnType::Currency, true, -10000, {0x7F, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xD8, 0xF0}},
        {ColumnType::Boolean, true, 1, {0x7F, 0x00}},
        {ColumnType::Boolean, true, 0, {0x7F, 0xFF}},
        {ColumnType::Boolean, false, 1, {0x80, 0xFF}},
        {ColumnType::Boolean, true, std::nullopt, {0x7F, 0xFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(columnTypeName(c.type)) + (c.asc ? " asc " : " desc ") +
                     (c.value ? std::to_string(*c.value) : "NULL"));
        auto k = encodeIntegerKey(c.type, c.asc, c.value);
        EXPECT_EQ(bytesOf(k), c.bytes);
        // A NULL is its flag byte alone, hence size 1. Boolean is the exception: its NULL takes
        // the full size because it is encoded as false.
        EXPECT_EQ(k->size, c.value || c.type == ColumnType::Boolean ? integerKeySize(c.type) : 1u);
        // The decoder gets the same type and direction as the encoder, since the bytes alone do
        // not tell them, and the size it reports must equal what was written.
        auto d = decodeIntegerKey(c.type, c.asc, k->span());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->size, k->size);
        // Boolean has to be tested before NULL: the bytes of its NULL are those of false, so it
        // decodes to the value 0 rather than to isNull.
        if (c.type == ColumnType::Boolean)
            EXPECT_EQ(d->value, c.value.value_or(0) != 0 ? 1 : 0);
        else if (c.value)
            EXPECT_EQ(d->value, *c.value);
        else
            EXPECT_TRUE(d->isNull);
    }
}

TEST(IndexKey, ByteOrderFollowsValueOrderWithNullsAtTheStart) {
    // Each list must be strictly increasing, because the loop below compares only neighbours. The
    // values sit on both sides of zero, at the ends of the range and around byte borders such as
    // 255 and 256, where a wrong byte order or an unflipped sign bit would show.
    const std::vector<std::pair<ColumnType, std::vector<std::int64_t>>> types = {
        {ColumnType::Byte, {0, 1, 127, 128, 255}},
        {ColumnType::Integer, {-32768, -300, -1, 0, 1, 255, 256, 32767}},
        {ColumnType::Long, {INT32_MIN, -70000, -1, 0, 1, 65536, INT32_MAX}},
        {ColumnType::BigInt, {INT64_MIN, -(std::int64_t(1) << 40), -1, 0, 1, std::int64_t(1) << 40, INT64_MAX}},
    };
    for (const auto& [type, values] : types) {
        for (bool asc : {true, false}) {
            SCOPED_TRACE(std::string(columnTypeName(type)) + (asc ? " asc" : " desc"));
            std::vector<std::vector<std::uint8_t>> keys;
            // The NULL key takes position 0, so keys[i] belongs to values[i - 1]. The loop over
            // neighbours therefore starts at 2, and the message names the later value of the pair.
            keys.push_back(bytesOf(encodeIntegerKey(type, asc, std::nullopt)));
            for (std::int64_t v : values) keys.push_back(bytesOf(encodeIntegerKey(type, asc, v)));
            // Ascending: NULL first, then increasing values. Descending: the reverse.
            for (std::size_t i = 2; i < keys.size(); ++i)
                EXPECT_EQ(keys[i - 1] < keys[i], asc) << "value " << values[i - 1];
            // Comparing NULL with the first value is enough, since the others are already chained
            // to it. The flag byte decides: 00 is below 7F ascending, FF is above 80 descending.
            EXPECT_EQ(keys[0] < keys[1], asc);
        }
    }
}

TEST(IndexKey, RefusesValuesTheTypeCannotHoldAndMalformedBytes) {
    // Each number lies outside its type: Byte is unsigned and ends at 255, Integer ends at 32767,
    // and 1 shifted left by 31 is one more than the largest Long. Encoding must give nothing here
    // instead of a key cut down to the width.
    EXPECT_FALSE(encodeIntegerKey(ColumnType::Byte, true, 256));
    EXPECT_FALSE(encodeIntegerKey(ColumnType::Byte, true, -1));
    EXPECT_FALSE(encodeIntegerKey(ColumnType::Integer, true, 40000));
    EXPECT_FALSE(encodeIntegerKey(ColumnType::Long, true, std::int64_t(1) << 31));
    // The value 1 would fit anywhere, so it is the type that is refused. Text has no fixed-size
    // key, and Double and DateTime are encoded from a floating-point number instead.
    EXPECT_FALSE(encodeIntegerKey(ColumnType::Text, true, 1));
    EXPECT_FALSE(encodeIntegerKey(ColumnType::Double, true, 1));
    EXPECT_FALSE(isIntegerKeyType(ColumnType::DateTime));
    // The flag announces a value, but a Long needs four bytes after it and only two follow.
    const std::uint8_t truncated[] = {0x7F, 0x80, 0x00};
    EXPECT_FALSE(decodeIntegerKey(ColumnType::Long, true, truncated));
    // 80 marks a value in a descending column. Read as ascending it is neither 7F nor the NULL
    // flag 00, so the decoder must refuse it although the length is right.
    const std::uint8_t wrongFlag[] = {0x80, 0x80, 0x00, 0x00, 0x01};
    EXPECT_FALSE(decodeIntegerKey(ColumnType::Long, true, wrongFlag));
    EXPECT_FALSE(decodeIntegerKey(ColumnType::Long, true, {}));
}

// The fast decoding reads back every value the encoding writes, negative ones and the ends of each
// type's range included, in both directions, as decodeIntegerKey does.
TEST(IndexKey, FastDecodingReadsBackWhatWasEncoded) {
    // Both bounds are inclusive. They serve as test values and as the filter that drops listed
    // values the type cannot hold.
    struct Type {
        ColumnType type;
        std::int64_t min, max;
    };
    const Type types[] = {{ColumnType::Byte, 0, 255},
                          {ColumnType::Integer, INT16_MIN, INT16_MAX},
                          {ColumnType::Long, INT32_MIN, INT32_MAX},
                          {ColumnType::BigInt, INT64_MIN, INT64_MAX},
                          {ColumnType::Currency, INT64_MIN, INT64_MAX}};
    for (const Type& t : types) {
        for (bool asc : {true, false}) {
            SCOPED_TRACE(std::to_string(int(t.type)) + (asc ? " ascending" : " descending"));
            // IntegerKeyBits is set up once for a type and direction and then decodes each value
            // from a 64-bit word, without looking at the type again in the call.
            const IntegerKeyBits bits(t.type, asc);
            // The width counts the value bytes without the flag, for example 4 of the 5 bytes of a
            // Long key. It is asserted because the shift further down is computed from it.
            ASSERT_EQ(bits.width() + 1, integerKeySize(t.type));
            EXPECT_EQ(bytesOf(encodeIntegerKey(t.type, asc, std::nullopt)), std::vector<std::uint8_t>{bits.nullFlag()});
            // One list serves all the types, and the range check skips what does not fit: Byte
            // keeps 0, 1, 127, 128, 254 and 255, some of them twice, which does no harm. Adding 1
            // to min and taking 1 from max cannot overflow.
            for (std::int64_t v :
                 {t.min, t.min + 1, std::int64_t(-300), std::int64_t(-129), std::int64_t(-128), std::int64_t(-1),
                  std::int64_t(0), std::int64_t(1), std::int64_t(127), std::int64_t(128), std::int64_t(255),
                  std::int64_t(256), std::int64_t(70000), t.max - 1, t.max}) {
                if (v < t.min || v > t.max) continue;
                SCOPED_TRACE(v);
                const auto k = encodeIntegerKey(t.type, asc, v);
                ASSERT_TRUE(k);
                EXPECT_EQ(k->bytes[0], bits.valueFlag());
                // The value bytes are packed from the top of the word, the first one after the
                // flag into bits 56 to 63. Long 1 ascending, 80 00 00 01, gives
                // 0x8000000100000000, so a key of any width starts at the same bit.
                std::uint64_t high = 0;
                for (std::size_t i = 1; i < k->size; ++i) high |= std::uint64_t(k->bytes[i]) << (8 * (8 - i));
                // The filler is shifted right by the key's width, so it fills only the low bytes:
                // for a Long the lower 32 bits become A5A5A5A5. The check also keeps width 8 out,
                // where shifting a 64-bit number by 64 would be undefined.
                if (bits.width() < 8)  // bytes after the key must not matter
                    high |= 0xA5A5A5A5A5A5A5A5ull >> (8 * bits.width());
                EXPECT_EQ(bits.value(high), v);
                EXPECT_EQ(decodeIntegerKey(t.type, asc, k->span())->value, v);
            }
        }
    }
    // A type without an integer key is recognised by width 0, which is how a caller can tell that
    // the fast decoding does not apply.
    EXPECT_EQ(IntegerKeyBits(ColumnType::Text, true).width(), 0u);
}

// --- Every fixed-size type, from row values ---

using Bytes = std::vector<std::uint8_t>;

// Only the type is set. The kind a Value starts with counts as NULL, so the helpers that build
// real values must set the kind as well as the payload.
Value nullValue(ColumnType type) {
    Value v;
    v.type = type;
    return v;
}
// The kind is Int whatever the type says. The refusal cases below use this to build mismatched
// values, such as a Double that carries an integer.
Value intValue(ColumnType type, std::int64_t i) {
    Value v = nullValue(type);
    v.kind = Value::Kind::Int;
    v.i = i;
    return v;
}
// Singles travel as a double too, so the number passed for a Single must be one that a float can
// hold exactly, or the encoder refuses it.
Value realValue(ColumnType type, double d) {
    Value v = nullValue(type);
    v.kind = Value::Kind::Real;
    v.d = d;
    return v;
}
// A GUID as a row holds it, from its text "{00112233-4455-6677-8899-AABBCCDDEEFF}": the first three
// groups little-endian.
Value guidValue(const std::string& text) {
    // Braces and dashes are dropped by keeping hex digits only, which leaves two digits for each
    // of the 16 bytes.
    std::string hex;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) hex.push_back(c);
    // A fatal assertion cannot be used in a function that returns a value, so a wrong length is
    // only recorded here and the loop below guards its own reads from hex.
    EXPECT_EQ(hex.size(), 32u) << text;
    std::string b(16, '\0');
    for (std::size_t i = 0; i < 16 && 2 * i + 1 < hex.size(); ++i)
        b[i] = static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
    // The swaps reverse the first group of four bytes and the two groups of two: 00112233 becomes
    // 33 22 11 00, 4455 becomes 55 44 and 6677 becomes 77 66. The last eight bytes stay in text
    // order.
    std::swap(b[0], b[3]);
    std::swap(b[1], b[2]);
    std::swap(b[4], b[5]);
    std::swap(b[6], b[7]);
    Value v = nullValue(ColumnType::GUID);
    v.kind = Value::Kind::Bytes;
    v.s = b;
    return v;
}

// The key is appended to an empty vector, so the result is the column's key and nothing else. A
// refusal is recorded as a failure, and the test goes on with whatever out holds.
Bytes keyOf(ColumnType type, bool asc, const Value& v) {
    Bytes out;
    EXPECT_TRUE(appendFixedKeyColumn(type, asc, v, out)) << columnTypeName(type);
    return out;
}

using testing::hexOf;

TEST(IndexKeyFixed, EncodesEachTypeAsAccessStoresIt) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        Value value;
        bool asc;
        const char* hex;  // the key column, flag included
    };
    // The expected doubles follow from their IEEE bits. 1.0 is 3FF0 and zeros, and setting the
    // sign bit gives BFF0; -1.0 is BFF0 and zeros, and inverting everything gives 400F and then FF
    // bytes. The Single 0.1 is cast to float first because the double 0.1 has no exact float. In
    // the descending GUID key the closing 08 is inverted to F7 like the other bytes, while the 09
    // in the middle is not.
    const Case cases[] = {
        // The integer types give what encodeIntegerKey gives.
        {intValue(ColumnType::Long, 1), true, "7F80000001"},
        {intValue(ColumnType::Long, 1), false, "807FFFFFFE"},
        {intValue(ColumnType::Complex, 3), true, "7F80000003"},
        {intValue(ColumnType::Currency, -10000), true, "7F7FFFFFFFFFFFD8F0"},
        {intValue(ColumnType::Byte, 200), false, "8037"},
        {intValue(ColumnType::BigInt, -2), true, "7F7FFFFFFFFFFFFFFE"},
        {intValue(ColumnType::Boolean, 1), true, "7F00"},
        {intValue(ColumnType::Boolean, 0), false, "8000"},
        {nullValue(ColumnType::Boolean), true, "7FFF"},  // never NULL: false
        {nullValue(ColumnType::Integer), true, "00"},
        // Doubles: a positive number has its sign bit set, a negative one every bit inverted.
        {realValue(ColumnType::Double, 1.0), true, "7FBFF0000000000000"},
        {realValue(ColumnType::Double, -1.0), true, "7F400FFFFFFFFFFFFF"},
        {realValue(ColumnType::Double, 1.0), false, "80400FFFFFFFFFFFFF"},
        {realValue(ColumnType::Double, -1.0), false, "80BFF0000000000000"},
        {realValue(ColumnType::Double, 0.0), true, "7F8000000000000000"},
        {realValue(ColumnType::Double, -0.0), true, "7F7FFFFFFFFFFFFFFF"},
        {realValue(ColumnType::Double, inf), true, "7FFFF0000000000000"},
        {realValue(ColumnType::Double, -inf), true, "7F000FFFFFFFFFFFFF"},
        {nullValue(ColumnType::Double), true, "00"},
        {nullValue(ColumnType::Double), false, "FF"},
        // DateTime is the stored double of days since 1899-12-30: 1994-08-04 is day 34550, an entry
        // of the Access 97 Northwind orders' OrderDate index.
        {realValue(ColumnType::DateTime, 34550.0), true, "7FC0E0DEC000000000"},
        {realValue(ColumnType::DateTime, -1.5), true, "7F4007FFFFFFFFFFFF"},
        {nullValue(ColumnType::DateTime), true, "00"},
        // Singles are 4 bytes.
        {realValue(ColumnType::Single, 1.0), true, "7FBF800000"},
        {realValue(ColumnType::Single, -2.5), true, "7F3FDFFFFF"},
        {realValue(ColumnType::Single, 1.0), false, "80407FFFFF"},
        {realValue(ColumnType::Single, static_cast<float>(0.1)), true, "7FBDCCCCCD"},
        {nullValue(ColumnType::Single), false, "FF"},
        // A GUID in its text order, 8 bytes, 09, 8 bytes, 08; descending leaves the 09 alone.
        {guidValue("{00112233-4455-6677-8899-AABBCCDDEEFF}"), true, "7F0011223344556677098899AABBCCDDEEFF08"},
        {guidValue("{00112233-4455-6677-8899-AABBCCDDEEFF}"), false, "80FFEEDDCCBBAA9988097766554433221100F7"},
        {nullValue(ColumnType::GUID), true, "00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(columnTypeName(c.value.type)) + (c.asc ? " asc " : " desc ") + c.hex);
        // Starting with one foreign byte shows that the function appends and does not overwrite,
        // which composite keys depend on.
        Bytes out = {0xAB};  // what is there stays
        ASSERT_TRUE(appendFixedKeyColumn(c.value.type, c.asc, c.value, out));
        EXPECT_EQ(hexOf(out), std::string("AB") + c.hex);
        // The foreign byte is taken off before comparing. A NULL is one byte long except for
        // Boolean, which fills its usual size.
        EXPECT_EQ(out.size() - 1,
                  c.value.isNull() && c.value.type != ColumnType::Boolean ? 1u : fixedKeySize(c.value.type));
    }
}

// For each type, values in the order an index keeps them: the keys must be strictly increasing
// ascending and strictly decreasing descending, with NULL below every value ascending and above
// every value descending. Floats are ordered by their bits as numbers: the NaNs with the sign bit
// set below -infinity, -0 just below +0, the other NaNs above +infinity. A Boolean's true (-1 in
// Access) sorts before false (0), and it has no NULL.
TEST(IndexKeyFixed, ByteOrderFollowsValueOrderForEveryType) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr float finf = std::numeric_limits<float>::infinity();
    // The three helpers turn plain numbers or texts into values of one type and keep their order,
    // which is the order the keys are checked against.
    const auto ints = [](ColumnType t, std::vector<std::int64_t> is) {
        std::vector<Value> out;
        for (std::int64_t i : is) out.push_back(intValue(t, i));
        return out;
    };
    const auto reals = [](ColumnType t, std::vector<double> ds) {
        std::vector<Value> out;
        for (double d : ds) out.push_back(realValue(t, d));
        return out;
    };
    const auto guids = [](std::vector<std::string> texts) {
        std::vector<Value> out;
        for (const std::string& t : texts) out.push_back(guidValue(t));
        return out;
    };
    using F = std::numeric_limits<float>;
    using D = std::numeric_limits<double>;
    // Each list must be strictly increasing in index order, which is not always numeric order:
    // -0.0 and 0.0 are equal as numbers but have different bits and so different keys, and Boolean
    // lists 1 before 0. The floating-point lists step over the places where the exponent or the
    // sign changes, such as the smallest denormal next to zero.
    const std::vector<std::pair<ColumnType, std::vector<Value>>> kinds = {
        {ColumnType::Boolean, ints(ColumnType::Boolean, {1, 0})},
        {ColumnType::Byte, ints(ColumnType::Byte, {0, 1, 127, 128, 255})},
        {ColumnType::Integer, ints(ColumnType::Integer, {INT16_MIN, -256, -1, 0, 1, 255, 256, INT16_MAX})},
        {ColumnType::Long, ints(ColumnType::Long, {INT32_MIN, -65536, -1, 0, 1, 16777216, INT32_MAX})},
        {ColumnType::Complex, ints(ColumnType::Complex, {INT32_MIN, -1, 0, 1, INT32_MAX})},
        {ColumnType::Currency,
         ints(ColumnType::Currency, {INT64_MIN, -10000, -1, 0, 1, 10000, std::int64_t(1) << 40, INT64_MAX})},
        {ColumnType::BigInt, ints(ColumnType::BigInt, {INT64_MIN, -(std::int64_t(1) << 40), -1, 0, 1, INT64_MAX})},
        {ColumnType::Single,
         reals(ColumnType::Single, {-nan, -finf, F::lowest(), -1e10f, -1.5f, -1.0f, -F::min(), -F::denorm_min(), -0.0,
                                    0.0, F::denorm_min(), F::min(), 0.1f, 1.0f, 1.5f, 1e10f, F::max(), finf, nan})},
        {ColumnType::Double,
         reals(ColumnType::Double,
               {-nan, -inf, D::lowest(), -1e300, -1.0000000000000002, -1.0, -D::min(), -D::denorm_min(), -0.0, 0.0,
                D::denorm_min(), D::min(), 0.1, 1.0, 1.0000000000000002, 1e300, D::max(), inf, nan})},
        // The order of the stored days, which before 1899-12-30 is not the calendar's: a time moves a
        // negative day away from zero, so 1899-12-29 12:00 (-1.5) sorts before 1899-12-29 (-1).
        // Then 0100-01-01 is first, 2000-01-01 is day 36526 and 9999-12-31 23:59:59 the last.
        {ColumnType::DateTime,
         reals(ColumnType::DateTime, {-657434.0, -1.5, -1.0, 0.0, 0.25, 1.0, 36526.0, 2958465.999988426})},
        // Text order, which the stored bytes do not follow: the first groups are little-endian there.
        {ColumnType::GUID, guids({"{00000000-0000-0000-0000-000000000000}", "{00000000-0000-0000-0000-000000000001}",
                                  "{00000000-0000-0000-0100-000000000000}", "{00000000-0000-0001-0000-000000000000}",
                                  "{00000000-0000-0100-0000-000000000000}", "{00000000-0001-0000-0000-000000000000}",
                                  "{00000000-0100-0000-0000-000000000000}", "{00000001-0000-0000-0000-000000000000}",
                                  "{000000FF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}", "{00000100-0000-0000-0000-000000000000}",
                                  "{01000000-0000-0000-0000-000000000000}", "{7FFFFFFF-0000-0000-0000-000000000000}",
                                  "{80000000-0000-0000-0000-000000000000}", "{FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF}"})},
    };
    for (const auto& [type, values] : kinds) {
        ASSERT_TRUE(isFixedKeyType(type));
        for (bool asc : {true, false}) {
            SCOPED_TRACE(std::string(columnTypeName(type)) + (asc ? " asc" : " desc"));
            std::vector<Bytes> keys;
            for (const Value& v : values) {
                // Each key is checked to have the type's fixed size, so a value can never be
                // mistaken for the one-byte NULL.
                keys.push_back(keyOf(type, asc, v));
                EXPECT_EQ(keys.back().size(), fixedKeySize(type));
            }
            // Neighbours are enough, as byte order is transitive. Asking for "less" to equal asc
            // also rejects equal keys when ascending.
            for (std::size_t i = 1; i < keys.size(); ++i)
                EXPECT_EQ(keys[i - 1] < keys[i], asc) << "between values " << i - 1 << " and " << i << ": "
                                                      << hexOf(keys[i - 1]) << " " << hexOf(keys[i]);
            // A Boolean NULL encodes as false, so its key would equal an existing one and the
            // strict comparisons below could not hold.
            if (type == ColumnType::Boolean) continue;
            // NULL is checked against the whole list, not just one end, and its key must be
            // exactly the flag byte for the direction.
            const Bytes null = keyOf(type, asc, nullValue(type));
            EXPECT_EQ(null, Bytes{asc ? kKeyAscNull : kKeyDescNull});
            for (const Bytes& k : keys) EXPECT_EQ(null < k, asc) << hexOf(k);
        }
    }
}

TEST(IndexKeyFixed, RefusesWhatNoColumnOfTheTypeHolds) {
    Value bytes16 = guidValue("{00112233-4455-6677-8899-AABBCCDDEEFF}");
    // A copy of the valid GUID with its last byte removed, so the length is the only thing wrong
    // with it.
    Value bytes15 = bytes16;
    bytes15.s.pop_back();
    Value text = nullValue(ColumnType::Text);
    text.kind = Value::Kind::Text;
    text.s = "1";
    // type is what the encoder is asked for. It is kept apart from value, whose own type can
    // differ, as when a Text value is offered for a Currency column.
    struct Case {
        const char* what;
        ColumnType type;
        Value value;
    };
    // The cases fall into three groups: types without a fixed-size key, numbers outside the type's
    // range, and values whose kind does not suit the type. For Single the number must survive the
    // trip through float: 0.1 as a double changes when rounded, 1e39 is above the largest float,
    // and 1e-50 is below the smallest denormal and would turn into zero.
    const Case cases[] = {
        {"Text is not fixed", ColumnType::Text, text},
        {"nor Memo", ColumnType::Memo, nullValue(ColumnType::Memo)},
        {"nor Binary", ColumnType::Binary, bytes16},
        {"nor OLE", ColumnType::OLE, nullValue(ColumnType::OLE)},
        {"nor Decimal", ColumnType::Decimal, intValue(ColumnType::Decimal, 1)},
        {"nor DateTimeExtended", ColumnType::DateTimeExtended, nullValue(ColumnType::DateTimeExtended)},
        {"nor an unknown type", static_cast<ColumnType>(13), intValue(ColumnType::Long, 1)},
        {"Byte out of range", ColumnType::Byte, intValue(ColumnType::Byte, 256)},
        {"Integer out of range", ColumnType::Integer, intValue(ColumnType::Integer, -32769)},
        {"Long out of range", ColumnType::Long, intValue(ColumnType::Long, std::int64_t(1) << 31)},
        {"an integer given as Real", ColumnType::Long, realValue(ColumnType::Long, 1.0)},
        {"an integer given as Text", ColumnType::Currency, text},
        {"a Double given as Int", ColumnType::Double, intValue(ColumnType::Double, 1)},
        {"a DateTime given as Text", ColumnType::DateTime, text},
        {"a Single no float holds", ColumnType::Single, realValue(ColumnType::Single, 0.1)},
        {"a Single beyond the float range", ColumnType::Single, realValue(ColumnType::Single, 1e39)},
        {"a Single below the float range", ColumnType::Single, realValue(ColumnType::Single, 1e-50)},
        {"a GUID of 15 bytes", ColumnType::GUID, bytes15},
        {"a GUID given as Text", ColumnType::GUID, text},
        {"a GUID given as Int", ColumnType::GUID, intValue(ColumnType::GUID, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The two queries must agree for each type named here, the unknown one included: a size of
        // 0 means that the type has no fixed key.
        EXPECT_EQ(isFixedKeyType(c.type), fixedKeySize(c.type) != 0);
        for (bool asc : {true, false}) {
            // Three bytes are put in first, so a refusal that leaves a flag or part of a value
            // behind shows up as a changed vector.
            Bytes out = {1, 2, 3};
            EXPECT_FALSE(appendFixedKeyColumn(c.type, asc, c.value, out));
            EXPECT_EQ(out, (Bytes{1, 2, 3}));
        }
    }
    for (ColumnType t : {ColumnType::Text, ColumnType::Memo, ColumnType::Binary, ColumnType::OLE, ColumnType::Decimal,
                         ColumnType::DateTimeExtended})
        EXPECT_FALSE(isFixedKeyType(t)) << columnTypeName(t);
}

// A whole key is each column's key in index order, with that column's direction; anything the
// index and values do not agree on leaves out as it was.
TEST(IndexKeyFixed, EncodesWholeKeysInIndexColumnOrder) {
    // The table's columns are 0 Long, 1 Double, 2 Text and 3 GUID. The Text column makes it
    // possible to test an index that touches a type without a fixed key.
    TableDef table;
    for (ColumnType t : {ColumnType::Long, ColumnType::Double, ColumnType::Text, ColumnType::GUID}) {
        Column c;
        c.type = t;
        table.columns.push_back(c);
    }
    PhysicalIndexDef index;
    // Each entry is a column position in the table and whether it ascends. The order 1, 0, 3
    // differs from the table's, and the values must be given in this index order too.
    index.columns = {{1, false}, {0, true}, {3, true}};
    const std::vector<Value> values = {realValue(ColumnType::Double, -1.0), intValue(ColumnType::Long, 1),
                                       nullValue(ColumnType::GUID)};
    Bytes out = {0xEE};
    ASSERT_TRUE(encodeFixedKey(table, index, values, out));
    // The kept EE comes first, then -1.0 descending in nine bytes, Long 1 ascending in five, and
    // the GUID's NULL as a single 00. No separator stands between the columns.
    EXPECT_EQ(hexOf(out),
              "EE"
              "80BFF0000000000000"
              "7F80000001"
              "00");

    struct Case {
        const char* what;
        std::vector<IndexColumn> columns;
        std::vector<Value> values;
    };
    // Several cases begin with a column that encodes well and fail on a later one. The encoder may
    // by then have written the first key, 7F80000001, so it has to take it back before it returns
    // false.
    const Case cases[] = {
        {"a text column", {{0, true}, {2, true}}, {intValue(ColumnType::Long, 1), nullValue(ColumnType::Text)}},
        {"a column the table lacks",
         {{0, true}, {4, true}},
         {intValue(ColumnType::Long, 1), nullValue(ColumnType::Long)}},
        {"too few values", {{0, true}, {1, true}}, {intValue(ColumnType::Long, 1)}},
        {"too many values", {{0, true}}, {intValue(ColumnType::Long, 1), intValue(ColumnType::Long, 2)}},
        {"no columns", {}, {}},
        {"a value of the wrong kind last",
         {{0, true}, {1, true}},
         {intValue(ColumnType::Long, 1), intValue(ColumnType::Double, 1)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicalIndexDef bad;
        bad.columns = c.columns;
        Bytes kept = {0xEE};
        EXPECT_FALSE(encodeFixedKey(table, bad, c.values, kept));
        EXPECT_EQ(kept, Bytes{0xEE});
    }
}

// --- Against the entries Access and the independent library wrote ---

using testing::familyOf;

// Entries compared, by "type family direction value|NULL" of each key column.
using EntryCounts = std::map<std::string, int>;

// Every entry of every index whose columns are all of fixed key types holds, before its row
// pointer, exactly the key encoded from its row's values.
void compareWithEntries(const std::string& rel, EntryCounts& counts) {
    // The fatal assertions below leave only this function, so the caller goes on to its next
    // fixture with the counts gathered so far.
    SCOPED_TRACE(rel);
    using namespace testing;
    DatabaseImpl db(fixturesRoot() / rel, OpenMode::ReadOnly);
    // Declared after db, so it ends before the database it reads from is destroyed.
    const Pager::ReadScope scope(db.pager());
    const std::string family = familyOf(db.traits().format);
    for (const CatalogEntry& e : db.catalog()) {
        if (!e.isTable()) continue;
        TableImpl* table = db.anyTable(e.name);
        ASSERT_NE(table, nullptr);
        const TableDef& def = table->def();
        for (const PhysicalIndexDef& index : def.physicalIndexes) {
            // One column of another type rules out the whole index, because a key is built from
            // all of its columns.
            bool fixed = true;
            for (const IndexColumn& ic : index.columns) fixed = fixed && isFixedKeyType(def.columns.at(ic.column).type);
            if (!fixed) continue;
            SCOPED_TRACE(indexLabel(def, index));
            // Rows are looked up by their row id, because the cursor delivers entries in key order
            // and not in row order.
            std::map<RowId, std::vector<Value>> valuesOf;
            std::size_t withEntry = 0;
            for (IndexedRow& r : indexedRows(*table, index)) {
                bool allNull = true;
                for (const Value& v : r.keyValues) allNull = allNull && v.isNull();
                // An index that ignores NULLs has no entry for a row whose key columns are all
                // NULL. A row with at least one value still counts: with the columns NULL and 5 an
                // entry is expected.
                if (!(allNull && index.ignoresNulls())) ++withEntry;
                valuesOf[r.row] = std::move(r.keyValues);
            }
            IndexCursor c(db.pager(), db.traits(), index.firstPage);
            Bytes entry, key;
            std::size_t entries = 0, mismatches = 0;
            for (bool ok = c.first(); ok; ok = c.next()) {
                ++entries;
                // entry and key are reused from one entry to the next and must be emptied each
                // time, since both calls append.
                entry.clear();
                c.entry().appendTo(entry);
                // The length is checked before the subtraction, which would wrap around to a huge
                // size for an entry shorter than the trailer.
                ASSERT_GE(entry.size(), kLeafEntryTrailer);
                entry.resize(entry.size() - kLeafEntryTrailer);
                const auto row = valuesOf.find(c.rowId());
                ASSERT_NE(row, valuesOf.end()) << "an entry for no live row";
                key.clear();
                ASSERT_TRUE(encodeFixedKey(def, index, row->second, key));
                // Mismatches are all counted, but only the first in an index is printed, so one
                // systematic error does not flood the output.
                if (key != entry && ++mismatches == 1)  // the first says enough
                    ADD_FAILURE() << "row " << c.rowId().page << ":" << int(c.rowId().row) << " encodes as "
                                  << hexOf(key) << ", its entry holds " << hexOf(entry);
                // Each key column adds to its own counter, such as "Long Jet4 desc value", so one
                // entry of a two-column index counts twice.
                for (std::size_t i = 0; i < index.columns.size(); ++i)
                    ++counts[std::string(columnTypeName(def.columns[index.columns[i].column].type)) + " " + family +
                             (index.columns[i].ascending ? " asc " : " desc ") +
                             (row->second[i].isNull() ? "NULL" : "value")];
            }
            EXPECT_EQ(mismatches, 0u);
            // Comparing the entries found cannot reveal one that is absent, so their number is
            // held against the rows that should have one.
            EXPECT_EQ(entries, withEntry);
        }
    }
}

TEST(IndexKeyFixed, EqualsTheEntriesOfEveryFixtureIndex) {
    EntryCounts counts;
    for (const std::string& rel : testing::readableFixtures(false)) compareWithEntries(rel, counts);
    // What the fixtures hold on fixed-size columns, so that none of it silently drops out: Long keys
    // in all three format families (descending on Jet 4), Access 97 dates with NULLs (Northwind's
    // ShippedDate), ACE dates, composite keys and complex-column keys.
    for (const char* what : {"Long Jet3 asc value", "Long Jet4 asc value", "Long ACE asc value", "Long Jet4 desc value",
                             "Long Jet4 asc NULL", "DateTime Jet3 asc value", "DateTime Jet3 asc NULL",
                             "DateTime ACE asc value", "Complex ACE asc value"})
        EXPECT_GT(counts[what], 0) << what;
}

// Its three-level player indexes, in a Jet 4 and an ACE file (about half a second each).
TEST(IndexKeyFixed, EqualsTheEntriesOfTheLargeFixture) {
    const std::pair<const char*, const char*> files[] = {{"zkt/large/V2000.mdb", "Long Jet4 asc value"},
                                                         {"zkt/large/V2016.accdb", "Long ACE asc value"}};
    for (const auto& [rel, what] : files) {
        // The counts start afresh for each file, so one file cannot make up for entries lacking in
        // the other.
        EntryCounts counts;
        compareWithEntries(rel, counts);
        // 320,910 plus 8,020 is 328,930, and twice that is 657,860 keys, so the limit leaves a
        // little room below the expected number.
        EXPECT_GT(counts[what], 650000) << rel;  // 320,910 players, 8,020 contests, each indexed twice
    }
}

}  // namespace
}  // namespace vz::engine
