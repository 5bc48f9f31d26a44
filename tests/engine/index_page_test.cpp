// Index pages: reading the entry bitmap and shared prefix, refusing pages that contradict
// themselves, and writing pages back byte for byte as Access and other writers laid them out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/index/index_page.h"
#include "engine/index/index_page_write.h"
#include "engine/index/index_tree.h"
#include "index_test_support.h"

namespace vz::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds a page from whole entries by hand, the way the format describes it.
Bytes makePage(const FormatTraits& t, bool leaf, const std::vector<Bytes>& entries, std::size_t prefix) {
    Bytes page(t.pageSize, 0);
    page[0] = leaf ? kIndexLeafPageType : kIndexNodePageType;
    page[1] = 1;
    // The number of the owning table's page, which parsing gives back as ownerTdef.
    putU32(&page[4], 77);
    putPrefixLength(page.data(), t, prefix);
    if (!leaf) page[t.indexLevelOffset] = 1;
    // Entries begin right after the bitmap. end counts the bytes written so far, relative to that
    // start, and serves both as the write position and as the bit number in the bitmap.
    std::size_t start = t.indexEntryMaskOffset + t.indexEntryMaskLength, end = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The first entry is stored whole and supplies the prefix for the rest, which leave it
        // out. The caller must pass entries that really share that many bytes, as nothing here
        // compares them.
        std::size_t skip = i == 0 ? 0 : prefix;
        std::memcpy(&page[start + end], entries[i].data() + skip, entries[i].size() - skip);
        end += entries[i].size() - skip;
        // A set bit marks where an entry ends, counted from the start of the area. With 9-byte
        // entries and a prefix of 3 the ends are 9, 15 and 21, so bits 1 and 7 of the second
        // bitmap byte and bit 5 of the third are set.
        page[t.indexEntryMaskOffset + end / 8] |= static_cast<std::uint8_t>(1u << (end % 8));
    }
    putU16(&page[2], static_cast<std::uint16_t>(t.pageSize - start - end));
    return page;
}

// Puts the shared prefix back in front of the stored part, so entries can be compared whatever
// prefix their page uses.
Bytes wholeEntry(const IndexPage& p, std::size_t i) {
    Bytes out;
    p.entry(i).appendTo(out);
    return out;
}

TEST(IndexPage, ReadsEntriesPointersAndSharedPrefixInBothLayouts) {
    for (Format f : {Format::Jet3, Format::Jet4}) {
        SCOPED_TRACE(formatName(f));
        const FormatTraits t = FormatTraits::forFormat(f);
        // The last four bytes of a leaf entry are its row pointer, a big-endian page number in
        // three bytes and then the row: 00 01 05 03 is page 0x105, row 3. The entries have 7F 80
        // 00 in common, which allows the prefix of 3.
        const std::vector<Bytes> entries = {
            {0x7F, 0x80, 0x00, 0x00, 0x01, 0x00, 0x01, 0x05, 0x03},
            {0x7F, 0x80, 0x00, 0x00, 0x02, 0x00, 0x01, 0x05, 0x04},
            {0x7F, 0x80, 0x00, 0x01, 0x00, 0x00, 0x02, 0x00, 0x00},
        };
        Bytes raw = makePage(t, true, entries, 3);
        putU32(&raw[t.indexPrevPageOffset], 11);
        putU32(&raw[t.indexNextPageOffset], 12);
        IndexPage p;
        parseIndexPage(ByteView(raw.data(), raw.size()), t, 9, p);
        EXPECT_TRUE(p.leaf);
        EXPECT_EQ(p.prev, 11u);
        EXPECT_EQ(p.next, 12u);
        EXPECT_EQ(p.ownerTdef, 77u);
        EXPECT_EQ(p.prefixLength, 3);
        ASSERT_EQ(p.entryCount(), 3u);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(wholeEntry(p, i), entries[i]);
        EXPECT_EQ(p.rowId(0), (RowId{0x105, 3}));
        EXPECT_EQ(p.rowId(2), (RowId{0x200, 0}));
        EXPECT_EQ(p.freeSpace, t.pageSize - p.usedBytes);

        // An entry on an intermediate page has four more bytes after the row pointer, the child
        // page big-endian, here 00 00 01 02 for 0x102. The row pointer must be found in front of
        // them.
        const std::vector<Bytes> node = {
            {0x7F, 0x80, 0x00, 0x00, 0x02, 0x00, 0x01, 0x05, 0x04, 0x00, 0x00, 0x01, 0x02}};
        Bytes rawNode = makePage(t, false, node, 0);
        putU32(&rawNode[t.indexTailPageOffset], 300);
        // The same IndexPage is parsed into again, so nothing of the leaf, such as its prefix
        // length of 3, may survive.
        parseIndexPage(ByteView(rawNode.data(), rawNode.size()), t, 10, p);
        EXPECT_FALSE(p.leaf);
        EXPECT_EQ(p.tail, 300u);
        EXPECT_EQ(p.child(0), 0x102u);
        EXPECT_EQ(p.rowId(0), (RowId{0x105, 4}));
        // The height byte sits right after a Jet 3 page's one-byte prefix length: it is no part of it.
        EXPECT_EQ(p.prefixLength, 0);
        EXPECT_EQ(p.level, 1);
        Bytes rewritten = rawNode;
        encodeIndexPage(decodeIndexPage(p), t, rewritten);
        EXPECT_EQ(rewritten, rawNode);
    }
}

