/*
 * Reads little-endian integers and floats out of a byte range and writes 16-, 24- and 32-bit
 * integers back. The reads and sub pass through check, and from makes its own test, so an offset
 * outside the range throws CorruptError. The signed and floating reads are built on the unsigned
 * ones and share their check.
 */
#pragma once
// Bounds-checked little-endian access to a byte range. Every read of file data goes through here,
// so a corrupt or hostile file raises CorruptError instead of reading past its buffer.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "engine/base/error.h"

namespace vz::engine {

// The wider reads copy the file's little-endian bytes straight into host integers.
static_assert(std::endian::native == std::endian::little, "the engine reads the file's byte order as the host's");

// Owns nothing: copies and sub-ranges point into the same memory, which has to outlive them.
class ByteView {
public:
    ByteView() = default;
    ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    explicit ByteView(std::span<const std::uint8_t> s) : data_(s.data()), size_(s.size()) {}

    std::size_t size() const { return size_; }
    const std::uint8_t* data() const { return data_; }
    bool empty() const { return size_ == 0; }

    std::uint8_t u8(std::size_t off) const {
        check(off, 1);
        return data_[off];
    }
    std::uint16_t u16(std::size_t off) const {
        check(off, 2);
        return static_cast<std::uint16_t>(data_[off] | (data_[off + 1] << 8));
    }
    std::uint32_t u24(std::size_t off) const {
        check(off, 3);
        // Each byte is widened before its shift; 01 02 03 in the file gives 0x030201.
        return std::uint32_t(data_[off]) | (std::uint32_t(data_[off + 1]) << 8) | (std::uint32_t(data_[off + 2]) << 16);
    }
    std::uint32_t u32(std::size_t off) const {
        check(off, 4);
        std::uint32_t v;
        // A field may start at any offset, and memcpy, unlike a cast pointer, needs no alignment.
        std::memcpy(&v, data_ + off, 4);
        return v;
    }
    std::uint64_t u64(std::size_t off) const {
        check(off, 8);
        std::uint64_t v;
        std::memcpy(&v, data_ + off, 8);
        return v;
    }
    // The same bits taken as two's complement: FF FF gives -1.
    std::int16_t i16(std::size_t off) const { return static_cast<std::int16_t>(u16(off)); }
    std::int32_t i32(std::size_t off) const { return static_cast<std::int32_t>(u32(off)); }
    std::int64_t i64(std::size_t off) const { return static_cast<std::int64_t>(u64(off)); }
    double f64(std::size_t off) const {
        std::uint64_t v = u64(off);
        double d;
        std::memcpy(&d, &v, 8);
        return d;
    }
    float f32(std::size_t off) const {
        std::uint32_t v = u32(off);
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }

    // The sub-range [off, off + len), checked.
    ByteView sub(std::size_t off, std::size_t len) const {
        check(off, len);
        return ByteView(data_ + off, len);
    }
    ByteView from(std::size_t off) const {
        // An offset equal to the size is allowed and gives an empty view.
        if (off > size_) fail(off, 0);
        return ByteView(data_ + off, size_ - off);
    }
    std::span<const std::uint8_t> span() const { return {data_, size_}; }

private:
    void check(std::size_t off, std::size_t len) const {
        // The order matters: size_ - off is taken only once off is known not to exceed size_, so
        // it cannot wrap, and off + len, which could overflow, is not formed. With size 10, offset
        // 8 and length 3, 3 > 2 fails.
        if (off > size_ || len > size_ - off) fail(off, len);
    }
    [[noreturn]] static void fail(std::size_t off, std::size_t len) {
        throw CorruptError("Corrupt database: a read of " + std::to_string(len) + " bytes at offset " +
                           std::to_string(off) + " lies outside its page.");
    }

    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// Lowest byte first, so 0x1234 is stored as 34 12. The put functions get no size: the caller must
// have room for the bytes at p.
inline void putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
// The top byte of v is dropped, so v has to be below 0x1000000 to read back unchanged.
inline void putU24(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
}
inline void putU32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
    p[2] = std::uint8_t(v >> 16);
    p[3] = std::uint8_t(v >> 24);
}

// f64 and f32 copy exactly 8 and 4 bytes into these types.
static_assert(sizeof(double) == 8 && sizeof(float) == 4);

}  // namespace vz::engine
