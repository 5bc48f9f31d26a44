/*
 * Turns the raw bytes of an index page into a list of spans, and rebuilds logical entries from
 * them on demand. A parse through the pager first looks in a small per-thread memo and walks the
 * entry bitmap only when the page's bytes differ from the remembered ones. The bitmap walk checks
 * each entry's bounds, and the accessors rely on those checks. An entry joins the first entry's
 * leading bytes with its own stored rest, so entry views are usable only while the page bytes stay
 * in memory.
 */
#include "engine/index/index_page.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string>

#include "engine/pager/pager.h"

namespace vz::engine {

void corruptIndexPage(std::uint32_t page, const std::string& what) {
    throw CorruptError("Corrupt database: index page " + std::to_string(page) + " " + what + ".");
}

namespace {

// The zero case is answered first because an empty span may have a null data pointer, which memcmp
// must not be given even for no bytes.
int compareBytes(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    return n == 0 ? 0 : std::memcmp(a, b, n);
}

}  // namespace

// Both sizes must be at least the trailer's, or the unsigned subtractions wrap.
int compareLeafEntries(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    const std::size_t ka = a.size() - kLeafEntryTrailer, kb = b.size() - kLeafEntryTrailer;
    if (const int c = compareBytes(a.data(), b.data(), std::min(ka, kb)); c != 0) return c;
    if (ka != kb) return ka < kb ? -1 : 1;
    // The row pointer is stored big-endian, so byte order is also numeric order: page first, then
    // row.
    return std::memcmp(a.data() + ka, b.data() + kb, kLeafEntryTrailer);
}

bool isIndexPageType(std::uint8_t type) { return type == kIndexNodePageType || type == kIndexLeafPageType; }

std::size_t maxSharedPrefix(const FormatTraits& t) { return t.indexPrefixLengthSize == 1 ? 0xFF : 0xFFFF; }

// The length is cut to the field's width without a check, so callers must keep it within
// maxSharedPrefix.
void putPrefixLength(std::uint8_t* page, const FormatTraits& t, std::size_t length) {
    if (t.indexPrefixLengthSize == 1)
        page[t.indexPrefixLengthOffset] = static_cast<std::uint8_t>(length);
    else
        putU16(page + t.indexPrefixLengthOffset, static_cast<std::uint16_t>(length));
}

// Goes byte by byte through at(), since the two entries may split into prefix and rest at
// different places.
int IndexEntryRef::compareFirst(const IndexEntryRef& other, std::size_t n) const {
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t a = at(i), b = other.at(i);
        if (a != b) return a < b ? -1 : 1;
    }
    return 0;
}

// With a 3-byte prefix and a 5-byte key, three bytes are compared in the prefix and two in the
// rest. An entry that runs out while still equal sorts before the key.
int IndexEntryRef::compareWithKey(std::span<const std::uint8_t> key) const {
    std::size_t n = key.size();
    std::size_t fromPrefix = std::min(n, prefix.size());
    if (int c = compareBytes(prefix.data(), key.data(), fromPrefix)) return c;
    std::size_t fromRest = std::min(n - fromPrefix, rest.size());
    if (int c = compareBytes(rest.data(), key.data() + fromPrefix, fromRest)) return c;
    return size() < n ? -1 : 0;
}

void IndexEntryRef::appendTo(std::vector<std::uint8_t>& out) const {
    out.insert(out.end(), prefix.data(), prefix.data() + prefix.size());
    out.insert(out.end(), rest.data(), rest.data() + rest.size());
}

// Bytes 01 02 03 04 give page 0x010203, row 4.
RowId IndexEntryRef::rowIdAt(std::size_t off) const {
    RowId r;
    r.page = (std::uint32_t(at(off)) << 16) | (std::uint32_t(at(off + 1)) << 8) | at(off + 2);
    r.row = at(off + 3);
    return r;
}

std::uint32_t IndexEntryRef::u32BigEndianAt(std::size_t off) const {
    return (std::uint32_t(at(off)) << 24) | (std::uint32_t(at(off + 1)) << 16) | (std::uint32_t(at(off + 2)) << 8) |
           at(off + 3);
}

IndexEntryRef IndexPage::entry(std::size_t i) const {
    const Span& s = spans.at(i);
    IndexEntryRef e;
    // The prefix is not stored separately: it is read from the start of the first entry, which
    // therefore gets none itself.
    if (i > 0 && prefixLength > 0) e.prefix = bytes.sub(spans[0].offset, prefixLength);
    e.rest = bytes.sub(s.offset, s.length);
    return e;
}

// Counted back from the entry's end, because key lengths vary: 4 bytes on a leaf, 8 where a child
// page follows.
RowId IndexPage::rowId(std::size_t i) const {
    IndexEntryRef e = entry(i);
    return e.rowIdAt(e.size() - trailerSize());
}

std::uint32_t IndexPage::child(std::size_t i) const {
    IndexEntryRef e = entry(i);
    return e.u32BigEndianAt(e.size() - 4);
}

namespace {

// Pages parsed lately, each with the bytes it was parsed from. A deletion descends the same few
// pages (the root, the intermediate pages, the leaf it has just changed) for every row and every
// index, and parsing walks a page's whole entry bitmap; comparing the bytes costs a fraction of
// that. A page whose bytes are the same parses the same, whichever file or statement it is from.
struct ParsedPage {
    Format format = Format::Jet4;
    std::vector<std::uint8_t> bytes;  // empty: nothing remembered here
    IndexPage parsed;                 // without bytes or pin
};
constexpr std::size_t kRemembered = 32;
// One slot per remainder, so pages 5 and 37 displace each other. Being per thread, the slots need
// no lock.
thread_local std::array<ParsedPage, kRemembered> recentlyParsed;

}  // namespace