TEST(IndexPage, RefusesPagesThatContradictThemselves) {
    const FormatTraits t = FormatTraits::forFormat(Format::Jet4);
    const std::size_t maskEnd = t.indexEntryMaskOffset + t.indexEntryMaskLength;
    // Two entries of six bytes, the row pointer included, which end at bits 6 and 12 of the
    // bitmap. The spoiled cases are worked out from these numbers.
    const Bytes good = makePage(t, true, {{0x7F, 1, 0, 0, 5, 0}, {0x7F, 2, 0, 0, 5, 1}}, 0);
    struct Case {
        const char* what;
        void (*spoil)(Bytes&, const FormatTraits&);
    };
    // The added bit 3 ends an entry after three bytes, one fewer than a row pointer needs. A
    // prefix of 7 exceeds the six bytes of the first entry. As an intermediate page, each entry
    // would need at least eight bytes, four for the row pointer and four for the child.
    const Case cases[] = {
        {"not an index page", [](Bytes& p, const FormatTraits&) { p[0] = 0x01; }},
        {"entry ends past the page",
         [](Bytes& p, const FormatTraits& tr) { p[tr.indexEntryMaskOffset + tr.indexEntryMaskLength - 1] |= 0x80; }},
        {"entry too short for its row pointer",
         [](Bytes& p, const FormatTraits& tr) { p[tr.indexEntryMaskOffset] |= 0x08; }},
        {"prefix longer than the first entry",
         [](Bytes& p, const FormatTraits& tr) { putU16(&p[tr.indexPrefixLengthOffset], 7); }},
        {"a leaf entry on an intermediate page is too short for its child page",
         [](Bytes& p, const FormatTraits&) { p[0] = kIndexNodePageType; }},
    };
    // The unspoiled page must parse first; otherwise the cases below could throw for a reason
    // other than the one they name.
    IndexPage p;
    EXPECT_NO_THROW(parseIndexPage(ByteView(good.data(), good.size()), t, 5, p));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        c.spoil(bad, t);
        EXPECT_THROW(parseIndexPage(ByteView(bad.data(), bad.size()), t, 5, p), CorruptError);
    }
    // The view stops one byte before the end of the bitmap, so the page is too short even to find
    // its entries.
    EXPECT_THROW(parseIndexPage(ByteView(good.data(), maskEnd - 1), t, 5, p), CorruptError);
}

