// Deletions from index shapes the tournament's own files never have, made by Access and by the
// independent library: indexes that leave out all-null rows, an intermediate page whose entry grows
// past what it holds and must split, a free-page map of the reference kind with empty slots, and a
// four-level tree whose intermediate pages link only within one parent.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "common/json.h"
#include "delete_support.h"
#include "dump_compare.h"
#include "engine/format/data_page.h"
#include "engine/format/page_supply.h"
#include "engine/format/usage_map.h"
#include "engine/format/usage_map_write.h"
#include "engine/index/index_check.h"
#include "engine/index/index_delete.h"
#include "engine/index/index_page.h"
#include "engine/index/index_page_write.h"
#include "engine/index/index_tree.h"
#include "index_test_support.h"

using namespace vz::engine;
using namespace vz::test;
using vz::testing::Json;

namespace {

Json& field(Json& object, const std::string& key) {
    for (auto& [k, v] : object.fields)
        if (k == key) return v;
    throw std::runtime_error("no field " + key);
}

Json& tableOf(Json& dump, const std::string& name) {
    for (Json& t : field(dump, "tables").items)
        if (t.get("name") && t.get("name")->text == name) return t;
    throw std::runtime_error("no table " + name + " in the dump");
}

// Levels of intermediate pages above the leaves of the table's index.
std::size_t intermediateLevels(Database& db, const std::string& table, std::size_t physical) {
    DatabaseImpl& d = impl(db);
    const Pager::ReadScope scope(d.pager());
    IndexCursor c(d.pager(), d.traits(), d.anyTable(table)->def().physicalIndexes.at(physical).firstPage);
    c.first();
    return c.depth();
}

std::set<std::uint32_t> freePages(Database& db) {
    DatabaseImpl& d = impl(db);
    const Pager::ReadScope scope(d.pager());
    const std::vector<std::uint32_t> free = readUsageMap(d.pager(), d.traits(), kGlobalUsageMap);
    return {free.begin(), free.end()};
}

// The pages of every index tree of the table.
std::set<std::uint32_t> treePages(Database& db, const std::string& table) {
    DatabaseImpl& d = impl(db);
    const Pager::ReadScope scope(d.pager());
    TableImpl* t = d.anyTable(table);
    std::set<std::uint32_t> pages;
    for (const PhysicalIndexDef& index : t->def().physicalIndexes) {
        const IndexCheckResult r =
            checkIndex(d.pager(), d.traits(), t->def(), index, vz::engine::testing::indexedRows(*t, index));
        pages.insert(r.pages.begin(), r.pages.end());
    }
    return pages;
}

void deleteOne(Database& db, Table& t, RowId row) {
    inOneStatement(db, [&] { return db.deleteRow(t, row); });
}

std::vector<RowId> liveRows(Table& t) {
    std::vector<RowId> ids;
    for (auto c = t.scan(); c->next();) ids.push_back(c->rowId());
    return ids;
}

}  // namespace

// Rows whose every index column is NULL have no entry in an index that ignores nulls; each row,
// with an entry or without, deletes, and the file stays sound and dumps as expected after each.
TEST(DeleteShapes, IgnoreNullsIndexesLoseEveryRowInTurn) {
    const std::pair<const char*, const char*> cases[] = {
        {"access/V2000/testIndexPropertiesV2000.mdb", "TableIgnoreNulls1"},
        {"access/V2000/testIndexPropertiesV2000.mdb", "TableIgnoreNulls2"},
        {"edge/ignore-nulls-V2010.accdb", "T"},
        {"edge/ignore-nulls-text-V2000.mdb", "T"},
    };
    for (const auto& [file, table] : cases) {
        SCOPED_TRACE(std::string(file) + " " + table);
        const fs::path source = fixtures() / file;
        Json expected = vz::testing::parseJson(readText(fs::path(source).replace_extension(".json")));
        TempCopy copy(source);
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        Table* t = db->table(table);
        ASSERT_NE(t, nullptr);
        // Each row with its first column's value, which names it in the dump.
        std::vector<std::pair<RowId, std::string>> rows;
        for (auto c = t->scan(); c->next();) {
            const Value v = c->value(0);
            rows.emplace_back(c->rowId(), v.kind == Value::Kind::Int ? std::to_string(v.i) : v.s);
        }
        ASSERT_GE(rows.size(), 2u);
        for (const auto& [row, name] : rows) {
            SCOPED_TRACE("row " + name);
            ASSERT_NO_THROW(deleteOne(*db, *t, row));
            const CheckReport r = db->check();
            ASSERT_TRUE(r.problems.empty()) << joined(r.problems);
            Json& expectedTable = tableOf(expected, table);
            Json& count = field(expectedTable, "rowCount");
            count.text = std::to_string(std::stoul(count.text) - 1);
            std::vector<Json>& left = field(expectedTable, "rows").items;
            const auto gone =
                std::find_if(left.begin(), left.end(), [&](const Json& j) { return j.items.at(0).text == name; });
            ASSERT_NE(gone, left.end());
            left.erase(gone);
            const auto diffs = vz::testing::compareDumps(expected, vz::testing::parseJson(dumpText(*db)));
            ASSERT_TRUE(diffs.empty()) << diffs.front();
        }
    }
}

