#include "engine/index/index_page_write.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

namespace vz::engine {

void IndexPageImage::push_back(std::span<const std::uint8_t> e) {
    bytes_.insert(bytes_.end(), e.begin(), e.end());
    ends_.push_back(bytes_.size());
}

void IndexPageImage::pop_back() {
    ends_.pop_back();
    bytes_.resize(ends_.empty() ? 0 : ends_.back());
}

void IndexPageImage::insert(std::size_t i, std::span<const std::uint8_t> e) {
    const std::size_t b = i == 0 ? 0 : ends_[i - 1];
    std::vector<std::uint8_t> copy(e.begin(), e.end());  // e may point into this image
    bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(b), copy.begin(), copy.end());
    ends_.insert(ends_.begin() + static_cast<std::ptrdiff_t>(i), b);
    for (std::size_t k = i; k < ends_.size(); ++k) ends_[k] += copy.size();
}

void IndexPageImage::erase(std::size_t i) {
    const std::size_t b = i == 0 ? 0 : ends_[i - 1], len = ends_[i] - b;
    bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(b),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(b + len));
    ends_.erase(ends_.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t k = i; k < ends_.size(); ++k) ends_[k] -= len;
}

void IndexPageImage::replace(std::size_t i, std::span<const std::uint8_t> e) {
    const std::size_t b = i == 0 ? 0 : ends_[i - 1], len = ends_[i] - b;
    std::vector<std::uint8_t> copy(e.begin(), e.end());  // e may point into this image
    bytes_.erase(bytes_.begin() + static_cast<std::ptrdiff_t>(b),
                 bytes_.begin() + static_cast<std::ptrdiff_t>(b + len));
    bytes_.insert(bytes_.begin() + static_cast<std::ptrdiff_t>(b), copy.begin(), copy.end());
    for (std::size_t k = i; k < ends_.size(); ++k) ends_[k] = ends_[k] - len + copy.size();
}

IndexPageImage decodeIndexPage(const IndexPage& page) {
    IndexPageImage img;
    img.number = page.number;
    img.leaf = page.leaf;
    img.prev = page.prev;
    img.next = page.next;
    img.tail = page.tail;
    img.sharedPrefix = page.prefixLength;
    if (page.empty()) return img;
    const std::span<const std::uint8_t> prefix = page.entry(0).rest.span().first(page.prefixLength);
    std::vector<std::uint8_t> whole;
    whole.reserve(256);
    for (std::size_t i = 0; i < page.entryCount(); ++i) {
        ByteView rest = page.entry(i).rest;
        if (i == 0 || prefix.empty()) {
            img.push_back(rest.span());
        } else {
            whole.assign(prefix.begin(), prefix.end());
            whole.insert(whole.end(), rest.data(), rest.data() + rest.size());
            img.push_back(whole);
        }
    }
    return img;
}

std::size_t sharedPrefixLength(const IndexPageImage& img, std::size_t limit) {
    if (img.count() < 2) return 0;
    // The prefix may reach into the row's page number but never its row number or a child page.
    const std::size_t keep = img.leaf ? 1 : 5;
    const std::span<const std::uint8_t> first = img.entry(0);
    std::size_t n = std::min(limit, first.size() > keep ? first.size() - keep : 0);
    for (std::size_t i = 1; i < img.count() && n > 0; ++i) {
        const std::span<const std::uint8_t> e = img.entry(i);
        const std::size_t within = std::min(n, e.size() > keep ? e.size() - keep : 0);
        std::size_t k = 0;
        while (k < within && e[k] == first[k]) ++k;
        n = k;
    }
    return n;
}

namespace {

struct Layout {
    std::size_t prefix = 0, stored = 0;
    bool fits = false;
};

// The prefix the page is written with and what its entries then take: the prefix it had while
// every entry still has it and they fit with it, else the longest, and none at all when the page
// had none and the entries fit whole.
Layout layoutOf(const IndexPageImage& img, const FormatTraits& t) {
    const std::size_t area = t.pageSize - (t.indexEntryMaskOffset + t.indexEntryMaskLength);
    const std::size_t whole = img.totalSize();
    Layout l;
    if (img.sharedPrefix > 0 || whole > area) {
        const std::size_t longest = sharedPrefixLength(img, maxSharedPrefix(t));
        const auto storedWith = [&](std::size_t pre) { return whole - pre * (img.count() - 1); };
        l.prefix = img.sharedPrefix <= longest && storedWith(img.sharedPrefix) <= area ? img.sharedPrefix : longest;
    }
    l.stored = img.empty() ? 0 : whole - l.prefix * (img.count() - 1);
    l.fits = l.stored <= area && l.stored / 8 < t.indexEntryMaskLength;
    return l;
}

}  // namespace