TEST(IndexPage, KeepsAPagesPrefixWhileItHoldsElseSharesTheLongestAndNeverTheRowNumber) {
    const FormatTraits t = FormatTraits::forFormat(Format::Jet4);
    IndexPageImage img;
    img.number = 4;
    img.leaf = true;
    img.sharedPrefix = 8;
    // The two entries differ only in the row number, their last byte. On a leaf the other eight
    // bytes can be shared; on an intermediate page the last four count as the child page and the
    // byte before them as the row number, which leaves four.
    img.push_back(Bytes{0x7F, 0x80, 0, 0, 1, 0, 0, 9, 1});
    img.push_back(Bytes{0x7F, 0x80, 0, 0, 1, 0, 0, 9, 2});
    EXPECT_EQ(sharedPrefixLength(img, 0xFFFF), 8u);
    EXPECT_EQ(sharedPrefixLength(img, 5), 5u);  // what the page's length field can hold
    img.leaf = false;
    EXPECT_EQ(sharedPrefixLength(img, 0xFFFF), 4u);
    img.leaf = true;
    // Filling the page with EE first makes any byte that the encoder fails to clear visible.
    Bytes page(t.pageSize, 0xEE);
    encodeIndexPage(img, t, page);
    IndexPage p;
    parseIndexPage(ByteView(page.data(), page.size()), t, 4, p);
    EXPECT_EQ(p.prefixLength, 8);
    EXPECT_EQ(wholeEntry(p, 1), Bytes(img.entry(1).begin(), img.entry(1).end()));
    EXPECT_EQ(p.freeSpace, t.pageSize - p.usedBytes);
    EXPECT_EQ(page.back(), 0);  // the unused rest is cleared

    // A page that shared less than it could goes on sharing that much, as Access leaves it; a
    // prefix that an entry no longer has gives way to the longest one left.
    img.sharedPrefix = 3;
    encodeIndexPage(img, t, page);
    parseIndexPage(ByteView(page.data(), page.size()), t, 4, p);
    EXPECT_EQ(p.prefixLength, 3);
    // The second byte is now 7F in one entry and 80 in the other, so only the leading 7F is still
    // common and the old prefix of 3 cannot hold.
    img.replace(0, Bytes{0x7F, 0x7F, 0, 0, 1, 0, 0, 9, 1});
    encodeIndexPage(img, t, page);
    parseIndexPage(ByteView(page.data(), page.size()), t, 4, p);
    EXPECT_EQ(p.prefixLength, 1);
    EXPECT_EQ(wholeEntry(p, 1), Bytes(img.entry(1).begin(), img.entry(1).end()));

    // Uncompressed unless the entries would not fit otherwise.
    img.sharedPrefix = 0;
    img.clear();
    // The bytes left for entries after the header and bitmap. Ten more 9-byte entries than fit
    // whole overrun it by more than 80 bytes, so the encoder has to compress although the image
    // asks for no prefix.
    const std::size_t area = t.pageSize - t.indexEntryMaskOffset - t.indexEntryMaskLength;
    for (std::uint32_t i = 0; i < area / 9 + 10; ++i)
        img.push_back(
            Bytes{0x7F, 0x80, 0, 0, 1, 0, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 0});
    encodeIndexPage(img, t, page);
    parseIndexPage(ByteView(page.data(), page.size()), t, 4, p);
    EXPECT_EQ(p.prefixLength, 6);  // 7F 80 00 00 01 00, then the page numbers differ
    EXPECT_EQ(p.entryCount(), img.count());
    EXPECT_EQ(wholeEntry(p, p.entryCount() - 1), Bytes(img.back().begin(), img.back().end()));

    // Entries that cannot fit at all are refused, not written past the page.
    img.clear();
    // The second byte changes from entry to entry, so only 7F can be shared and each entry after
    // the first still takes eight bytes. Twice the number that fits at nine bytes is too much even
    // then.
    for (std::uint32_t i = 0; i < area / 9 * 2; ++i)
        img.push_back(Bytes{0x7F, static_cast<std::uint8_t>(i), 0, 0, 1, 0, static_cast<std::uint8_t>(i >> 8),
                            static_cast<std::uint8_t>(i), 0});
    EXPECT_THROW(encodeIndexPage(img, t, page), CorruptError);
}