// Deleting ID 23 leaves the leaf's last entry with a 249-character key: the root's entry for that
// leaf takes it and no longer fits, so the root splits and the tree grows a level. Every other row
// then goes in a shuffled order; the file grows only by pages the splits took.
TEST(DeleteShapes, AnIntermediateEntryThatGrowsSplitsItsPage) {
    const fs::path source = fixtures() / "edge/node-entry-grows-V2010.accdb";
    for (const bool batch : {false, true}) {
        SCOPED_TRACE(batch ? "in a batch" : "alone");
        TempCopy copy(source);
        const std::uintmax_t sizeBefore = fs::file_size(copy.file);
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        const std::uint32_t pagesBefore = static_cast<std::uint32_t>(sizeBefore / db->pageSize());
        Table* t = db->table("T");
        ASSERT_NE(t, nullptr);
        const std::vector<PhysicalIndexDef>& indexes = impl(*db).anyTable("T")->def().physicalIndexes;
        const std::size_t ixS = indexes.size() - 1;
        ASSERT_EQ(indexes.at(ixS).columns.at(0).column, 1u) << "the index on S";
        const std::size_t levels = intermediateLevels(*db, "T", ixS);
        const std::size_t freeBefore = freePages(*db).size();

        if (batch) db->beginBatch();
        const std::vector<RowId> id23 = t->findRows(0, 23);
        ASSERT_EQ(id23.size(), 1u);
        ASSERT_NO_THROW(deleteOne(*db, *t, id23[0]));
        if (batch) db->endBatch();
        CheckReport r = db->check();
        ASSERT_TRUE(r.problems.empty()) << joined(r.problems);
        EXPECT_EQ(intermediateLevels(*db, "T", ixS), levels + 1) << "the root split";
        EXPECT_EQ(fs::file_size(copy.file), sizeBefore + (2 - std::min<std::size_t>(freeBefore, 2)) * db->pageSize())
            << "the root's two new pages, from the free pages first";
        if (batch) continue;

        std::vector<RowId> rows = liveRows(*t);
        std::shuffle(rows.begin(), rows.end(), std::mt19937(36));
        for (std::size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE("the " + std::to_string(i + 1) + "th row deleted");
            ASSERT_NO_THROW(deleteOne(*db, *t, rows[i]));
            r = db->check();
            ASSERT_TRUE(r.problems.empty()) << joined(r.problems);
            const std::uint32_t pages = static_cast<std::uint32_t>(fs::file_size(copy.file) / db->pageSize());
            const std::set<std::uint32_t> free = freePages(*db), trees = treePages(*db, "T");
            for (std::uint32_t p = pagesBefore; p < pages; ++p)
                ASSERT_TRUE(free.count(p) || trees.count(p))
                    << "page " << p << " was added and is neither free nor used";
        }
        EXPECT_FALSE(t->scan()->next());
        if (kMdbExportOracle) {
            EXPECT_TRUE(mdbExportFirstColumn(copy.file, "T").empty());
        }
    }
}

