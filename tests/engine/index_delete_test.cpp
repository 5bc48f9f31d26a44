// Removing index entries inside a transaction: the changed tree must pass the index check against
// the rows that remain, on Access-made and other multi-level indexes of every layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

#include "engine/index/index_check.h"
#include "engine/index/index_delete.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/index_tree.h"
#include "index_test_support.h"

namespace vz::engine {
namespace {

using testing::FixtureCopy;
using testing::indexedRows;

// One table of a private copy, opened for writing, with its rows read once per physical index.
struct Subject {
    explicit Subject(const std::string& rel, const std::string& tableName)
        : copy(rel), db(copy.path(), OpenMode::ReadWrite) {
        table = db.anyTable(tableName);
        if (table == nullptr) throw Error("no table " + tableName);
        for (const PhysicalIndexDef& index : def().physicalIndexes) rows.push_back(indexedRows(*table, index));
        db.pager().begin();
    }
    const TableDef& def() const { return table->def(); }
    std::size_t rowCount() const { return rows.empty() ? 0 : rows[0].size(); }

    // Removes the entries of the rows at these positions (of rows[*]) from every physical index.
    void remove(const std::vector<std::size_t>& positions) {
        for (std::size_t pos : positions) {
            for (std::size_t i = 0; i < def().physicalIndexes.size(); ++i) {
                const IndexedRow& r = rows[i][pos];
                IndexRemoval done = removeIndexEntry(db.pager(), db.traits(), def(), def().physicalIndexes[i], r.row,
                                                     r.keyValues, [&](std::uint32_t page) { freed.push_back(page); });
                ASSERT_TRUE(done.found) << indexLabel(def(), def().physicalIndexes[i]);
                for (std::uint32_t p : done.freedPages)
                    EXPECT_FALSE(std::binary_search(done.changedPages.begin(), done.changedPages.end(), p));
            }
            gone.insert(pos);
        }
    }

    // Every index holds exactly the rows not removed, and no freed page is still in a tree.
    void expectSound() {
        std::set<std::uint32_t> freedSet(freed.begin(), freed.end());
        EXPECT_EQ(freedSet.size(), freed.size()) << "a page was freed twice";
        for (std::size_t i = 0; i < def().physicalIndexes.size(); ++i) {
            const PhysicalIndexDef& index = def().physicalIndexes[i];
            std::vector<IndexedRow> remaining;
            for (std::size_t pos = 0; pos < rows[i].size(); ++pos)
                if (!gone.count(pos)) remaining.push_back(rows[i][pos]);
            IndexCheckResult check = checkIndex(db.pager(), db.traits(), def(), index, remaining);
            for (const std::string& p : check.problems) ADD_FAILURE() << p;
            for (std::uint32_t p : check.pages)
                EXPECT_FALSE(freedSet.count(p)) << "freed page " << p << " still in use";
            EXPECT_EQ(indexRowIds(db.pager(), db.traits(), index.firstPage).size(), remaining.size());
        }
    }

    std::size_t indexPages(std::size_t i) {
        IndexCursor c(db.pager(), db.traits(), def().physicalIndexes[i].firstPage);
        for (bool ok = c.first(); ok; ok = c.next()) {}
        return c.pagesEntered().size();
    }

    FixtureCopy copy;
    DatabaseImpl db;
    TableImpl* table = nullptr;
    std::vector<std::vector<IndexedRow>> rows;  // per physical index, same row order
    std::set<std::size_t> gone;
    std::vector<std::uint32_t> freed;
};

std::vector<std::size_t> positionsWhere(const Subject& s, std::size_t indexNo,
                                        const std::function<bool(const IndexedRow&)>& pred) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < s.rows[indexNo].size(); ++i)
        if (!s.gone.count(i) && pred(s.rows[indexNo][i])) out.push_back(i);
    return out;
}

std::size_t indexOnColumn(const Subject& s, const std::string& column) {
    for (std::size_t i = 0; i < s.def().physicalIndexes.size(); ++i)
        if (s.def().columns.at(s.def().physicalIndexes[i].columns.at(0).column).name == column) return i;
    throw Error("no index on " + column);
}

