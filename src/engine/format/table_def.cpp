/*
 * Turns the pages of a stored table definition into a TableDef. readTableDef has joinPages string
 * the page chain into one buffer, then walks it with a single running position: column blocks,
 * column names, physical index blocks, logical index blocks, logical index names. Each section
 * starts where the one before ended, so the order of reading cannot change. Columns are sorted by
 * number before the index blocks are read, because those name columns by number while the result
 * stores positions. TableDef::locate goes the other way, from an offset in the joined bytes to a
 * page and an offset on it.
 */
#include "engine/format/table_def.h"

#include <algorithm>
#include <set>

#include "engine/format/text_codec.h"
#include "engine/pager/pager.h"

namespace vz::engine {

namespace {

constexpr std::uint8_t kTdefPageType = 0x02;

[[noreturn]] void corrupt(std::uint32_t page, const std::string& what) {
    throw CorruptError("Corrupt database: the table definition on page " + std::to_string(page) + " " + what + ".");
}

// The definition bytes of all its pages joined: the first page whole, then each continuation
// without its 8-byte header.
std::vector<std::uint8_t> joinPages(const Pager& pager, const FormatTraits& t, std::uint32_t first,
                                    std::vector<std::uint32_t>& pages) {
    std::vector<std::uint8_t> joined;
    std::set<std::uint32_t> seen;
    std::uint32_t n = first;
    // The empty test lets the first pass run whatever first is; after that a next pointer of 0
    // ends the chain.
    while (n != 0 || pages.empty()) {
        // A page that points back to an earlier one would otherwise keep the loop appending
        // forever.
        if (!seen.insert(n).second) corrupt(first, "continues in a loop");
        const PageRef pg = pager.page(n);
        if (pg.u8(0) != kTdefPageType)
            corrupt(first, pages.empty() ? "is not a table definition" : "continues on a page of another kind");
        std::size_t skip = pages.empty() ? 0 : t.tdefContinuationHeader;
        joined.insert(joined.end(), pg.data() + skip, pg.data() + pg.size());
        pages.push_back(n);
        // Taken from the page, not from joined, which lacks the continuation headers.
        n = pg.u32(t.tdefNextPageOffset);
    }
    return joined;
}

// The length prefix counts bytes, not characters. pos moves past prefix and text, so repeated
// calls read consecutive names: with a 2-byte prefix holding 4, it advances by 6.
std::string readName(ByteView b, std::size_t& pos, const FormatTraits& t) {
    std::size_t len = t.nameLengthSize == 1 ? b.u8(pos) : b.u16(pos);
    pos += t.nameLengthSize;
    ByteView raw = b.sub(pos, len);
    pos += len;
    return t.jet3 ? decodeCodePageText(raw, t.codePage) : decodeUnicodeText(raw);
}

RowPointer readRowPointer(ByteView b, std::size_t off) {
    RowPointer p;
    p.row = b.u8(off);
    p.page = b.u24(off + 1);
    return p;
}

}  // namespace

// Undoes the joining: the first page counts whole, each later one for its size less the 8 header
// bytes. With 4096-byte pages, offset 9000 gives rest 4904 and per 4088, so k is 2 and the result
// is offset 824 on the third page.
TableDef::Location TableDef::locate(std::size_t joinedOffset, std::uint32_t pageSize) const {
    if (joinedOffset < pageSize || tdefPages.size() < 2)
        return {tdefPages.empty() ? tdefPage : tdefPages[0], joinedOffset};
    std::size_t rest = joinedOffset - pageSize;
    std::size_t per = pageSize - 8;
    std::size_t k = 1 + rest / per;
    if (k >= tdefPages.size()) k = tdefPages.size() - 1;
    return {tdefPages[k], 8 + (rest - (k - 1) * per)};
}

TableDef readTableDef(const Pager& pager, const FormatTraits& t, std::uint32_t tdefPage) {
    TableDef def;
    def.tdefPage = tdefPage;
    std::vector<std::uint8_t> joined = joinPages(pager, t, tdefPage, def.tdefPages);
    ByteView b(joined.data(), joined.size());

    def.rowCount = b.u32(t.tdefRowCountOffset);
    def.rowCountOffset = t.tdefRowCountOffset;
    def.autoNumber = b.u32(t.tdefAutoNumberOffset);
    def.tableType = b.u8(t.tdefTableTypeOffset);
    def.maxColumns = b.u16(t.tdefMaxColsOffset);
    def.varColumnCount = b.u16(t.tdefNumVarColsOffset);
    const std::size_t numCols = b.u16(t.tdefNumColsOffset);
    const std::uint32_t numLogical = b.u32(t.tdefNumLogicalIndexesOffset);
    const std::uint32_t numPhysical = b.u32(t.tdefNumPhysicalIndexesOffset);
    // Each of these takes at least a name or a block in the definition; more than fit is a lie.
    if (numLogical > joined.size() / 4 || numPhysical > joined.size() / 4 || numLogical > 1000 || numPhysical > 1000)
        corrupt(tdefPage, "claims more indexes than it holds");
    def.ownedPagesMap = readRowPointer(b, t.tdefOwnedPagesOffset);
    def.freeSpacePagesMap = readRowPointer(b, t.tdefFreeSpacePagesOffset);

    // Physical index counts, then the column blocks, then the column names.
    std::vector<std::uint32_t> uniqueCounts(numPhysical);
    for (std::uint32_t i = 0; i < numPhysical; ++i)
        uniqueCounts[i] = b.u32(t.tdefIndexCountsOffset + i * t.indexCountBlockSize + t.indexCountUniqueOffset);
    const std::size_t colStart = t.tdefIndexCountsOffset + numPhysical * t.indexCountBlockSize;
    b.sub(colStart, numCols * t.columnBlockSize);  // all column blocks must be present

    // Holds a column's two halves together so that one sort keeps columns and layout parallel.
    struct Raw {
        Column col;
        ColumnLayout lay;
    };
    std::vector<Raw> raws(numCols);
    for (std::size_t i = 0; i < numCols; ++i) {
        ByteView c = b.sub(colStart + i * t.columnBlockSize, t.columnBlockSize);
        Raw& r = raws[i];
        r.col.type = static_cast<ColumnType>(c.u8(t.colTypeOffset));
        r.lay.number = c.u16(t.colNumberOffset);
        r.col.number = r.lay.number;
        r.lay.varIndex = c.u16(t.colVarIndexOffset);
        r.lay.flags = c.u8(t.colFlagsOffset);
        // A trait offset of 0 means the format has no such field; here and below the value then
        // stays at its default.
        r.lay.extFlags = t.colExtFlagsOffset ? c.u8(t.colExtFlagsOffset) : 0;
        r.lay.fixedOffset = c.u16(t.colFixedOffsetOffset);
        r.col.length = c.u16(t.colLengthOffset);
        r.lay.sortOrder = c.u16(t.colSortOrderOffset);
        if (t.colSortVersionOffset) r.lay.sortVersion = c.u8(t.colSortVersionOffset);
        if (t.colCodePageOffset) r.lay.codePage = c.u16(t.colCodePageOffset);
        if (t.colComplexIdOffset && r.col.type == ColumnType::Complex) r.lay.complexId = c.u32(t.colComplexIdOffset);
        if (r.col.type == ColumnType::Decimal) {
            r.col.precision = c.u8(t.colPrecisionOffset);
            r.col.scale = c.u8(t.colScaleOffset);
        }
        r.col.fixed = (r.lay.flags & 0x01) != 0;
        r.col.autoNumber = (r.lay.flags & (0x04 | 0x40)) != 0;
        r.col.compressedUnicode = (r.lay.extFlags & 0x01) != 0;
        r.lay.calculated = (r.lay.extFlags & 0xC0) != 0;
    }
    std::size_t pos = colStart + numCols * t.columnBlockSize;
    // Names are stored in the order of the blocks, so they must be attached before the sort.
    for (std::size_t i = 0; i < numCols; ++i) raws[i].col.name = readName(b, pos, t);

    std::stable_sort(raws.begin(), raws.end(), [](const Raw& a, const Raw& c) { return a.lay.number < c.lay.number; });
    for (std::size_t i = 0; i < numCols; ++i) {
        // After the sort equal numbers are neighbours. A duplicate would leave positionOf unable
        // to tell which column an index means.
        if (i > 0 && raws[i].lay.number == raws[i - 1].lay.number) corrupt(tdefPage, "numbers two columns alike");
        def.columns.push_back(std::move(raws[i].col));
        def.layout.push_back(raws[i].lay);
    }
    // Column numbers may have gaps, so number and position differ: with columns 0, 2 and 5, number
    // 5 is at position 2.
    auto positionOf = [&](std::uint16_t number) -> std::size_t {
        for (std::size_t i = 0; i < def.layout.size(); ++i)
            if (def.layout[i].number == number) return i;
        corrupt(tdefPage, "indexes a column it does not have");
    };

    for (std::uint32_t i = 0; i < numPhysical; ++i) {
        ByteView x = b.sub(pos, t.physicalIndexBlockSize);
        pos += t.physicalIndexBlockSize;
        PhysicalIndexDef p;
        p.number = static_cast<int>(i);
        std::size_t o = t.physicalIndexSkipBefore;
        // Ten slots of three bytes: a column number and a flag byte whose low bit means ascending.
        // An empty slot (0xFFFF) is skipped rather than ending the loop, since o must end up 30
        // bytes further on for the fields read after it.
        for (int k = 0; k < 10; ++k, o += 3) {
            std::uint16_t colNum = x.u16(o);
            if (colNum == 0xFFFF) continue;
            p.columns.push_back(IndexColumn{positionOf(colNum), (x.u8(o + 2) & 0x01) != 0});
        }
        p.usedPagesMap = x.u32(o);
        p.firstPage = x.u32(o + 4);
        // Outside Jet 3 the flags lie four bytes further on.
        p.flags = x.u8(o + 8 + (t.jet3 ? 0 : 4));
        p.uniqueEntryCount = uniqueCounts[i];
        // An offset in the joined bytes, so a writer needs locate to find the page it falls on.
        p.uniqueCountOffset = t.tdefIndexCountsOffset + i * t.indexCountBlockSize + t.indexCountUniqueOffset;
        def.physicalIndexes.push_back(std::move(p));
    }

    // Paired for the same reason as Raw: the sort below must move an index and its link together.
    std::vector<std::pair<Index, LogicalIndexLink>> logical(numLogical);
    for (std::uint32_t i = 0; i < numLogical; ++i) {
        ByteView x = b.sub(pos, t.logicalIndexBlockSize);
        pos += t.logicalIndexBlockSize;
        std::size_t o = t.logicalIndexSkipBefore;
        LogicalIndexLink& l = logical[i].second;
        l.indexNumber = x.i32(o);
        l.physicalNumber = x.i32(o + 4);
        l.relatedTableType = x.u8(o + 8);
        l.relatedIndexNumber = x.i32(o + 9);
        l.relatedTablePage = x.u32(o + 13);
        l.cascadeUpdates = (x.u8(o + 17) & 0x01) != 0;
        l.cascadeDeletes = (x.u8(o + 18) & 0x01) != 0;
        l.indexType = x.u8(o + 19);
        // Must come before the lookup below, which uses the stored number as a vector index.
        if (l.physicalNumber < 0 || static_cast<std::uint32_t>(l.physicalNumber) >= numPhysical)
            corrupt(tdefPage, "points an index at index data it does not have");
        const PhysicalIndexDef& p = def.physicalIndexes[static_cast<std::size_t>(l.physicalNumber)];
        Index& idx = logical[i].first;
        // Columns and flags are copied from the physical index, so logical indexes that share one
        // agree on them; primary and foreignKey come from the logical block's own type.
        idx.columns = p.columns;
        idx.physical = l.physicalNumber;
        idx.unique = (p.flags & PhysicalIndexDef::kUnique) != 0;
        idx.ignoreNulls = p.ignoresNulls();
        idx.required = (p.flags & PhysicalIndexDef::kRequired) != 0;
        idx.primary = l.indexType == 1;
        idx.foreignKey = l.indexType == 2;
    }
    // Again in block order, hence before the sort.
    for (std::uint32_t i = 0; i < numLogical; ++i) logical[i].first.name = readName(b, pos, t);
    // Unlike column numbers, equal index numbers are accepted, and the stable sort leaves them in
    // stored order.
    std::stable_sort(logical.begin(), logical.end(),
                     [](const auto& a, const auto& c) { return a.second.indexNumber < c.second.indexNumber; });
    for (auto& [idx, link] : logical) {
        def.logicalIndexes.push_back(std::move(idx));
        def.logicalLinks.push_back(link);
    }
    return def;
}

}  // namespace vz::engine