// Access leaves the slots of a reference map that name no map page at 0 or negative (here 24
// zeros and 0xFFFFFF80 in the free-page map): the file is sound and repair has nothing to do. A
// positive slot beyond the file is still damage.
TEST(DeleteShapes, ReferenceMapSlotsThatNameNoPage) {
    const fs::path source = fixtures() / "access/V2000/testRefGlobalV2000.mdb";
    {
        TempCopy copy(source);
        const std::string before = readText(copy.file);
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        const CheckReport r = db->check();
        EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
        EXPECT_TRUE(db->planRepair().nothingToRepair);
        EXPECT_TRUE(db->repair().nothingToRepair);
        db.reset();
        EXPECT_TRUE(readText(copy.file) == before) << "the file is byte for byte as it was";
    }
    TempCopy copy(source);
    std::string bytes = readText(copy.file);
    std::size_t slot = 0;
    {
        auto db = Database::open(copy.file, OpenMode::ReadOnly);
        DatabaseImpl& d = impl(*db);
        const Pager::ReadScope scope(d.pager());
        const PageRef page = d.pager().page(kGlobalUsageMap.page);
        const RowSlot row = rowSlot(page, d.traits(), kGlobalUsageMap.row);
        ASSERT_EQ(page.u8(row.start), 1) << "a reference map";
        ASSERT_EQ(page.u32(row.start + 1), 0u);
        slot = kGlobalUsageMap.page * db->pageSize() + row.start + 1;
    }
    const std::uint32_t beyond = static_cast<std::uint32_t>(bytes.size() / 2048 + 10);
    for (int i = 0; i < 4; ++i) bytes[slot + i] = static_cast<char>(beyond >> (8 * i));
    writeText(copy.file, bytes);
    auto db = Database::open(copy.file, OpenMode::ReadOnly);
    const CheckReport r = db->check();
    ASSERT_FALSE(r.problems.empty());
    EXPECT_NE(joined(r.problems).find("The database's page map cannot be read"), std::string::npos)
        << joined(r.problems);
}

// The independent library links a four-level tree's intermediate pages only among one parent's
// children, 0 at each parent's ends; Access and this engine link each level end to end. Both are
// sound; a link to a wrong page is not.
TEST(DeleteShapes, IntermediateLinksWithinOrAcrossParents) {
    const fs::path source = fixtures() / "edge/four-level-links-V2010.accdb";
    // The two intermediate pages at the edge of two parents, as the library left them.
    struct Link {
        std::uint32_t page, next;
    };
    Link edge{};
    std::size_t nextAt = 0, pageSize = 0;  // where a page's next link lies
    {
        auto db = Database::open(source, OpenMode::ReadOnly);
        const CheckReport r = db->check();
        EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
        DatabaseImpl& d = impl(*db);
        nextAt = d.traits().indexNextPageOffset;
        pageSize = db->pageSize();
        const Pager::ReadScope scope(d.pager());
        const PhysicalIndexDef& ixS = d.anyTable("T")->def().physicalIndexes.back();
        IndexCursor c(d.pager(), d.traits(), ixS.firstPage);
        ASSERT_TRUE(c.first());
        ASSERT_EQ(c.depth(), 3u) << "four levels";
        // Down the first child of the root's first child, then along the level.
        IndexPage page;
        parseIndexPage(d.pager(), d.traits(), c.levelPage(2).number, page);
        for (std::uint32_t n = page.number; edge.page == 0 && n != 0;) {
            parseIndexPage(d.pager(), d.traits(), n, page);
            if (page.next == 0) edge.page = n;
            n = page.next;
        }
        ASSERT_NE(edge.page, 0u);
        // The page after it on the level: the first child of the root's second child.
        IndexPage root, second;
        parseIndexPage(d.pager(), d.traits(), c.levelPage(0).number, root);
        const std::uint32_t secondParent = root.entryCount() > 1 ? root.child(1) : root.tail;
        parseIndexPage(d.pager(), d.traits(), secondParent, second);
        ASSERT_FALSE(second.leaf);
        edge.next = second.entryCount() > 0 ? second.child(0) : second.tail;
        ASSERT_NE(edge.next, 0u);
    }
    for (const auto& [next, sound] : {std::pair{edge.next, true}, std::pair{edge.page, false}}) {
        SCOPED_TRACE("page " + std::to_string(edge.page) + " linked on to " + std::to_string(next));
        TempCopy copy(source);
        std::string bytes = readText(copy.file);
        for (int i = 0; i < 4; ++i)
            bytes[std::size_t(edge.page) * pageSize + nextAt + i] = static_cast<char>(next >> (8 * i));
        writeText(copy.file, bytes);
        auto db = Database::open(copy.file, OpenMode::ReadOnly);
        const CheckReport r = db->check();
        if (sound) {
            EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
        } else {
            EXPECT_NE(joined(r.problems).find("links on to page " + std::to_string(next) + " instead of"),
                      std::string::npos)
                << joined(r.problems);
        }
    }
}

