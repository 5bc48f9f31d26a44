/*
 * Resolves the reference that a memo or OLE column keeps in its row. longValueView returns inline
 * bytes as a view into the field, and otherwise has readOutOfRow copy them from other pages into
 * the caller's scratch. readLongValue wraps this to return an owned string. References and chains
 * that contradict themselves end in CorruptError.
 */
#include "engine/value/long_value.h"

#include <unordered_set>

#include "engine/format/data_page.h"
#include "engine/pager/pager.h"

namespace vz::engine {

namespace {

// Bytes 0-2 hold the length, byte 3 the kind, byte 4 the row and bytes 5-7 the page. Inline data
// starts at byte 12.
constexpr std::size_t kReferenceSize = 12;
constexpr std::uint8_t kInline = 0x80;
constexpr std::uint8_t kSingleRow = 0x40;
constexpr std::uint8_t kChain = 0x00;

[[noreturn]] void corrupt(const char* what) {
    throw CorruptError(std::string("Corrupt database: a memo or OLE value ") + what + ".");
}

// The row's bytes, in the page that `page` then holds.
ByteView longValueRow(const Pager& pager, const FormatTraits& t, std::uint32_t pageNo, std::uint8_t row,
                      PageRef& page) {
    // The returned view lies in this page, so the caller must keep the PageRef for as long as it
    // uses the view.
    page = pager.page(pageNo);
    if (page.u8(0) != kDataPageType) corrupt("points at a page that holds no values");
    RowSlot s = rowSlot(page, t, row);
    return page.sub(s.start, s.end - s.start);
}

// Reads a value stored outside the row into out.
void readOutOfRow(const Pager& pager, const FormatTraits& t, ByteView field, std::string& out) {
    const std::uint32_t length = field.u24(0);
    const std::uint8_t kind = field.u8(3);
    out.clear();
    std::uint8_t row = field.u8(4);
    std::uint32_t page = field.u24(5);
    PageRef held;
    if (kind == kSingleRow) {
        ByteView r = longValueRow(pager, t, page, row, held);
        // A row longer than the stated length is accepted, and the surplus is ignored.
        if (r.size() < length) corrupt("is longer than its row");
        out.assign(reinterpret_cast<const char*>(r.data()), length);
        return;
    }
    if (kind != kChain) corrupt("has a reference of unknown kind");
    // A chain can hold no more than its pages do, so a length past the file is a lie.
    if (length > std::uint64_t(pager.pageCount()) * pager.pageSize()) corrupt("is longer than the file");
    out.reserve(length);
    // Links already visited, keyed by page and row: page 5, row 3 gives 5 * 256 + 3 = 1283.
    // Without it, a loop of links with no payload would never end.
    std::unordered_set<std::uint64_t> seen;
    while (out.size() < length) {
        if (page == 0) corrupt("chain ends early");
        if (!seen.insert((std::uint64_t(page) << 8) | row).second) corrupt("chain loops");
        ByteView r = longValueRow(pager, t, page, row, held);
        // Each link starts with the next row (1 byte) and next page (3 bytes), then its payload.
        if (r.size() < 4) corrupt("chain has a short link");
        std::uint8_t nextRow = r.u8(0);
        std::uint32_t nextPage = r.u24(1);
        std::size_t chunk = r.size() - 4;
        std::size_t want = length - out.size();
        // The last link may hold more than is still needed: for a length of 5000 and payloads of
        // 4000 and 1500, the second gives 1000.
        if (chunk > want) chunk = want;
        out.append(reinterpret_cast<const char*>(r.data()) + 4, chunk);
        row = nextRow;
        page = nextPage;
    }
}

}  // namespace

ByteView longValueView(const Pager& pager, const FormatTraits& t, ByteView field, std::string& scratch) {
    if (field.size() < kReferenceSize) corrupt("has a short reference");
    if (field.u8(3) == kInline) {
        const std::uint32_t length = field.u24(0);
        // The size check above keeps this subtraction from wrapping. A 20-byte field can hold at
        // most 8 inline bytes.
        if (length > field.size() - kReferenceSize) corrupt("is longer than its row");
        return field.sub(kReferenceSize, length);
    }
    readOutOfRow(pager, t, field, scratch);
    return ByteView(reinterpret_cast<const std::uint8_t*>(scratch.data()), scratch.size());
}

std::string readLongValue(const Pager& pager, const FormatTraits& t, ByteView field) {
    std::string out;
    ByteView v = longValueView(pager, t, field, out);
    // Bytes read from pages are already in out. Only an inline value, which points into field,
    // still has to be copied.
    if (v.data() != reinterpret_cast<const std::uint8_t*>(out.data()))
        out.assign(reinterpret_cast<const char*>(v.data()), v.size());
    return out;
}

}  // namespace vz::engine
