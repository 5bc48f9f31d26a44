// Integer index keys: the bytes Access stores, and byte order matching value order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/index/index_key.h"

namespace vz::engine {
namespace {

std::vector<std::uint8_t> bytesOf(const std::optional<EncodedKey>& k) {
    if (!k) return {};
    return std::vector<std::uint8_t>(k->bytes.begin(), k->bytes.begin() + k->size);
}

TEST(IndexKey, EncodesAsStoredInEntries) {
    struct Case {
        ColumnType type;
        bool asc;
        std::optional<std::int64_t> value;
        std::vector<std::uint8_t> bytes;
    };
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
        EXPECT_EQ(k->size, c.value || c.type == ColumnType::Boolean ? integerKeySize(c.type) : 1u);
        auto d = decodeIntegerKey(c.type, c.asc, k->span());
        ASSERT_TRUE(d);
        EXPECT_EQ(d->size, k->size);
        if (c.type == ColumnType::Boolean)
            EXPECT_EQ(d->value, c.value.value_or(0) != 0 ? 1 : 0);
        else if (c.value)
            EXPECT_EQ(d->value, *c.value);
        else
            EXPECT_TRUE(d->isNull);
    }
}

TEST(IndexKey, ByteOrderFollowsValueOrderWithNullsAtTheStart) {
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
            keys.push_back(bytesOf(encodeIntegerKey(type, asc, std::nullopt)));
            for (std::int64_t v : values) keys.push_back(bytesOf(encodeIntegerKey(type, asc, v)));
            // Ascending: NULL first, then increasing values. Descending: the reverse.
            for (std::size_t i = 2; i < keys.size(); ++i)
                EXPECT_EQ(keys[i - 1] < keys[i], asc) << "value " << values[i - 1];
            EXPECT_EQ(keys[0] < keys[1], asc);
        }
    }
}

TEST(IndexKey, RefusesValuesTheTypeCannotHoldAndMalformedBytes) {
    EXPECT_FALSE(encodeIntegerKey(ColumnType::Byte, true, 256));
    EXPECT_FALSE(encodeIntegerKey(ColumnType::Byte, true, -1));
    EXPECT_FALSE(encodeIntegerKey(ColumnType::Integer, true, 40000));
    EXPECT_FALSE(encodeIntegerKey(ColumnType::Long, true, std::int64_t(1) << 31));
    EXPECT_FALSE(encodeIntegerKey(ColumnType::Text, true, 1));
    EXPECT_FALSE(encodeIntegerKey(ColumnType::Double, true, 1));
    EXPECT_FALSE(isIntegerKeyType(ColumnType::DateTime));
    const std::uint8_t truncated[] = {0x7F, 0x80, 0x00};
    EXPECT_FALSE(decodeIntegerKey(ColumnType::Long, true, truncated));
    const std::uint8_t wrongFlag[] = {0x80, 0x80, 0x00, 0x00, 0x01};
    EXPECT_FALSE(decodeIntegerKey(ColumnType::Long, true, wrongFlag));
    EXPECT_FALSE(decodeIntegerKey(ColumnType::Long, true, {}));
}

// The fast decoding reads back every value the encoding writes, negative ones and the ends of each
// type's range included, in both directions, as decodeIntegerKey does.
TEST(IndexKey, FastDecodingReadsBackWhatWasEncoded) {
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
            const IntegerKeyBits bits(t.type, asc);
            ASSERT_EQ(bits.width() + 1, integerKeySize(t.type));
            EXPECT_EQ(bytesOf(encodeIntegerKey(t.type, asc, std::nullopt)), std::vector<std::uint8_t>{bits.nullFlag()});
            for (std::int64_t v :
                 {t.min, t.min + 1, std::int64_t(-300), std::int64_t(-129), std::int64_t(-128), std::int64_t(-1),
                  std::int64_t(0), std::int64_t(1), std::int64_t(127), std::int64_t(128), std::int64_t(255),
                  std::int64_t(256), std::int64_t(70000), t.max - 1, t.max}) {
                if (v < t.min || v > t.max) continue;
                SCOPED_TRACE(v);
                const auto k = encodeIntegerKey(t.type, asc, v);
                ASSERT_TRUE(k);
                EXPECT_EQ(k->bytes[0], bits.valueFlag());
                std::uint64_t high = 0;
                for (std::size_t i = 1; i < k->size; ++i) high |= std::uint64_t(k->bytes[i]) << (8 * (8 - i));
                if (bits.width() < 8)  // bytes after the key must not matter
                    high |= 0xA5A5A5A5A5A5A5A5ull >> (8 * bits.width());
                EXPECT_EQ(bits.value(high), v);
                EXPECT_EQ(decodeIntegerKey(t.type, asc, k->span())->value, v);
            }
        }
    }
    EXPECT_EQ(IntegerKeyBits(ColumnType::Text, true).width(), 0u);
}

}  // namespace
}  // namespace vz::engine