bool indexPageFits(const IndexPageImage& img, const FormatTraits& t) { return layoutOf(img, t).fits; }

void encodeIndexPage(const IndexPageImage& img, const FormatTraits& t, std::span<std::uint8_t> page) {
    const std::size_t entryStart = t.indexEntryMaskOffset + t.indexEntryMaskLength;
    if (page.size() != t.pageSize || page.size() < entryStart)
        throw CorruptError("Corrupt database: index page " + std::to_string(img.number) + " has the wrong size.");
    const std::size_t area = page.size() - entryStart;
    const Layout layout = layoutOf(img, t);
    if (!layout.fits)
        throw CorruptError("Corrupt database: the entries of index page " + std::to_string(img.number) +
                           " do not fit on it.");
    const std::size_t prefix = layout.prefix;

    std::uint8_t* p = page.data();
    p[0] = img.leaf ? kIndexLeafPageType : kIndexNodePageType;
    putU32(p + t.indexPrevPageOffset, img.prev);
    putU32(p + t.indexNextPageOffset, img.next);
    putU32(p + t.indexTailPageOffset, img.tail);
    putPrefixLength(p, t, prefix);
    // The height byte belongs to the tree's shape, which a rewrite keeps: an intermediate page
    // stays as high as it was, and a page written as a leaf is at height 0.
    if (img.leaf) p[t.indexLevelOffset] = 0;

    std::uint8_t* mask = p + t.indexEntryMaskOffset;
    std::memset(mask, 0, t.indexEntryMaskLength);
    std::uint8_t* out = p + entryStart;
    std::size_t end = 0;
    for (std::size_t i = 0; i < img.count(); ++i) {
        const std::span<const std::uint8_t> e = img.entry(i);
        std::size_t skip = i == 0 ? 0 : prefix;
        std::memcpy(out + end, e.data() + skip, e.size() - skip);
        end += e.size() - skip;
        mask[end / 8] = static_cast<std::uint8_t>(mask[end / 8] | (1u << (end % 8)));
    }
    std::memset(out + end, 0, area - end);
    putU16(p + 2, static_cast<std::uint16_t>(area - end));
}

namespace {

// Bit k of byte j of the bitmap is position 8j + k.
std::uint64_t bitsFrom(const std::uint8_t* bits, std::size_t position) {
    std::uint64_t low;
    std::memcpy(&low, bits + position / 8, 8);
    const unsigned r = position % 8;
    return r == 0 ? low : (low >> r) | (std::uint64_t(bits[position / 8 + 8]) << (64 - r));
}

// In a bitmap of `bytes` bytes: clears the mark at position `gone`, then moves every mark past
// position `keep` down by `shift` positions (marks up to `keep` stay where they are).
void shiftEndMarksDown(std::uint8_t* mask, std::size_t bytes, std::size_t keep, std::size_t gone, std::size_t shift) {
    constexpr std::size_t kMaxBytes = 4096 / 8;
    std::array<std::uint8_t, kMaxBytes + 16> old{};  // zeros past the end: marks shifted in from there
    std::array<std::uint8_t, kMaxBytes + 8> now{};
    if (bytes > kMaxBytes) throw CorruptError("Corrupt database: an index page's entry bitmap is too long.");
    std::memcpy(old.data(), mask, bytes);
    if (gone < bytes * 8) old[gone / 8] = std::uint8_t(old[gone / 8] & ~(1u << (gone % 8)));
    for (std::size_t word = 0; word * 64 < bytes * 8; ++word) {
        const std::size_t first = word * 64;
        std::uint64_t stays;
        std::memcpy(&stays, old.data() + word * 8, 8);
        const std::uint64_t moved = first + shift < bytes * 8 ? bitsFrom(old.data(), first + shift) : 0;
        std::uint64_t value;
        if (first > keep)
            value = moved;
        else if (keep - first >= 63)
            value = stays;
        else {
            const std::uint64_t low = (std::uint64_t(2) << (keep - first)) - 1;  // positions first..keep
            value = (stays & low) | (moved & ~low);
        }
        std::memcpy(now.data() + word * 8, &value, 8);
    }
    std::memcpy(mask, now.data(), bytes);
}

}  // namespace