// The deep two-level player indexes lose whole leaves, then every entry, level by level.
TEST(IndexDelete, EmptiesLeavesAndWholeLevelsOfTheDeepIndexes) {
    for (const char* rel : {"zkt/deep_index/V2000.mdb", "zkt/deep_index/V2010.accdb"}) {
        SCOPED_TRACE(rel);
        Subject s(rel, "PointLeaguePlayer");
        const std::size_t byContest = indexOnColumn(s, "PointLeagueContestID");
        const std::size_t pagesBefore = s.indexPages(byContest);

        // Contests 1..150: a run of whole leaves in the contest index, scattered ids in the key.
        s.remove(positionsWhere(s, byContest, [](const IndexedRow& r) {
            return !r.keyValues[0].isNull() && r.keyValues[0].i >= 1 && r.keyValues[0].i <= 150;
        }));
        s.expectSound();
        EXPECT_LT(s.indexPages(byContest), pagesBefore - 20);
        EXPECT_FALSE(s.freed.empty());

        // Lookups still descend to exactly the remaining rows.
        const PhysicalIndexDef& index = s.def().physicalIndexes[byContest];
        EXPECT_TRUE(lookupIntegerKey(s.db.pager(), s.db.traits(), s.def(), index, 42).empty());
        std::size_t expected200 = positionsWhere(s, byContest, [](const IndexedRow& r) {
                                      return !r.keyValues[0].isNull() && r.keyValues[0].i == 200;
                                  }).size();
        EXPECT_GT(expected200, 0u);
        EXPECT_EQ(lookupIntegerKey(s.db.pager(), s.db.traits(), s.def(), index, 200).size(), expected200);

        // Every third remaining row in a shuffled order, then all that is left.
        std::vector<std::size_t> rest = positionsWhere(s, 0, [](const IndexedRow&) { return true; });
        std::mt19937 rng(7);
        std::shuffle(rest.begin(), rest.end(), rng);
        std::vector<std::size_t> third;
        for (std::size_t i = 0; i < rest.size(); i += 3) third.push_back(rest[i]);
        s.remove(third);
        s.expectSound();
        s.remove(positionsWhere(s, 0, [](const IndexedRow&) { return true; }));
        s.expectSound();
        // An empty index keeps its root, now an empty leaf.
        for (std::size_t i = 0; i < s.def().physicalIndexes.size(); ++i) {
            IndexPage root;
            parseIndexPage(s.db.pager(), s.db.traits(), s.def().physicalIndexes[i].firstPage, root);
            EXPECT_TRUE(root.leaf);
            EXPECT_TRUE(root.empty());
            EXPECT_EQ(root.tail, 0u);
            EXPECT_EQ(root.freeSpace, s.db.traits().pageSize - root.usedBytes);
        }
        s.db.pager().rollback();
    }
}

// Access-made two-level indexes (text keys with shared prefixes; binary keys ascending and
// descending; Jet 3 text, date and whole-number keys) and Jet 3 indexes of one page, emptied row by
// row in a random order, checked along the way.
TEST(IndexDelete, RemovesEveryRowOfAccessMadeIndexesInTurn) {
    const std::pair<const char*, const char*> cases[] = {
        {"access/V2000/compIndexTestV2000.mdb", "Table1"},
        {"access/V2003/compIndexTestV2003.mdb", "Table1"},
        {"access/V2010/binIdxTestV2010.accdb", "Test"},
        {"access/V1997/indexTestV1997.mdb", "Table1"},
        {"access/V1997/testV1997.mdb", "Table1"},
        {"realworld/nwind.mdb", "Order Details"},
        {"realworld/nwind.mdb", "Orders"},
        {"zkt/text_indexes/V2003.mdb", "PointLeaguePlayer"},
        {"zkt/text_indexes/V2016.accdb", "PointLeagueContest"},
        {"zkt/ri_cascade/V2007.accdb", "PointLeaguePlayer"},
    };
    for (const auto& [rel, tableName] : cases) {
        SCOPED_TRACE(std::string(rel) + " " + tableName);
        Subject s(rel, tableName);
        ASSERT_FALSE(s.def().physicalIndexes.empty());
        std::vector<std::size_t> order(s.rowCount());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::mt19937 rng(11);
        std::shuffle(order.begin(), order.end(), rng);
        const std::size_t step = std::max<std::size_t>(1, order.size() / 6);
        for (std::size_t i = 0; i < order.size(); i += step) {
            s.remove(std::vector<std::size_t>(
                order.begin() + static_cast<std::ptrdiff_t>(i),
                order.begin() + static_cast<std::ptrdiff_t>(std::min(order.size(), i + step))));
            s.expectSound();
        }
        s.db.pager().rollback();
    }
}

