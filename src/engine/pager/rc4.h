#pragma once
// RC4 stream cipher, as the file format uses it for the header and for encoded pages.
#include <cstddef>
#include <cstdint>

namespace vz::engine {

// Applies RC4 with the given key to buf in place (encoding and decoding are the same operation).
void rc4Apply(const std::uint8_t* key, std::size_t keyLen, std::uint8_t* buf, std::size_t len);

}  // namespace vz::engine
