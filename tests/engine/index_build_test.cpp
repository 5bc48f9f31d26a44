// Writing an index anew from its entries: every index of every fixture, rebuilt into its own pages,
// reads back as the same entries and passes the whole check, and a tree of several levels comes
// out sound whatever the key lengths and the page size.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "engine/format/usage_map_write.h"
#include "engine/index/index_build.h"
#include "engine/index/index_page.h"
#include "engine/index/index_tree.h"
#include "index_test_support.h"

namespace vz::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;
using testing::FixtureCopy;

struct Walk {
    std::vector<Bytes> entries;
    std::vector<std::uint32_t> pages;
};

Walk walk(const Pager& pager, const FormatTraits& t, std::uint32_t root) {
    Walk w;
    IndexCursor c(pager, t, root);
    for (bool ok = c.first(); ok; ok = c.next()) {
        w.entries.emplace_back();
        c.entry().appendTo(w.entries.back());
    }
    w.pages = c.pagesEntered();
    return w;
}

std::vector<std::uint32_t> rebuild(DatabaseImpl& db, std::uint32_t owner, std::uint32_t root,
                                   const std::vector<Bytes>& entries, std::vector<std::uint32_t> supply) {
    std::size_t next = 0;
    IndexTreeWriter writer(db.pager(), db.traits(), owner, root, [&]() -> std::uint32_t {
        if (next == supply.size()) throw Error("no page left");
        return supply[next++];
    });
    for (const Bytes& e : entries) writer.add(e);
    return writer.finish();
}

// Each index is written again from its own entries into its own pages (the root where it was, the
// others in ascending order), pages it no longer needs freed; then the file, reopened, passes the
// check and reads as before.
TEST(IndexBuild, RebuildsEveryFixtureIndexIntoItsOwnPages) {
    std::size_t indexes = 0, multiLevel = 0;
    for (const std::string& rel : testing::readableFixtures(false)) {
        SCOPED_TRACE(rel);
        FixtureCopy copy(rel);
        std::map<std::string, std::vector<std::vector<Bytes>>> before;
        {
            DatabaseImpl db(copy.path(), OpenMode::ReadWrite);
            db.pager().begin();
            for (const CatalogEntry& e : db.catalog()) {
                if (!e.isTable()) continue;
                TableImpl* table = db.anyTable(e.name);
                ASSERT_NE(table, nullptr);
                for (const PhysicalIndexDef& index : table->def().physicalIndexes) {
                    SCOPED_TRACE(indexLabel(table->def(), index));
                    const Walk old = walk(db.pager(), db.traits(), index.firstPage);
                    before[e.name].push_back(old.entries);
                    std::vector<std::uint32_t> spare;
                    for (std::uint32_t p : old.pages)
                        if (p != index.firstPage) spare.push_back(p);
                    std::sort(spare.begin(), spare.end());
                    const std::vector<std::uint32_t> used =
                        rebuild(db, table->def().tdefPage, index.firstPage, old.entries, spare);
                    ASSERT_EQ(used.at(0), index.firstPage);
                    for (std::uint32_t p : spare)
                        if (std::find(used.begin(), used.end(), p) == used.end())
                            freeIndexPage(db.pager(), db.traits(), index.pageMap(), p);
                    const Walk now = walk(db.pager(), db.traits(), index.firstPage);
                    EXPECT_EQ(now.entries, old.entries);
                    EXPECT_EQ(std::set<std::uint32_t>(now.pages.begin(), now.pages.end()),
                              std::set<std::uint32_t>(used.begin(), used.end()));
                    ++indexes;
                    if (used.size() > 1) ++multiLevel;
                }
            }
            db.pager().commit();
        }
        auto db = Database::open(copy.path(), OpenMode::ReadOnly);
        const CheckReport r = db->check();
        for (const std::string& p : r.problems) ADD_FAILURE() << p;
        DatabaseImpl& d = dynamic_cast<DatabaseImpl&>(*db);
        const Pager::ReadScope scope(d.pager());
        for (const auto& [name, lists] : before) {
            const TableImpl* table = d.anyTable(name);
            for (std::size_t i = 0; i < lists.size(); ++i)
                EXPECT_EQ(walk(d.pager(), d.traits(), table->def().physicalIndexes[i].firstPage).entries, lists[i]);
        }
    }
    EXPECT_GT(indexes, 150u);
    EXPECT_GT(multiLevel, 10u);
}