namespace {

// A tree laid out by hand on an index's root page and pages the supply takes, inside an open
// statement: leaves of the entries given, linked end to end; over them, when `groups` is given, a
// level of intermediate pages each naming that many leaves; the root over the top level. Keys are
// [0x7F, 'k', j >> 8, j & 0xFF] padded with 'p' to the length asked, so entry j sorts by j.
struct HandTree {
    DatabaseImpl& db;
    const TableDef& def;
    const PhysicalIndexDef& index;
    FreePageSupply& supply;
    std::vector<RowId> rows;  // row j of the table, for entry j

    std::vector<std::uint8_t> entry(std::size_t j, std::size_t keyLength) const {
        std::vector<std::uint8_t> e{0x7F, 'k', std::uint8_t(j >> 8), std::uint8_t(j & 0xFF)};
        e.resize(std::max<std::size_t>(keyLength, 4), 'p');
        e.push_back(std::uint8_t(rows[j].page >> 16));
        e.push_back(std::uint8_t(rows[j].page >> 8));
        e.push_back(std::uint8_t(rows[j].page));
        e.push_back(std::uint8_t(rows[j].row));
        return e;
    }

    struct Page {
        std::uint32_t number;
        std::vector<std::uint8_t> last;  // key and row pointer of the last entry below it
    };

    // Writes one level of pages; each gets its children (or entries) and returns how its parent
    // names it.
    std::vector<Page> level(const std::vector<std::vector<std::vector<std::uint8_t>>>& contents, bool leaf,
                            std::uint8_t height, std::uint32_t onlyPage) {
        Pager& pager = db.pager();
        std::vector<Page> pages;
        for (std::size_t i = 0; i < contents.size(); ++i)
            pages.push_back({contents.size() == 1 ? onlyPage : *supply.take(), {}});
        for (std::size_t i = 0; i < contents.size(); ++i) {
            IndexPageImage img;
            img.number = pages[i].number;
            img.leaf = leaf;
            img.prev = i == 0 ? 0 : pages[i - 1].number;
            img.next = i + 1 == contents.size() ? 0 : pages[i + 1].number;
            for (const auto& e : contents[i]) img.push_back(e);
            if (!leaf && img.count() >= 2) {
                const std::span<const std::uint8_t> back = img.back();
                img.tail = (std::uint32_t(back[back.size() - 4]) << 24) | (std::uint32_t(back[back.size() - 3]) << 16) |
                           (std::uint32_t(back[back.size() - 2]) << 8) | back[back.size() - 1];
                img.pop_back();
            }
            encodeNewIndexPage(img, db.traits(), def.tdefPage, height,
                               std::span<std::uint8_t>(pager.writablePage(img.number), db.traits().pageSize));
            const std::span<const std::uint8_t> last = contents[i].back();
            pages[i].last.assign(last.begin(), last.end() - (leaf ? 0 : 4));
        }
        return pages;
    }

    static std::vector<std::vector<std::vector<std::uint8_t>>> naming(const std::vector<Page>& children,
                                                                      std::size_t from, std::size_t to) {
        std::vector<std::vector<std::uint8_t>> entries;
        for (std::size_t i = from; i < to; ++i) {
            std::vector<std::uint8_t> e = children[i].last;
            for (int shift = 24; shift >= 0; shift -= 8) e.push_back(std::uint8_t(children[i].number >> shift));
            entries.push_back(std::move(e));
        }
        return {entries};
    }
};

}  // namespace

