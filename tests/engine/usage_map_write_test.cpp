// An index's page map made to name exactly a set of pages, as a repair leaves it: an inline map
// keeps its window when the pages fit it, moves it when they fit a window elsewhere, and becomes a
// reference map with pages of its own when they span more; a reference map that cannot name a page
// is left as it was.
#include <gtest/gtest.h>

#include "delete_support.h"
#include "engine/format/data_page.h"
#include "engine/format/usage_map.h"
#include "engine/format/usage_map_write.h"

using namespace vz::engine;
using namespace vz::test;

namespace {

struct MapRow {
    std::uint8_t type;
    std::uint32_t start;  // an inline map's first page
};

MapRow rowOf(DatabaseImpl& db, RowPointer map) {
    const PageRef page = db.pager().page(map.page);
    const RowSlot slot = rowSlot(page, db.traits(), map.row);
    return {page.u8(slot.start), page.u32(slot.start + 1)};
}

}  // namespace

TEST(UsageMapWrite, AnIndexMapNamesExactlyThePagesGivenWhereverTheyLie) {
    TempCopy copy(fixtures() / "zkt/deep_index/V2010.accdb");
    DatabaseImpl db(copy.file, OpenMode::ReadWrite);
    db.pager().begin();
    const PhysicalIndexDef& index = db.anyTable("PointLeaguePlayer")->def().physicalIndexes.at(0);
    const RowPointer map = index.pageMap();
    const MapRow before = rowOf(db, map);
    ASSERT_EQ(before.type, 0) << "an inline map to begin with";
    const std::uint32_t windowPages = 512;  // 64 bytes of bits in these files
    std::vector<std::uint32_t> handedOut;
    const auto newPage = [&] {
        handedOut.push_back(db.pager().appendPage());
        return handedOut.back();
    };

    // Room for pages well past the window.
    const std::uint32_t s = before.start;
    while (db.pager().pageCount() <= s + 300 + windowPages) db.pager().appendPage();

    struct Case {
        const char* what;
        std::vector<std::uint32_t> pages;
        std::uint8_t type;
        std::uint32_t start;  // of an inline map's window
    };
    const Case cases[] = {
        {"within the window", {s + 1, s + 7, s + windowPages - 1}, 0, s},
        {"none", {}, 0, s},
        {"past the window, within one from the first of them", {s + 300, s + 400, s + 299 + windowPages}, 0, s + 300},
        {"more than a window apart", {s, s + 3, s + 299 + windowPages}, 1, 0},
        {"a reference map, named anew", {s + 5, s + 6}, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(setUsageMapPages(db.pager(), db.traits(), map, c.pages, newPage));
        EXPECT_EQ(readUsageMap(db.pager(), db.traits(), map), c.pages);
        const MapRow now = rowOf(db, map);
        EXPECT_EQ(now.type, c.type);
        if (c.type == 0) {
            EXPECT_EQ(now.start, c.start);
        }
    }
    ASSERT_EQ(handedOut.size(), 1u) << "one map page covers the first 32,736 pages";
    EXPECT_EQ(db.pager().page(handedOut[0]).u8(0), kUsageMapPageType);

    // Page 40,000 lies under the reference map's second slot, which has no map page.
    const std::vector<std::uint32_t> kept = readUsageMap(db.pager(), db.traits(), map);
    EXPECT_FALSE(setUsageMapPages(db.pager(), db.traits(), map, {s + 9, 40000}, newPage));
    EXPECT_EQ(readUsageMap(db.pager(), db.traits(), map), kept);
    EXPECT_EQ(handedOut.size(), 1u);
    db.pager().rollback();
}
