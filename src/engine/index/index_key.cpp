#include "engine/index/index_key.h"

#include <limits>

namespace vz::engine {

namespace {

constexpr std::uint8_t kAscValue = kKeyAscValue, kDescValue = kKeyDescValue, kAscNull = kKeyAscNull,
                       kDescNull = kKeyDescNull;
constexpr std::uint8_t kAscTrue = 0x00, kAscFalse = 0xFF;

struct IntShape {
    std::size_t width;
    bool isSigned;
    std::int64_t min;
    std::int64_t max;
};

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

}  // namespace

bool isIntegerKeyType(ColumnType type) { return type == ColumnType::Boolean || shapeOf(type).has_value(); }

std::size_t integerKeySize(ColumnType type) {
    if (type == ColumnType::Boolean) return 2;
    auto s = shapeOf(type);
    return s ? 1 + s->width : 0;
}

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
    if (!shape) return std::nullopt;
    if (!value) {
        k.bytes[0] = ascending ? kAscNull : kDescNull;
        k.size = 1;
        return k;
    }
    if (*value < shape->min || *value > shape->max) return std::nullopt;
    std::uint64_t u = static_cast<std::uint64_t>(*value);
    k.bytes[0] = ascending ? kAscValue : kDescValue;
    for (std::size_t i = 0; i < shape->width; ++i)
        k.bytes[1 + i] = static_cast<std::uint8_t>(u >> (8 * (shape->width - 1 - i)));
    if (shape->isSigned) k.bytes[1] ^= 0x80;
    if (!ascending)
        for (std::size_t i = 1; i <= shape->width; ++i) k.bytes[i] = static_cast<std::uint8_t>(~k.bytes[i]);
    k.size = static_cast<std::uint8_t>(1 + shape->width);
    return k;
}

std::optional<DecodedKey> decodeIntegerKey(ColumnType type, bool ascending, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    const std::uint8_t flag = bytes[0];
    if (type != ColumnType::Boolean && flag == (ascending ? kAscNull : kDescNull)) return DecodedKey{true, 0, 1};
    if (flag != (ascending ? kAscValue : kDescValue)) return std::nullopt;
    if (type == ColumnType::Boolean) {
        if (bytes.size() < 2) return std::nullopt;
        std::uint8_t v = ascending ? bytes[1] : static_cast<std::uint8_t>(~bytes[1]);
        if (v != kAscTrue && v != kAscFalse) return std::nullopt;
        return DecodedKey{false, v == kAscTrue ? 1 : 0, 2};
    }
    auto shape = shapeOf(type);
    if (!shape || bytes.size() < 1 + shape->width) return std::nullopt;
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < shape->width; ++i) {
        std::uint8_t b = bytes[1 + i];
        if (!ascending) b = static_cast<std::uint8_t>(~b);
        if (i == 0 && shape->isSigned) b ^= 0x80;
        u = (u << 8) | b;
    }
    std::int64_t v;
    if (shape->isSigned && shape->width < 8) {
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
    if (!shape) return;
    width_ = shape->width;
    signed_ = shape->isSigned;
    const std::uint64_t all = ~std::uint64_t(0) >> (64 - 8 * width_);
    flip_ = (signed_ ? std::uint64_t(1) << (8 * width_ - 1) : 0) ^ (ascending ? 0 : all);
}

}  // namespace vz::engine
