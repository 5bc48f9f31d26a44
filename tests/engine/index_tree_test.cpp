// Walking and searching the index B-trees of every fixture database.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "engine/index/index_check.h"
#include "engine/index/index_key.h"
#include "engine/index/index_tree.h"
#include "index_test_support.h"

namespace vz::engine {
namespace {

using testing::fixturesRoot;
using testing::indexedRows;

struct IndexStats {
    int indexes = 0;
    int multiLevel = 0;
};

// Walks every physical index of every table and compares it with the table's live rows.
void verifyWalks(const std::string& rel, IndexStats& stats) {
    SCOPED_TRACE(rel);
    DatabaseImpl db(fixturesRoot() / rel, OpenMode::ReadOnly);
    const Pager::ReadScope scope(db.pager());
    for (const CatalogEntry& e : db.catalog()) {
        if (!e.isTable()) continue;
        TableImpl* table = db.anyTable(e.name);
        ASSERT_NE(table, nullptr);
        const TableDef& def = table->def();
        for (const PhysicalIndexDef& index : def.physicalIndexes) {
            SCOPED_TRACE(indexLabel(def, index));
            ++stats.indexes;
            const std::vector<IndexedRow> rows = indexedRows(*table, index);

            // The walk yields exactly the live rows the index holds, each once: an index that
            // ignores nulls leaves out the rows whose index columns are all null.
            IndexCursor c(db.pager(), db.traits(), index.firstPage);
            std::vector<RowId> walked;
            for (bool ok = c.first(); ok; ok = c.next()) walked.push_back(c.rowId());
            if (c.pagesEntered().size() > 1) ++stats.multiLevel;
            std::vector<RowId> live;
            for (const IndexedRow& r : rows)
                if (!indexLeavesOut(index, r.keyValues)) live.push_back(r.row);
            std::vector<RowId> sortedWalk = walked;
            std::sort(sortedWalk.begin(), sortedWalk.end());
            std::sort(live.begin(), live.end());
            EXPECT_EQ(sortedWalk, live);

            // In key order for an integer first column.
            const Column& first = def.columns.at(index.columns.at(0).column);
            if (isIntegerKeyType(first.type) && first.type != ColumnType::Boolean) {
                std::map<RowId, Value> valueOf;
                for (const IndexedRow& r : rows) valueOf[r.row] = r.keyValues[0];
                const bool asc = index.columns[0].ascending;
                for (std::size_t i = 1; i < walked.size(); ++i) {
                    const Value& a = valueOf[walked[i - 1]];
                    const Value& b = valueOf[walked[i]];
                    if (a.isNull() || b.isNull()) {
                        EXPECT_FALSE(asc ? (b.isNull() && !a.isNull()) : (a.isNull() && !b.isNull()));
                        continue;
                    }
                    EXPECT_TRUE(asc ? a.i <= b.i : a.i >= b.i) << a.i << " then " << b.i;
                }
            }

            // And the whole index passes the check.
            IndexCheckResult check = checkIndex(db.pager(), db.traits(), def, index, rows);
            EXPECT_TRUE(check.problems.empty()) << check.problems.front();
            EXPECT_FALSE(check.pages.empty());
        }
    }
}

TEST(IndexTree, WalksEveryIndexOfEveryFixtureInKeyOrder) {
    IndexStats stats;
    for (const std::string& rel : testing::readableFixtures(false)) verifyWalks(rel, stats);
    // deep_index (2 formats x 2 player indexes), compIndexTest (2 formats), binIdxTest (2 indexes).
    EXPECT_GT(stats.indexes, 300);
    EXPECT_GE(stats.multiLevel, 8);
}

TEST(IndexTree, WalksTheThreeLevelIndexesOfTheLargeFixture) {
    IndexStats stats;
    verifyWalks("zkt/large/V2000.mdb", stats);
    EXPECT_GE(stats.multiLevel, 2);
}

// Every distinct value of an integer first column is found by descending, and finds exactly the
// rows that hold it; values that no row holds find nothing.
void verifyLookups(const std::string& rel, const std::string& tableName) {
    SCOPED_TRACE(rel + " " + tableName);
    DatabaseImpl db(fixturesRoot() / rel, OpenMode::ReadOnly);
    const Pager::ReadScope scope(db.pager());
    TableImpl* table = db.anyTable(tableName);
    ASSERT_NE(table, nullptr);
    const TableDef& def = table->def();
    int checked = 0;
    for (const PhysicalIndexDef& index : def.physicalIndexes) {
        const Column& first = def.columns.at(index.columns.at(0).column);
        if (!isIntegerKeyType(first.type)) continue;
        std::map<std::int64_t, std::set<RowId>> expected;
        for (const IndexedRow& r : indexedRows(*table, index))
            if (!r.keyValues[0].isNull()) expected[r.keyValues[0].i].insert(r.row);
        for (const auto& [key, rows] : expected) {
            std::vector<RowId> found = lookupIntegerKey(db.pager(), db.traits(), def, index, key);
            EXPECT_EQ(std::set<RowId>(found.begin(), found.end()), rows) << "key " << key;
            EXPECT_EQ(found.size(), rows.size()) << "key " << key;
            ++checked;
        }
        for (std::int64_t missing :
             {std::int64_t(-1), std::int64_t(0), std::int64_t(123456789), std::int64_t(1) << 40}) {
            if (expected.count(missing)) continue;
            EXPECT_TRUE(lookupIntegerKey(db.pager(), db.traits(), def, index, missing).empty()) << missing;
        }
    }
    EXPECT_GT(checked, 0);
}

TEST(IndexTree, LooksUpIntegerKeysByDescending) {
    const std::pair<const char*, const char*> cases[] = {
        {"zkt/deep_index/V2000.mdb", "PointLeaguePlayer"},    {"zkt/deep_index/V2010.accdb", "PointLeaguePlayer"},
        {"zkt/deep_index/V2010.accdb", "PointLeagueContest"}, {"zkt/null_links/V2003.mdb", "PointLeaguePlayer"},
        {"zkt/ri_cascade/V2016.accdb", "PointLeagueContest"}, {"access/V1997/indexTestV1997.mdb", "Table1"},
        {"access/V2000/indexTestV2000.mdb", "Table1"},
    };
    for (const auto& [rel, table] : cases) verifyLookups(rel, table);
}

TEST(IndexTree, LookupReadsFewPagesOfTheLargeFixture) {
    DatabaseImpl db(fixturesRoot() / "zkt/large/V2016.accdb", OpenMode::ReadOnly);
    const Pager::ReadScope scope(db.pager());
    TableImpl* table = db.anyTable("PointLeaguePlayer");
    ASSERT_NE(table, nullptr);
    for (const PhysicalIndexDef& index : table->def().physicalIndexes) {
        const Column& first = table->def().columns.at(index.columns.at(0).column);
        ASSERT_EQ(first.type, ColumnType::Long);
        auto key = encodeIntegerKey(first.type, index.columns[0].ascending, 4242);
        ASSERT_TRUE(key);
        IndexCursor c(db.pager(), db.traits(), index.firstPage);
        ASSERT_TRUE(c.seek(key->span()));
        // Root, one intermediate page, and at most two leaves for 40 players of one contest.
        EXPECT_LE(c.pagesEntered().size(), 4u);
        EXPECT_EQ(c.depth(), 2u);
    }
}

}  // namespace
}  // namespace vz::engine