// Keys that share more than a one-byte prefix field can say, and long keys that share nothing, on
// the small pages of Jet 3 and the large ones of Jet 4: every page sound, heights recorded, several
// levels where the keys take room, entries as given.
TEST(IndexBuild, WritesTreesOfSeveralLevelsWithLongSharedKeys) {
    for (const char* rel : {"realworld/nwind.mdb", "zkt/deep_index/V2000.mdb"}) {
        SCOPED_TRACE(rel);
        FixtureCopy copy(rel);
        DatabaseImpl db(copy.path(), OpenMode::ReadWrite);
        const FormatTraits& t = db.traits();
        // Pages of the file serve as room: each statement is rolled back.
        std::vector<std::uint32_t> supply;
        for (std::uint32_t p = 3; p < db.pager().pageCount() && supply.size() < 400; ++p) supply.push_back(p);
        const std::uint32_t root = db.pager().pageCount() - 1;
        supply.erase(std::remove(supply.begin(), supply.end(), root), supply.end());
        // Keys of one byte (equal keys, ordered by row), keys that differ only at their end after
        // a run longer than Jet 3's prefix field can name, and long keys that differ at once.
        struct Shape {
            std::size_t length;
            bool differAtEnd;
        };
        for (Shape shape : {Shape{1, true}, Shape{300, true}, Shape{300, false}}) {
            SCOPED_TRACE(std::to_string(shape.length) + (shape.differAtEnd ? " at the end" : " at once"));
            db.pager().begin();
            std::vector<Bytes> entries;
            for (std::uint32_t i = 0; i < 1000; ++i) {
                Bytes e(shape.length, 0x41);
                e[0] = 0x7F;
                if (shape.length > 2) {
                    const std::size_t at = shape.differAtEnd ? shape.length - 2 : 1;
                    e[at] = std::uint8_t(i >> 8);
                    e[at + 1] = std::uint8_t(i);
                }
                e.insert(e.end(), {std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i), std::uint8_t(i)});
                entries.push_back(std::move(e));
            }
            const std::vector<std::uint32_t> used = rebuild(db, 2, root, entries, supply);
            const Walk w = walk(db.pager(), t, root);
            EXPECT_EQ(w.entries, entries);
            // Heights: the root's is the tree's; every leaf's is 0.
            IndexPage page;
            parseIndexPage(db.pager(), t, root, page);
            std::size_t height = 0;
            for (std::uint32_t p = root; !page.leaf; ++height) {
                p = page.tail != 0 ? page.tail : page.child(page.entryCount() - 1);
                parseIndexPage(db.pager(), t, p, page);
            }
            parseIndexPage(db.pager(), t, root, page);
            EXPECT_EQ(page.level, height);
            if (!shape.differAtEnd) {
                EXPECT_GE(height, 2u);
            }
            for (std::uint32_t p : used) {
                parseIndexPage(db.pager(), t, p, page);
                EXPECT_EQ(page.freeSpace, t.pageSize - page.usedBytes);
                if (page.leaf) {
                    EXPECT_EQ(page.level, 0);
                }
                EXPECT_LE(page.prefixLength, maxSharedPrefix(t));
            }
            db.pager().rollback();
        }
    }
}

TEST(IndexBuild, RefusesEntriesOutOfOrderAndPagesItMayNotTake) {
    FixtureCopy copy("access/V1997/testV1997.mdb");
    DatabaseImpl db(copy.path(), OpenMode::ReadWrite);
    db.pager().begin();
    const Bytes a{0x7F, 1, 0, 0, 9, 0}, b{0x7F, 2, 0, 0, 9, 0};
    {
        IndexTreeWriter w(db.pager(), db.traits(), 2, 5, [] { return std::uint32_t(6); });
        w.add(b);
        EXPECT_THROW(w.add(a), Error);
        EXPECT_THROW(w.add(b), Error);  // the same entry twice
    }
    {
        // More entries than one page holds, and a supply that hands out the root again.
        IndexTreeWriter w(db.pager(), db.traits(), 2, 5, [] { return std::uint32_t(5); });
        const auto fill = [&] {
            for (std::uint32_t i = 0; i < 400; ++i)
                w.add(Bytes{0x7F, std::uint8_t(i >> 8), std::uint8_t(i), 0, 0, 9, 0});
        };
        EXPECT_THROW(fill(), Error);
    }
    EXPECT_THROW(IndexTreeWriter(db.pager(), db.traits(), 2, db.pager().pageCount(), [] { return 0u; }), CorruptError);
    db.pager().rollback();
}

}  // namespace
}  // namespace vz::engine