TEST(IndexDelete, ChangesOnlyThePagesItMust) {
    Subject s("zkt/deep_index/V2010.accdb", "PointLeaguePlayer");
    const std::size_t pk = indexOnColumn(s, "PointLeaguePlayerID");
    const PhysicalIndexDef& index = s.def().physicalIndexes[pk];
    IndexCursor c(s.db.pager(), s.db.traits(), index.firstPage);
    ASSERT_TRUE(c.first());
    ASSERT_EQ(c.depth(), 1u);
    const std::uint32_t firstLeaf = c.leaf().number, root = index.firstPage;
    const RowId middle = c.leaf().rowId(1), last = c.leaf().rowId(c.leaf().entryCount() - 1);
    auto rowAt = [&](RowId id) {
        for (const IndexedRow& r : s.rows[pk])
            if (r.row == id) return r;
        throw Error("row not found");
    };
    auto noFree = [](std::uint32_t) { FAIL() << "nothing should be freed"; };

    IndexedRow r = rowAt(middle);
    IndexRemoval one = removeIndexEntry(s.db.pager(), s.db.traits(), s.def(), index, r.row, r.keyValues, noFree);
    EXPECT_EQ(one.changedPages, std::vector<std::uint32_t>{firstLeaf});

    // The leaf's last entry: its parent's entry follows the new last one.
    r = rowAt(last);
    IndexRemoval two = removeIndexEntry(s.db.pager(), s.db.traits(), s.def(), index, r.row, r.keyValues, noFree);
    std::vector<std::uint32_t> expected{firstLeaf, root};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(two.changedPages, expected);
    EXPECT_EQ(s.db.pager().dirtyPageCount(), 2u);

    // A row that has no entry (already removed) changes nothing.
    IndexRemoval none = removeIndexEntry(s.db.pager(), s.db.traits(), s.def(), index, r.row, r.keyValues, noFree);
    EXPECT_FALSE(none.found);
    EXPECT_TRUE(none.changedPages.empty());
    s.db.pager().rollback();

    // Outside a transaction nothing is written.
    EXPECT_THROW(removeIndexEntry(s.db.pager(), s.db.traits(), s.def(), index, r.row, r.keyValues, noFree), Error);
}

// A key that does not match the stored one still finds the row by its pointer.
TEST(IndexDelete, FindsTheRowEvenWhenGivenTheWrongKey) {
    Subject s("zkt/basic/V2007.accdb", "PointLeaguePlayer");
    const std::size_t byContest = indexOnColumn(s, "PointLeagueContestID");
    IndexedRow r = s.rows[byContest][3];
    r.keyValues[0].i += 1000;
    IndexRemoval done = removeIndexEntry(s.db.pager(), s.db.traits(), s.def(), s.def().physicalIndexes[byContest],
                                         r.row, r.keyValues, [](std::uint32_t) {});
    EXPECT_TRUE(done.found);
    s.gone.insert(3);
    IndexCheckResult check = checkIndex(s.db.pager(), s.db.traits(), s.def(), s.def().physicalIndexes[byContest], [&] {
        auto v = s.rows[byContest];
        v.erase(v.begin() + 3);
        return v;
    }());
    EXPECT_TRUE(check.problems.empty()) << check.problems.front();
    s.db.pager().rollback();
}

// One league's worth of players leaves the three-level indexes of the large fixture.
TEST(IndexDelete, RemovesALeaguesPlayersFromThreeLevelIndexes) {
    Subject s("zkt/large/V2016.accdb", "PointLeaguePlayer");
    const std::size_t byContest = indexOnColumn(s, "PointLeagueContestID");
    s.remove(positionsWhere(s, byContest, [](const IndexedRow& r) {
        return !r.keyValues[0].isNull() && r.keyValues[0].i >= 1000 && r.keyValues[0].i < 1400;
    }));
    s.expectSound();
    s.db.pager().rollback();
}

}  // namespace
}  // namespace vz::engine