// On every format, a tree laid out so that removing one short entry, the last of its leaf, hands
// its parent the much longer key before it: the parent no longer fits and splits. Once as the
// root (the tree grows a level, the root stays on its page), once as an intermediate page (its
// first entries move to a new page before it, which the root then names). The result passes the
// index check (on Jet 3 also each page's recorded height) and walks as the entries left.
TEST(DeleteShapes, SplitsOnEveryFormatAtTheRootAndBelowIt) {
    struct Case {
        const char* file;
        const char* table;
        const char* column;  // a text column that an index leads with: the check leaves its keys alone
    };
    for (const Case c : {Case{"realworld/nwind.mdb", "Customers", "CustomerID"},
                         Case{"zkt/text_indexes/V2000.mdb", "PointLeaguePlayer", "PlayerName"},
                         Case{"edge/node-entry-grows-V2010.accdb", "T", "S"}}) {
        for (const bool belowRoot : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (belowRoot ? ", below the root" : ", at the root"));
            TempCopy copy(fixtures() / c.file);
            DatabaseImpl db(copy.file, OpenMode::ReadWrite);
            const FormatTraits& t = db.traits();
            TableImpl* table = db.anyTable(c.table);
            ASSERT_NE(table, nullptr);
            const TableDef& def = table->def();
            const std::size_t column = *table->columnIndex(c.column);
            const PhysicalIndexDef* index = nullptr;
            for (const PhysicalIndexDef& p : def.physicalIndexes)
                if (p.columns.size() == 1 && p.columns[0].column == column) index = &p;
            ASSERT_NE(index, nullptr);

            db.begin();
            FreePageSupply supply(db.pager(), t);
            HandTree tree{db, def, *index, supply, {}};
            for (auto cur = table->scan(); cur->next();) tree.rows.push_back(cur->rowId());
            // Node entries of `longKey` bytes fill a page but for less than one more; the short
            // entry's leaf holds the long entry before it, which then no longer fits.
            const std::size_t area = t.pageSize - (t.indexEntryMaskOffset + t.indexEntryMaskLength);
            const std::size_t longKey = t.pageSize / 20, longerKey = t.pageSize / 6, shortKey = 4;
            const std::size_t named = (area - (shortKey + 8)) / (longKey + 8) + 1;  // entries of the full page
            const std::size_t t0 = named / 2;                                       // the short entry's leaf
            std::vector<std::vector<std::vector<std::uint8_t>>> leaves;
            std::size_t j = 0;
            for (std::size_t leaf = 0; leaf < named + 1 + (belowRoot ? 2 : 0); ++leaf) {
                if (leaf == t0) {
                    leaves.push_back({tree.entry(j, longerKey), tree.entry(j + 1, shortKey)});
                    j += 2;
                } else {
                    leaves.push_back({tree.entry(j++, longKey)});
                }
            }
            ASSERT_LE(j, tree.rows.size()) << "the table has too few rows for the tree";
            const std::vector<HandTree::Page> leafPages = tree.level(leaves, true, 0, index->firstPage);
            if (belowRoot) {
                std::vector<std::vector<std::vector<std::uint8_t>>> mids = HandTree::naming(leafPages, 0, named + 1);
                mids.push_back(HandTree::naming(leafPages, named + 1, leafPages.size())[0]);
                const std::vector<HandTree::Page> midPages = tree.level(mids, false, 1, index->firstPage);
                tree.level(HandTree::naming(midPages, 0, midPages.size()), false, 2, index->firstPage);
            } else {
                tree.level(HandTree::naming(leafPages, 0, leafPages.size()), false, 1, index->firstPage);
            }
            std::vector<IndexedRow> all, left;
            for (std::size_t k = 0; k < j; ++k) {
                all.push_back({tree.rows[k], {}});
                if (k != t0 + 1) left.push_back(all.back());
            }
            const IndexCheckResult laidOut = checkIndex(db.pager(), t, def, *index, std::span<const IndexedRow>(all));
            ASSERT_TRUE(laidOut.problems.empty()) << "as laid out:\n" << joined(laidOut.problems);

            const std::uint32_t pagesBefore = db.pager().pageCount();
            IndexRemoval removal = removeIndexEntry(
                db.pager(), t, def, *index, tree.rows[t0 + 1], {}, [](std::uint32_t) {},
                [&] { return *supply.take(); });
            ASSERT_TRUE(removal.found);
            EXPECT_EQ(removal.takenPages.size(), belowRoot ? 1u : 2u);
            EXPECT_LE(db.pager().pageCount(), pagesBefore + removal.takenPages.size());
            const IndexCheckResult after = checkIndex(db.pager(), t, def, *index, std::span<const IndexedRow>(left));
            EXPECT_TRUE(after.problems.empty()) << joined(after.problems);

            IndexCursor cur(db.pager(), t, index->firstPage);
            std::vector<RowId> walked;
            for (bool ok = cur.first(); ok; ok = cur.next()) walked.push_back(cur.rowId());
            std::vector<RowId> expected;
            for (const IndexedRow& r : left) expected.push_back(r.row);
            EXPECT_EQ(walked, expected);
            EXPECT_EQ(cur.depth(), 2u) << "a root that splits adds a level; a page below it does not";
            db.rollback();
        }
    }
}
