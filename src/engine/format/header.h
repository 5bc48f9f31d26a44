#pragma once
// Reads page 0: which format the file is, its code page, and whether its pages are RC4-encoded.
// Refuses what cannot be read without a password, before any other page is looked at.
#include <cstdint>
#include <string>

#include "engine/format/format.h"

namespace vz::engine {

class Pager;

struct DatabaseHeader {
    FormatTraits traits;
    std::uint8_t versionByte = 0;
    std::uint16_t codePage = 1252;  // Jet 3 text
    std::uint32_t encodingKey = 0;  // non-zero: pages are RC4-encoded with it
};

// Checks the header and sets up the pager (page size, page decoding). Throws Error with
// "Unrecognized database format '<path>'." or "Not a valid password.".
DatabaseHeader readHeader(Pager& pager);

}  // namespace vz::engine