void parseIndexPage(const Pager& pager, const FormatTraits& traits, std::uint32_t number, IndexPage& out) {
    out.pin = pager.page(number);
    const ByteView page = out.pin.bytes();
    ParsedPage& memo = recentlyParsed[number % kRemembered];
    // The number and format are compared too, since the result carries the number and the format
    // decides the field offsets.
    if (memo.parsed.number == number && memo.format == traits.format && memo.bytes.size() == page.size() &&
        std::memcmp(memo.bytes.data(), page.data(), page.size()) == 0) {
        // The remembered parse has an empty pin, so copying it over out would drop the one that
        // keeps these bytes in memory.
        PageRef pin = std::move(out.pin);
        out = memo.parsed;
        out.bytes = page;
        out.pin = std::move(pin);
        return;
    }
    // If parsing throws, the slot is left holding nothing.
    memo.bytes.clear();
    parseIndexPage(page, traits, number, out);
    rememberParsedIndexPage(traits, out);
}

void rememberParsedIndexPage(const FormatTraits& traits, const IndexPage& parsed) {
    ParsedPage& memo = recentlyParsed[parsed.number % kRemembered];
    memo.format = traits.format;
    memo.parsed = parsed;
    // The view and pin are dropped so that the memo holds no page in memory; it compares against
    // its own copy of the bytes.
    memo.parsed.bytes = {};
    memo.parsed.pin = {};
    memo.bytes.assign(parsed.bytes.data(), parsed.bytes.data() + parsed.bytes.size());
}

// Leaves out.pin alone. When it throws, out may be partly filled and must not be used.
void parseIndexPage(ByteView page, const FormatTraits& t, std::uint32_t number, IndexPage& out) {
    const std::size_t entryStart = t.indexEntryMaskOffset + t.indexEntryMaskLength;
    if (page.size() < entryStart) corruptIndexPage(number, "is shorter than its header");
    std::uint8_t type = page.u8(0);
    if (!isIndexPageType(type)) corruptIndexPage(number, "is not an index page (type " + std::to_string(type) + ")");

    out.number = number;
    out.leaf = type == kIndexLeafPageType;
    out.bytes = page;
    out.freeSpace = page.u16(2);
    out.ownerTdef = page.u32(4);
    out.prev = page.u32(t.indexPrevPageOffset);
    out.next = page.u32(t.indexNextPageOffset);
    out.tail = page.u32(t.indexTailPageOffset);
    out.prefixLength =
        t.indexPrefixLengthSize == 1 ? page.u8(t.indexPrefixLengthOffset) : page.u16(t.indexPrefixLengthOffset);
    out.level = page.u8(t.indexLevelOffset);
    out.spans.clear();

    // Needs out.leaf set above: 5 bytes on a leaf, 9 on an intermediate page.
    const std::size_t minEntry = out.trailerSize() + 1;  // at least the key's flag byte
    const std::uint8_t* mask = page.sub(t.indexEntryMaskOffset, t.indexEntryMaskLength).data();
    const std::size_t areaSize = page.size() - entryStart;
    if (out.spans.capacity() == 0) out.spans.reserve(t.indexEntryMaskLength * 8 / minEntry + 1);
    std::size_t lastEnd = 0;
    bool first = true;
    // The first entry is stored whole; each later one stores what follows the shared prefix, and
    // together they must still hold the flag byte and the trailer.
    const std::size_t pre = out.prefixLength;
    // On a leaf, a 3-byte prefix requires 2 stored bytes; a prefix of 5 or more still requires 1.
    const std::size_t minStored = minEntry > pre ? minEntry - pre : 1;
    // Ends must arrive in ascending order, as each entry starts where the last one ended: ends 10
    // and 17 give lengths 10 and 7. A mark at position 0 yields an empty first entry and is
    // rejected.
    auto take = [&](std::size_t end) {
        if (end > areaSize) corruptIndexPage(number, "has an entry that ends outside the page");
        const std::size_t stored = end - lastEnd;
        if (first) {
            if (stored < minEntry) corruptIndexPage(number, "has an entry too short for its row pointer");
            if (pre > stored) corruptIndexPage(number, "shares a prefix longer than its first entry");
            first = false;
        } else if (stored < minStored) {
            corruptIndexPage(number, "has an entry too short for its row pointer");
        }
        out.spans.push_back({static_cast<std::uint16_t>(entryStart + lastEnd), static_cast<std::uint16_t>(stored)});
        lastEnd = end;
    };
    // Eight bitmap bytes at a time: most of the bitmap is zero between entry ends.
    std::size_t i = 0;
    for (; i + 8 <= t.indexEntryMaskLength; i += 8) {
        std::uint64_t bits;
        std::memcpy(&bits, mask + i, 8);  // little-endian: bit k of byte j is bit 8j+k
        while (bits != 0) {
            take(i * 8 + static_cast<std::size_t>(std::countr_zero(bits)));
            // Clears the lowest set bit, so the next pass finds the next higher end.
            bits &= bits - 1;
        }
    }
    // Bytes left over when the bitmap's length is not a multiple of eight.
    for (; i < t.indexEntryMaskLength; ++i) {
        unsigned bits = mask[i];
        while (bits != 0) {
            take(i * 8 + static_cast<std::size_t>(std::countr_zero(bits)));
            bits &= bits - 1;
        }
    }
    out.usedBytes = entryStart + lastEnd;
}

}  // namespace vz::engine
