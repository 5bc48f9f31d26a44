#pragma once
// Rewriting an index page from whole entries. Invariant: the bytes written read back (through
// parseIndexPage) as exactly the entries and pointers given, with the entry bitmap, the shared
// prefix length and the free-space field computed from them; header bytes this code does not own
// (the owning table's page, the format's unknown bytes) are left as they were.
#include <cstdint>
#include <span>
#include <vector>

#include "format.h"
#include "index_page.h"

namespace vz::engine {

// An index page decoded into whole entries, for changing and writing back.
struct IndexPageImage {
    std::uint32_t number = 0;
    bool leaf = true;
    std::uint32_t prev = 0, next = 0, tail = 0;
    bool compressed = false;   // the page shared a prefix: keep sharing the longest one
    std::vector<std::vector<std::uint8_t>> entries;   // whole bytes, in key order
};

IndexPageImage decodeIndexPage(const IndexPage& page);

// The longest prefix the entries may share: common to all of them and stopping before each entry's
// row number (and child page), so every entry after the first keeps at least one byte of its own.
std::size_t sharedPrefixLength(const std::vector<std::vector<std::uint8_t>>& entries, bool leaf);

// Writes the image into page (pageSize bytes). Shares a prefix when the page did, or when the
// entries would not fit otherwise. Throws CorruptError when they do not fit even so.
void encodeIndexPage(const IndexPageImage& image, const FormatTraits& traits, std::span<std::uint8_t> page);

} // namespace vz::engine
