/*
 * Turns a parsed index page into whole entries that can be edited freely, and lays such entries
 * out again as page bytes. Decoding undoes the shared prefix; encoding computes a new one from the
 * entries as they now stand, then writes header, bitmap and entries. Entries must already be in
 * key order, as nothing here sorts them.
 */
#include "index_page_write.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace vz::engine {

IndexPageImage decodeIndexPage(const IndexPage& page) {
    IndexPageImage img;
    img.number = page.number;
    img.leaf = page.leaf;
    img.prev = page.prev;
    img.next = page.next;
    img.tail = page.tail;
    // Only the fact of sharing is kept: edits to the entries can change the prefix length.
    img.compressed = page.prefixLength > 0;
    img.entries.resize(page.entryCount());
    for (std::size_t i = 0; i < page.entryCount(); ++i) page.entry(i).appendTo(img.entries[i]);
    return img;
}

std::size_t sharedPrefixLength(const std::vector<std::vector<std::uint8_t>>& entries, bool leaf) {
    if (entries.size() < 2) return 0;
    // The prefix may reach into the row's page number but never its row number or a child page.
    const std::size_t keep = leaf ? 1 : 5;
    const std::vector<std::uint8_t>& first = entries.front();
    std::size_t n = first.size() > keep ? first.size() - keep : 0;
    for (std::size_t i = 1; i < entries.size() && n > 0; ++i) {
        const std::vector<std::uint8_t>& e = entries[i];
        std::size_t limit = std::min(n, e.size() > keep ? e.size() - keep : 0);
        std::size_t k = 0;
        while (k < limit && e[k] == first[k]) ++k;
        // Comparing with the first entry is enough, since n only shrinks: what remains is common
        // to all entries so far.
        n = k;
    }
    return n;
}

void encodeIndexPage(const IndexPageImage& img, const FormatTraits& t, std::span<std::uint8_t> page) {
    const std::size_t entryStart = t.indexEntryMaskOffset + t.indexEntryMaskLength;
    if (page.size() != t.pageSize || page.size() < entryStart)
        throw CorruptError("Corrupt database: index page " + std::to_string(img.number) + " has the wrong size.");
    const std::size_t area = page.size() - entryStart;

    std::size_t whole = 0;
    for (const auto& e : img.entries) whole += e.size();
    std::size_t prefix = 0;
    if (img.compressed || whole > area) prefix = sharedPrefixLength(img.entries, img.leaf);
    // The first entry is stored whole and the others drop the prefix: three 10-byte entries
    // sharing 6 take 30 - 12 = 18 bytes.
    const std::size_t stored = img.entries.empty() ? 0 : whole - prefix * (img.entries.size() - 1);
    // The last end bit has index stored, so its byte must lie inside the bitmap too. Throwing here
    // leaves the page untouched.
    if (stored > area || stored / 8 >= t.indexEntryMaskLength)
        throw CorruptError("Corrupt database: the entries of index page " + std::to_string(img.number) +
                           " do not fit on it.");

    std::uint8_t* p = page.data();
    p[0] = img.leaf ? kIndexLeafPageType : kIndexNodePageType;
    putU32(p + t.indexPrevPageOffset, img.prev);
    putU32(p + t.indexNextPageOffset, img.next);
    putU32(p + t.indexTailPageOffset, img.tail);
    putU16(p + t.indexPrefixLengthOffset, static_cast<std::uint16_t>(prefix));
    // Access sets the byte between the prefix length and the bitmap on intermediate pages only.
    for (std::size_t i = t.indexPrefixLengthOffset + 2; i < t.indexEntryMaskOffset; ++i)
        if (img.leaf) p[i] = 0;

    std::uint8_t* mask = p + t.indexEntryMaskOffset;
    std::memset(mask, 0, t.indexEntryMaskLength);
    std::uint8_t* out = p + entryStart;
    std::size_t end = 0;
    for (std::size_t i = 0; i < img.entries.size(); ++i) {
        const auto& e = img.entries[i];
        std::size_t skip = i == 0 ? 0 : prefix;
        std::memcpy(out + end, e.data() + skip, e.size() - skip);
        end += e.size() - skip;
        // Each bit marks where an entry ends, counted from the entry area: stored lengths 10 and 8
        // set bits 10 and 18, in mask bytes 1 and 2.
        mask[end / 8] = static_cast<std::uint8_t>(mask[end / 8] | (1u << (end % 8)));
    }
    // Clears what longer, earlier contents may have left behind the last entry.
    std::memset(out + end, 0, area - end);
    putU16(p + 2, static_cast<std::uint16_t>(area - end));
}

} // namespace vz::engine
