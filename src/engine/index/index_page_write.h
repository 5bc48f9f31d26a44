#pragma once
// Rewriting an index page from whole entries. Invariant: the bytes written read back (through
// parseIndexPage) as exactly the entries and pointers given, with the entry bitmap, the shared
// prefix length and the free-space field computed from them; header bytes this code does not own
// (the owning table's page, the format's unknown bytes) are left as they were.
#include <cstdint>
#include <span>
#include <vector>

#include "engine/format/format.h"
#include "engine/index/index_page.h"

namespace vz::engine {

// An index page decoded into whole entries, for changing and writing back. The entries lie back
// to back in one buffer, so decoding a page costs two allocations, not one per entry.
struct IndexPageImage {
    std::uint32_t number = 0;
    bool leaf = true;
    std::uint32_t prev = 0, next = 0, tail = 0;
    // The prefix the page's entries shared as it was read. Access does not lengthen a page's prefix
    // as entries leave, so a rewrite keeps it while every entry still has it.
    std::size_t sharedPrefix = 0;

    std::size_t count() const { return ends_.size(); }
    bool empty() const { return ends_.empty(); }
    std::span<const std::uint8_t> entry(std::size_t i) const {
        std::size_t b = i == 0 ? 0 : ends_[i - 1];
        return {bytes_.data() + b, ends_[i] - b};
    }
    std::span<const std::uint8_t> back() const { return entry(count() - 1); }
    std::size_t totalSize() const { return bytes_.size(); }

    void push_back(std::span<const std::uint8_t> e);
    void pop_back();
    void insert(std::size_t i, std::span<const std::uint8_t> e);  // before entry i (i == count(): at the end)
    void erase(std::size_t i);
    void replace(std::size_t i, std::span<const std::uint8_t> e);
    void clear() {
        bytes_.clear();
        ends_.clear();
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::size_t> ends_;
};

IndexPageImage decodeIndexPage(const IndexPage& page);

// The longest prefix the entries may share: common to all of them, no longer than `limit` (what the
// page's length field holds) and stopping before each entry's row number (and child page), so every
// entry after the first keeps at least one byte of its own.
std::size_t sharedPrefixLength(const IndexPageImage& image, std::size_t limit);

// Whether encodeIndexPage can write the image on one page.
bool indexPageFits(const IndexPageImage& image, const FormatTraits& traits);

// Writes the image into page (pageSize bytes). Shares a prefix when the page did (the same one while
// every entry still has it, else the longest) or when the entries would not fit otherwise (the
// longest). Throws CorruptError when they do not fit even so.
void encodeIndexPage(const IndexPageImage& image, const FormatTraits& traits, std::span<std::uint8_t> page);

// Writes the image as a new page of the index whose table definition is on page `owner`: the header
// bytes encodeIndexPage leaves alone are as on a new page of Access's, the height above the leaves
// as given.
void encodeNewIndexPage(const IndexPageImage& image, const FormatTraits& traits, std::uint32_t owner,
                        std::uint8_t height, std::span<std::uint8_t> page);

// Removes entry i of a page in place, keeping its shared prefix (still common to the entries left):
// the stored bytes after it move up, the bitmap and free space follow. `parsed` describes `page` as
// it is now. This is the common case of a delete, so it allocates nothing. When `after` is given,
// it is set to what parsing the page would now give (its bytes are `page`, its pin empty).
void removeIndexEntryInPlace(std::span<std::uint8_t> page, const IndexPage& parsed, std::size_t i,
                             const FormatTraits& traits, IndexPage* after = nullptr);

}  // namespace vz::engine
