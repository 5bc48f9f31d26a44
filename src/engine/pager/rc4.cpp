/*
 * Shuffles a 256-byte table by the key, then XORs buf with bytes drawn from it; the table is
 * local, so every call restarts the stream.
 */
#include "engine/pager/rc4.h"

#include <utility>

namespace vz::engine {

void rc4Apply(const std::uint8_t* key, std::size_t keyLen, std::uint8_t* buf, std::size_t len) {
    std::uint8_t s[256];
    for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
    std::uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        // A short key repeats: with keyLen 5, i = 7 takes key[2]. keyLen must not be 0.
        j = static_cast<std::uint8_t>(j + s[i] + key[static_cast<std::size_t>(i) % keyLen]);
        std::swap(s[i], s[j]);
    }
    std::uint8_t a = 0, b = 0;
    for (std::size_t k = 0; k < len; ++k) {
        a = static_cast<std::uint8_t>(a + 1);
        b = static_cast<std::uint8_t>(b + s[a]);
        std::swap(s[a], s[b]);
        buf[k] ^= s[static_cast<std::uint8_t>(s[a] + s[b])];
    }
}

}  // namespace vz::engine