void encodeNewIndexPage(const IndexPageImage& image, const FormatTraits& traits, std::uint32_t owner,
                        std::uint8_t height, std::span<std::uint8_t> page) {
    std::fill(page.begin(), page.end(), std::uint8_t(0));
    if (page.size() > 8) {
        page[1] = 1;
        putU32(page.data() + 4, owner);
    }
    encodeIndexPage(image, traits, page);
    page[traits.indexLevelOffset] = height;
}

void removeIndexEntryInPlace(std::span<std::uint8_t> page, const IndexPage& parsed, std::size_t i,
                             const FormatTraits& t, IndexPage* after) {
    const std::size_t n = parsed.entryCount();
    const std::size_t entryStart = t.indexEntryMaskOffset + t.indexEntryMaskLength;
    if (i >= n || page.size() != t.pageSize || parsed.usedBytes > page.size())
        throw CorruptError("Corrupt database: index page " + std::to_string(parsed.number) +
                           " changed while being read.");
    std::uint8_t* p = page.data();
    const std::size_t usedEnd = parsed.usedBytes;
    const std::size_t prefix = parsed.prefixLength;
    const IndexPage::Span removed = parsed.spans[i];
    // Removing the first entry of a page whose entries share a prefix: the next one becomes the
    // first and is stored whole.
    const bool nextBecomesWhole = i == 0 && n > 1 && prefix > 0;
    std::size_t shift;
    if (nextBecomesWhole) {
        // The shared prefix, then the next entry's rest.
        std::array<std::uint8_t, 4096> head{};
        if (prefix > head.size())
            throw CorruptError("Corrupt database: index page " + std::to_string(parsed.number) +
                               " shares too long a prefix.");
        std::memcpy(head.data(), p + removed.offset, prefix);
        shift = removed.length - prefix;
        const std::size_t from = removed.offset + removed.length;
        std::memmove(p + removed.offset + prefix, p + from, usedEnd - from);
        std::memcpy(p + removed.offset, head.data(), prefix);
    } else {
        shift = removed.length;
        const std::size_t from = removed.offset + removed.length;
        std::memmove(p + removed.offset, p + from, usedEnd - from);
    }
    const std::size_t newUsed = usedEnd - shift;
    std::memset(p + newUsed, 0, usedEnd - newUsed);

    // The bitmap marks where each entry ends: the removed entry's mark goes, and the marks after it
    // move down by `shift`, all at once.
    const std::size_t before = removed.offset - entryStart;  // where the removed entry began
    const std::size_t end = usedEnd - entryStart - shift;    // where the last entry now ends
    shiftEndMarksDown(p + t.indexEntryMaskOffset, t.indexEntryMaskLength, before, before + removed.length, shift);
    if (n - 1 <= 1) putPrefixLength(p, t, 0);  // a lone entry shares with no one
    putU16(p + 2, static_cast<std::uint16_t>(t.pageSize - (entryStart + end)));
    if (after == nullptr) return;

    // The same change, told to the parse: the entries after the removed one moved up by `shift`;
    // a removed first entry makes the next one whole.
    if (after != &parsed) *after = parsed;
    after->pin = {};
    after->bytes = ByteView(page.data(), page.size());
    std::vector<IndexPage::Span>& spans = after->spans;
    if (nextBecomesWhole) spans[1] = {removed.offset, static_cast<std::uint16_t>(spans[1].length + prefix)};
    spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i));
    for (std::size_t k = nextBecomesWhole ? 1 : i; k < spans.size(); ++k)
        spans[k].offset = static_cast<std::uint16_t>(spans[k].offset - shift);
    after->usedBytes = newUsed;
    after->freeSpace = static_cast<std::uint16_t>(t.pageSize - (entryStart + end));
    if (n - 1 <= 1) after->prefixLength = 0;
}

}  // namespace vz::engine