// Removing the first, second, a middle and the last entry in place leaves exactly the others.
void expectInPlaceRemovals(const IndexPage& original, const FormatTraits& t) {
    const std::size_t n = original.entryCount();
    if (n == 0) return;
    // On small pages these positions repeat or run past the end: with one entry, 0 comes up three
    // times and 1 is skipped. Position 0 matters most, because the first entry is the one that
    // holds the shared prefix for the others.
    for (std::size_t i : {std::size_t(0), std::size_t(1), n / 2, n - 1}) {
        if (i >= n) continue;
        SCOPED_TRACE("without entry " + std::to_string(i));
        // Each removal works on a fresh copy, so the original page stays intact for the
        // comparisons.
        Bytes copy(original.bytes.data(), original.bytes.data() + original.bytes.size());
        IndexPage before;
        parseIndexPage(ByteView(copy.data(), copy.size()), t, original.number, before);
        IndexPage told;
        // told receives the removal's own account of the page. It is compared field by field with
        // a new parse, since code that relies on it instead of parsing again would otherwise work
        // with wrong offsets.
        removeIndexEntryInPlace(copy, before, i, t, &told);
        IndexPage after;
        parseIndexPage(ByteView(copy.data(), copy.size()), t, original.number, after);
        ASSERT_EQ(after.entryCount(), n - 1);
        // What the removal says the page now parses to is what parsing it gives.
        EXPECT_EQ(told.bytes.data(), copy.data());
        ASSERT_EQ(told.entryCount(), after.entryCount());
        for (std::size_t k = 0; k < after.entryCount(); ++k) {
            ASSERT_EQ(told.spans[k].offset, after.spans[k].offset) << k;
            ASSERT_EQ(told.spans[k].length, after.spans[k].length) << k;
        }
        EXPECT_EQ(told.usedBytes, after.usedBytes);
        EXPECT_EQ(told.freeSpace, after.freeSpace);
        EXPECT_EQ(told.prefixLength, after.prefixLength);
        EXPECT_EQ(told.number, after.number);
        EXPECT_EQ(told.leaf, after.leaf);
        // k runs over the original entries and j over those left, so j falls one behind once the
        // removed entry is passed.
        for (std::size_t k = 0, j = 0; k < n; ++k) {
            if (k == i) continue;
            ASSERT_EQ(wholeEntry(after, j++), wholeEntry(original, k));
        }
        EXPECT_EQ(after.freeSpace, t.pageSize - after.usedBytes);
        EXPECT_EQ(after.prev, original.prev);
        EXPECT_EQ(after.tail, original.tail);
    }
}

// Every page of every fixture index, decoded and written back, gives the bytes it had.
TEST(IndexPage, RewritesEveryFixtureIndexPageAsItWas) {
    std::size_t pagesCompared = 0, compressedPages = 0;
    for (const std::string& rel : testing::readableFixtures(false)) {
        SCOPED_TRACE(rel);
        DatabaseImpl db(testing::fixturesRoot() / rel, OpenMode::ReadOnly);
        const Pager::ReadScope scope(db.pager());
        const FormatTraits& t = db.traits();
        for (const CatalogEntry& e : db.catalog()) {
            if (!e.isTable()) continue;
            TableImpl* table = db.anyTable(e.name);
            ASSERT_NE(table, nullptr);
            for (const PhysicalIndexDef& index : table->def().physicalIndexes) {
                IndexCursor c(db.pager(), t, index.firstPage);
                // The loop has no body: walking the whole index is what fills the list of entered
                // pages read next.
                for (bool ok = c.first(); ok; ok = c.next()) {}
                for (std::uint32_t n : c.pagesEntered()) {
                    SCOPED_TRACE("page " + std::to_string(n));
                    IndexPage p;
                    parseIndexPage(db.pager(), t, n, p);
                    Bytes copy(p.bytes.data(), p.bytes.data() + p.bytes.size());
                    encodeIndexPage(decodeIndexPage(p), t, copy);
                    // Only the used bytes are compared. The encoder clears the rest of the page,
                    // while a page from a file may still hold old bytes there.
                    EXPECT_EQ(0, std::memcmp(copy.data(), p.bytes.data(), p.usedBytes));
                    ++pagesCompared;
                    expectInPlaceRemovals(p, t);
                    if (p.prefixLength > 0) ++compressedPages;
                }
            }
        }
    }
    // The lower limits make sure that the loops really met pages, compressed ones among them;
    // without fixtures the test would otherwise pass with nothing compared.
    EXPECT_GT(pagesCompared, 400u);
    EXPECT_GT(compressedPages, 50u);
}

}  // namespace
}  // namespace vz::engine
