#pragma once
// One index page (type 0x03 intermediate, 0x04 leaf) read in place, without copying its entries.
// Invariant: a parsed IndexPage only describes entries that lie wholly inside the page, each long
// enough to hold its row pointer (and child page on intermediate pages), with a shared prefix no
// longer than the first entry; any other page raises CorruptError while parsing.
//
// Layout (offsets differ by format, see FormatTraits): a header with the owning table's definition
// page, the previous and next page of the same level and the tail page (an intermediate page's last
// child, which has no entry of its own); the length of the prefix that every entry after the first
// shares with the first (two bytes, one on Jet 3 pages); the page's height above the leaves; a
// bitmap with one bit per byte of the entry area that marks where each entry ends; then the
// entries. An entry is the key bytes, the row's 3-byte page and 1-byte row
// number (big-endian), and on intermediate pages the 4-byte child page (big-endian).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/format/format.h"
#include "engine/format/schema.h"
#include "engine/pager/page_ref.h"

namespace vz::engine {

class Pager;

inline constexpr std::uint8_t kIndexNodePageType = 0x03;
inline constexpr std::uint8_t kIndexLeafPageType = 0x04;

// Bytes after the key: row pointer, plus the child page on intermediate pages.
inline constexpr std::size_t kLeafEntryTrailer = 4;
inline constexpr std::size_t kNodeEntryTrailer = 8;

// An entry's whole bytes, seen as the shared prefix followed by the stored rest (the first entry of
// a page is stored whole, so its prefix part is empty).
struct IndexEntryRef {
    ByteView prefix;
    ByteView rest;

    std::size_t size() const { return prefix.size() + rest.size(); }
    std::uint8_t at(std::size_t i) const { return i < prefix.size() ? prefix.data()[i] : rest.u8(i - prefix.size()); }
    // Lexicographic comparison of the first n bytes (n <= size of both).
    int compareFirst(const IndexEntryRef& other, std::size_t n) const;
    // Compares the entry's first key.size() bytes with key (the entry must be at least that long).
    int compareWithKey(std::span<const std::uint8_t> key) const;
    bool startsWith(std::span<const std::uint8_t> key) const {
        return size() >= key.size() && compareWithKey(key) == 0;
    }
    void appendTo(std::vector<std::uint8_t>& out) const;
    // Reads the big-endian 3-byte page and 1-byte row at offset off.
    RowId rowIdAt(std::size_t off) const;
    std::uint32_t u32BigEndianAt(std::size_t off) const;
};

// Throws CorruptError: "Corrupt database: index page <page> <what>."
[[noreturn]] void corruptIndexPage(std::uint32_t page, const std::string& what);

struct IndexPage {
    std::uint32_t number = 0;
    bool leaf = true;
    std::uint32_t ownerTdef = 0;  // the table definition page this index belongs to
    std::uint32_t prev = 0;       // previous page of the same level, 0 = none
    std::uint32_t next = 0;       // next page of the same level, 0 = none
    std::uint32_t tail = 0;       // intermediate pages: last child, not named by any entry
    std::uint16_t prefixLength = 0;
    std::uint8_t level = 0;       // height above the leaves, as stored
    std::uint16_t freeSpace = 0;  // as stored
    std::size_t usedBytes = 0;    // header, bitmap and entries: pageSize - usedBytes is free
    ByteView bytes;               // the whole page
    PageRef pin;                  // keeps `bytes` in memory when the page came from the pager

    struct Span {
        std::uint16_t offset;
        std::uint16_t length;
    };
    std::vector<Span> spans;  // where each entry's stored bytes lie in the page

    std::size_t entryCount() const { return spans.size(); }
    bool empty() const { return spans.empty(); }
    std::size_t trailerSize() const { return leaf ? kLeafEntryTrailer : kNodeEntryTrailer; }
    IndexEntryRef entry(std::size_t i) const;
    // Key and row pointer only: what an intermediate entry repeats of its child's last entry.
    std::size_t keySize(std::size_t i) const { return entry(i).size() - trailerSize(); }
    RowId rowId(std::size_t i) const;
    std::uint32_t child(std::size_t i) const;  // intermediate pages only
};

// Parses page `number` into out. The span vector is reused, so walking many pages allocates only
// while it grows. Throws CorruptError for anything that is not a sound index page.
void parseIndexPage(const Pager& pager, const FormatTraits& traits, std::uint32_t number, IndexPage& out);
void parseIndexPage(ByteView page, const FormatTraits& traits, std::uint32_t number, IndexPage& out);

// Tells the parsing above that `parsed` is what its bytes (a page just written in place) parse to,
// so the next parse of those bytes need not walk them.
void rememberParsedIndexPage(const FormatTraits& traits, const IndexPage& parsed);

// Orders two whole leaf entries (each at least a row pointer long) as readers do: by key bytes, a
// key that begins another first, then by row pointer.
int compareLeafEntries(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

// Whether the page bytes carry an index page type at all (for owners that check page kinds).
bool isIndexPageType(std::uint8_t type);

// The shared prefix's length field: its largest value, and writing it.
std::size_t maxSharedPrefix(const FormatTraits& traits);
void putPrefixLength(std::uint8_t* page, const FormatTraits& traits, std::size_t length);

}  // namespace vz::engine
