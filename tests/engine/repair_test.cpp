// Repair: each kind of index damage a torn or stray write leaves, on files of every format, is first
// found by the check, then repaired from the table's rows so that the check finds nothing and the
// dump is the file's own again; what repair cannot mend is refused with the file unchanged. (A
// repair cut off at any write is tested on the large fixture, in large_repair_check.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "common/stop_at_write.h"
#include "delete_support.h"
#include "engine/check/repair.h"
#include "engine/format/usage_map.h"
#include "engine/format/usage_map_write.h"
#include "engine/index/index_check.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/index_page_write.h"
#include "engine/index/index_tree.h"
#include "engine/table/row_delete.h"
#include "engine/table/row_locator.h"

using namespace vz::engine;
using namespace vz::test;

namespace {

// The damaged index: a table and one of its physical indexes, all of whose columns repair encodes.
struct Target {
    std::string table;
    std::size_t physical = 0;
};

// The first user table with at least `rows` rows, no index repair cannot encode and no rows that
// an enforced relationship protects, and its first index of at least `pages` pages.
Target findTarget(DatabaseImpl& db, std::size_t rows, std::size_t pages) {
    const std::vector<Relationship> relationships = db.relationships();
    const Pager::ReadScope scope(db.pager());
    for (const std::string& name : db.tableNames()) {
        TableImpl* t = db.anyTable(name);
        const bool parent = std::any_of(relationships.begin(), relationships.end(), [&](const Relationship& r) {
            return r.referentialIntegrity && r.parentTable == name;
        });
        bool fixed = !t->def().physicalIndexes.empty();
        for (const PhysicalIndexDef& index : t->def().physicalIndexes)
            for (const IndexColumn& ic : index.columns)
                fixed = fixed && isFixedKeyType(t->def().columns[ic.column].type);
        std::size_t live = 0;
        for (auto c = t->scan(); c->next();) ++live;
        if (parent || !fixed || live < rows) continue;
        for (std::size_t i = 0; i < t->def().physicalIndexes.size(); ++i) {
            IndexCursor c(db.pager(), db.traits(), t->def().physicalIndexes[i].firstPage);
            for (bool ok = c.first(); ok; ok = c.next()) {}
            if (c.pagesEntered().size() >= pages) return {name, i};
        }
    }
    throw std::runtime_error("no table to damage");
}

struct Damage {
    const char* what;
    std::size_t pages;  // the index needs at least this many pages
    // Changes the file through the open statement.
    void (*apply)(DatabaseImpl& db, const Target& target);
};

const PhysicalIndexDef& indexOf(DatabaseImpl& db, const Target& t) {
    return db.anyTable(t.table)->def().physicalIndexes.at(t.physical);
}

// The first leaf of the index, as parsed now.
IndexPage firstLeaf(DatabaseImpl& db, const Target& t) {
    IndexCursor c(db.pager(), db.traits(), indexOf(db, t).firstPage);
    if (!c.first()) throw std::runtime_error("empty index");
    IndexPage leaf = c.leaf();
    return leaf;
}

std::span<std::uint8_t> writable(DatabaseImpl& db, std::uint32_t page) {
    return {db.pager().writablePage(page), db.traits().pageSize};
}

// What a write cut off halfway leaves: the later half of the page's entries zeroed.
void tear(DatabaseImpl& db, const IndexPage& page) {
    const std::size_t from = (page.spans.front().offset + page.usedBytes) / 2;
    std::span<std::uint8_t> w = writable(db, page.number);
    std::fill(w.begin() + static_cast<std::ptrdiff_t>(from), w.end(), std::uint8_t(0));
}

const Damage kDamages[] = {
    {"an entry removed from a leaf", 1,
     [](DatabaseImpl& db, const Target& t) {
         const IndexPage leaf = firstLeaf(db, t);
         removeIndexEntryInPlace(writable(db, leaf.number), leaf, 1, db.traits());
     }},
    {"an entry pointing at a deleted row", 1,
     [](DatabaseImpl& db, const Target& t) {
         const IndexPage leaf = firstLeaf(db, t);
         TableImpl* table = db.anyTable(t.table);
         markRowDeleted(db.pager(), db.traits(), table->def(), leaf.rowId(1));
     }},
    {"two entries in the wrong order", 1,
     [](DatabaseImpl& db, const Target& t) {
         const IndexPage leaf = firstLeaf(db, t);
         IndexPageImage img = decodeIndexPage(leaf);
         const std::vector<std::uint8_t> a(img.entry(0).begin(), img.entry(0).end());
         const std::vector<std::uint8_t> b(img.entry(1).begin(), img.entry(1).end());
         img.replace(0, b);
         img.replace(1, a);
         encodeIndexPage(img, db.traits(), writable(db, leaf.number));
     }},
    {"the second half of a leaf's entries zeroed", 1,
     [](DatabaseImpl& db, const Target& t) { tear(db, firstLeaf(db, t)); }},
    {"a leaf's sibling link broken", 1,
     [](DatabaseImpl& db, const Target& t) {
         const IndexPage leaf = firstLeaf(db, t);
         putU32(writable(db, leaf.number).data() + db.traits().indexNextPageOffset, leaf.number);
     }},
    {"an intermediate page's child pointer wrong", 3,
     [](DatabaseImpl& db, const Target& t) {
         IndexPage root;
         parseIndexPage(db.pager(), db.traits(), indexOf(db, t).firstPage, root);
         if (root.leaf || root.entryCount() < 2) throw std::runtime_error("no intermediate page");
         const std::size_t at = root.spans[0].offset + root.spans[0].length - 4;  // child of entry 0
         std::uint8_t* w = writable(db, root.number).data() + at;
         const std::uint32_t other = root.child(1);
         for (int i = 0; i < 4; ++i) w[i] = static_cast<std::uint8_t>(other >> (24 - 8 * i));
     }},
    {"a stored row count off by some rows", 1,
     [](DatabaseImpl& db, const Target& t) {
         TableImpl* table = db.anyTable(t.table);
         setStoredRowCount(db.pager(), db.traits(), table->def(), table->def().rowCount + 3);
     }},
    // The new tree has neither old pages nor free ones to take: the file grows. An index map that is
    // an inline window (Northwind's cover its first 1,024 pages) may then become a reference map.
    {"every page below the root zeroed, with no page free", 3,
     [](DatabaseImpl& db, const Target& t) {
         IndexCursor c(db.pager(), db.traits(), indexOf(db, t).firstPage);
         for (bool ok = c.first(); ok; ok = c.next()) {}
         for (std::uint32_t p : c.pagesEntered())
             if (p != indexOf(db, t).firstPage) std::ranges::fill(writable(db, p), std::uint8_t(0));
         for (std::uint32_t p : readUsageMap(db.pager(), db.traits(), kGlobalUsageMap))
             setUsageMapBit(db.pager(), db.traits(), kGlobalUsageMap, p, false);
     }},
};

// Files of every format: tournament files (Jet 4, ACE), Access-made Jet 3, RC4-encoded Jet 3 and
// Jet 4, and files whose indexes have intermediate pages.
const char* kFiles[] = {
    "zkt/basic/V2000.mdb",           "zkt/basic/V2003.mdb",         "zkt/basic/V2007.accdb",
    "zkt/basic/V2010.accdb",         "zkt/basic/V2016.accdb",       "access/V1997/indexTestV1997.mdb",
    "access/encrypted/db97-enc.mdb", "access/encrypted/db-enc.mdb", "realworld/nwind.mdb",
    "zkt/deep_index/V2000.mdb",      "zkt/deep_index/V2010.accdb",
};

void damage(const fs::path& file, const Damage& d, const Target& target) {
    DatabaseImpl db(file, OpenMode::ReadWrite);
    db.pager().begin();
    d.apply(db, target);
    db.pager().commit();
}

}  // namespace

TEST(Repair, FindsAndMendsEachKindOfIndexDamageOnEveryFormat) {
    std::size_t repaired = 0;
    for (const char* rel : kFiles) {
        const fs::path source = fixtures() / rel;
        std::string originalDump;
        std::optional<Target> small, multiLevel;
        {
            TempCopy probe(source);
            auto db = Database::open(probe.file, OpenMode::ReadWrite);
            originalDump = dumpText(*db);
            small = findTarget(impl(*db), 2, 1);
            try {
                multiLevel = findTarget(impl(*db), 3, 3);
            } catch (const std::runtime_error&) {}
        }
        for (const Damage& d : kDamages) {
            const std::optional<Target>& target = d.pages > 1 ? multiLevel : small;
            if (!target) continue;
            SCOPED_TRACE(std::string(rel) + ", " + d.what + ", table " + target->table);
            TempCopy copy(source);
            damage(copy.file, d, *target);
            // What a proper delete of the same row leaves is what the repair must reach.
            std::string wanted = originalDump;
            if (std::string(d.what) == "an entry pointing at a deleted row") {
                TempCopy oracle(source);
                RowId row;
                {
                    DatabaseImpl db(oracle.file, OpenMode::ReadOnly);
                    const Pager::ReadScope scope(db.pager());
                    row = firstLeaf(db, *target).rowId(1);
                }
                auto db = Database::open(oracle.file, OpenMode::ReadWrite);
                inOneStatement(*db, [&] { return db->deleteRow(*db->table(target->table), row); });
                wanted = dumpText(*db);
            }
            auto db = Database::open(copy.file, OpenMode::ReadWrite);
            // The new trees go to the file page by page before the commit, as on a large file.
            impl(*db).pager().setStatementBudget(db->pageSize());
            const CheckReport found = db->check();
            EXPECT_FALSE(found.problems.empty() && found.notes.empty()) << "the check missed it";
            const RepairSummary plan = db->planRepair();
            EXPECT_TRUE(plan.refusals.empty()) << joined(plan.refusals);
            EXPECT_FALSE(plan.nothingToRepair);
            const std::uintmax_t sizeBefore = fs::file_size(copy.file);
            const RepairSummary done = db->repair();
            EXPECT_EQ(done.rebuilds, plan.rebuilds);
            const CheckReport after = db->check();
            EXPECT_TRUE(after.problems.empty()) << joined(after.problems);
            EXPECT_TRUE(after.notes.empty()) << joined(after.notes);
            EXPECT_TRUE(db->planRepair().nothingToRepair);
            const std::string got = dumpText(*db);
            EXPECT_EQ(got, wanted) << firstDifference(got, wanted);
            if (std::string(d.what).starts_with("every page below the root")) {
                EXPECT_GT(fs::file_size(copy.file), sizeBefore) << "the file grew";
            } else {
                EXPECT_EQ(fs::file_size(copy.file), sizeBefore);
            }
            ++repaired;
        }
    }
    EXPECT_EQ(repaired, 11u * 6u + 3u * 2u);  // the cases of intermediate pages on the three files with them
}

// The plan shown is carried out only while the file is as it was: changed since by another
// opening, it is planned again, and what changed is repaired too.
TEST(Repair, PlansAgainWhenTheFileChangedSinceThePlanWasShown) {
    for (const char* rel : {"zkt/basic/V2000.mdb", "zkt/basic/V2016.accdb"}) {
        SCOPED_TRACE(rel);
        TempCopy copy(fixtures() / rel);
        Target target;
        {
            DatabaseImpl db(copy.file, OpenMode::ReadOnly);
            target = findTarget(db, 2, 1);
        }
        damage(copy.file, kDamages[3], target);  // a torn leaf
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        const RepairSummary shown = db->planRepair();
        EXPECT_EQ(shown.rebuilds.size(), 1u);
        EXPECT_TRUE(shown.counts.empty());
        damage(copy.file, kDamages[6], target);  // meanwhile, a stored row count goes wrong
        const RepairSummary done = db->repair();
        EXPECT_EQ(done.rebuilds, shown.rebuilds);
        EXPECT_EQ(done.counts.size(), 1u);
        const CheckReport after = db->check();
        EXPECT_TRUE(after.problems.empty()) << joined(after.problems);
        EXPECT_TRUE(after.notes.empty()) << joined(after.notes);
    }
}

// A repair that grows the file, its new trees and map pages written early in parts, cut off at a
// spread of its writes and syncs (the pager's own tests stop at every one): reopened, the file is
// exactly as before (its old size) or after.
TEST(Repair, GrowingTheFileCutOffAnywhereLeavesTheFileBeforeOrAfter) {
    const Damage& growth = kDamages[std::size(kDamages) - 1];
    ASSERT_EQ(std::string(growth.what).substr(0, 25), "every page below the root");
    TempCopy damaged(fixtures() / "zkt/deep_index/V2010.accdb");
    {
        DatabaseImpl db(damaged.file, OpenMode::ReadOnly);
        const Target target = findTarget(db, 3, 3);
        damage(damaged.file, growth, target);
    }
    const std::string before = readText(damaged.file);
    const auto run = [&](const fs::path& file, StopAtWrite& stop) {
        auto db = Database::open(file, OpenMode::ReadWrite);
        impl(*db).pager().setFaultInjector(&stop);
        impl(*db).pager().setStatementBudget(16 * db->pageSize());
        db->repair();
        return impl(*db).pager().pagesWrittenEarly();
    };
    std::string after;
    std::vector<long> stops;
    {
        TempCopy copy(damaged.file);
        StopAtWrite counter;
        EXPECT_GT(run(copy.file, counter), 16u);
        const long points = counter.calls();
        after = readText(copy.file);
        ASSERT_GT(after.size(), before.size());
        // The first and last, the first page written early and the journal's next record after it,
        // and ten more anywhere.
        const std::vector<std::string>& seen = counter.seen();
        const auto firstWrite = std::find(seen.begin(), seen.end(), "database-write");
        ASSERT_NE(firstWrite, seen.end());
        const auto next = std::find(firstWrite, seen.end(), "journal-write");
        ASSERT_NE(next, seen.end());
        stops = {0, points - 1, static_cast<long>(firstWrite - seen.begin()), static_cast<long>(next - seen.begin())};
        std::mt19937 rng(31);
        for (int i = 0; i < 10; ++i) stops.push_back(std::uniform_int_distribution<long>(0, points - 1)(rng));
    }
    bool sawBefore = false, sawAfter = false;
    for (long k : stops) {
        SCOPED_TRACE("stopped at I/O call " + std::to_string(k));
        TempCopy copy(damaged.file);
        StopAtWrite stop(k);
        EXPECT_THROW(run(copy.file, stop), SimulatedCrash);
        { auto db = Database::open(copy.file, OpenMode::ReadWrite); }  // plays a journal back
        const std::string now = readText(copy.file);
        EXPECT_TRUE(now == before || now == after);
        sawBefore |= now == before;
        sawAfter |= now == after;
    }
    EXPECT_TRUE(sawBefore);
    EXPECT_TRUE(sawAfter);
}

// A sound file is left byte for byte as it is; so is one whose damaged index has a Text key, which
// repair cannot encode: it names the index and refuses.
TEST(Repair, LeavesSoundFilesAndRefusesWhatItCannotEncode) {
    {
        TempCopy copy(fixtures() / "zkt/basic/V2016.accdb");
        const std::string before = readText(copy.file);
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        EXPECT_TRUE(db->planRepair().nothingToRepair);
        EXPECT_TRUE(db->repair().nothingToRepair);
        db.reset();
        EXPECT_EQ(readText(copy.file), before);
    }
    for (const char* rel : {"zkt/text_indexes/V2003.mdb", "zkt/text_indexes/V2016.accdb"}) {
        SCOPED_TRACE(rel);
        TempCopy copy(fixtures() / rel);
        {
            DatabaseImpl db(copy.file, OpenMode::ReadWrite);
            db.pager().begin();
            TableImpl* players = db.anyTable("PointLeaguePlayer");
            std::size_t byName = 0;
            for (std::size_t i = 0; i < players->def().physicalIndexes.size(); ++i)
                if (players->def().columns[players->def().physicalIndexes[i].columns.at(0).column].name == "PlayerName")
                    byName = i;
            const IndexPage leaf = firstLeaf(db, {"PointLeaguePlayer", byName});
            removeIndexEntryInPlace(writable(db, leaf.number), leaf, 1, db.traits());
            db.pager().commit();
        }
        const std::string before = readText(copy.file);
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        const RepairSummary plan = db->planRepair();
        ASSERT_EQ(plan.refusals.size(), 1u);
        EXPECT_EQ(plan.refusals[0],
                  "index 'PlayerName' of table 'PointLeaguePlayer': its key has a Text column, "
                  "which repair cannot encode yet.");
        try {
            db->repair();
            ADD_FAILURE() << "the repair went ahead";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("index 'PlayerName'"), std::string::npos) << e.what();
        }
        db.reset();
        EXPECT_EQ(readText(copy.file), before);
    }
}

// Two rows given the same value of a unique index's one integer column (the first row's bytes
// copied over the second's): a rebuilt index would break the rule, so repair refuses, naming the
// index, and the file stays as it was. On a file whose index has intermediate pages too.
TEST(Repair, RefusesAUniqueKeyTwoRowsShare) {
    for (const char* rel : {"zkt/basic/V2000.mdb", "zkt/basic/V2016.accdb", "zkt/deep_index/V2010.accdb"}) {
        SCOPED_TRACE(rel);
        TempCopy copy(fixtures() / rel);
        std::string label;
        {
            DatabaseImpl db(copy.file, OpenMode::ReadWrite);
            db.pager().begin();
            for (const std::string& name : db.tableNames()) {
                const TableDef& def = db.anyTable(name)->def();
                for (const PhysicalIndexDef& index : def.physicalIndexes) {
                    const std::size_t col = index.columns.front().column;
                    if (!(index.flags & PhysicalIndexDef::kUnique) || index.columns.size() != 1 ||
                        !isIntegerKeyType(def.columns[col].type) || !label.empty())
                        continue;
                    std::vector<RowId> rows;
                    for (auto c = db.anyTable(name)->scan(); rows.size() < 2 && c->next();) rows.push_back(c->rowId());
                    if (rows.size() < 2) continue;
                    // Where the column's bytes lie in each row; rows moved to another page are not wanted.
                    std::size_t at[2];
                    for (int i = 0; i < 2; ++i) {
                        PageRef page;
                        ByteView data;
                        ASSERT_TRUE(locateRow(db.pager(), db.traits(), rows[i], page, data));
                        const PageRef own = db.pager().page(rows[i].page);
                        ASSERT_EQ(page.data(), own.data());
                        at[i] = static_cast<std::size_t>(data.data() - own.data()) + db.traits().rowColumnCountSize +
                                def.layout[col].fixedOffset;
                    }
                    const std::size_t size = integerKeySize(def.columns[col].type) - 1;
                    std::vector<std::uint8_t> value(size);
                    {
                        const PageRef first = db.pager().page(rows[0].page);
                        std::copy_n(first.data() + at[0], size, value.begin());
                    }
                    std::copy(value.begin(), value.end(), db.pager().writablePage(rows[1].page) + at[1]);
                    label = indexLabel(def, index);
                }
            }
            ASSERT_FALSE(label.empty()) << "no unique index of one integer column";
            db.pager().commit();
        }
        const std::string before = readText(copy.file);
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        const RepairSummary plan = db->planRepair();
        EXPECT_TRUE(plan.refusals.empty()) << joined(plan.refusals);
        EXPECT_NE(std::find(plan.rebuilds.begin(), plan.rebuilds.end(), label), plan.rebuilds.end()) << label;
        try {
            db->repair();
            ADD_FAILURE() << "the repair went ahead";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), label +
                                                 ": two rows have the same key, which the unique index forbids; "
                                                 "repair does not change rows.");
        }
        db.reset();
        EXPECT_TRUE(readText(copy.file) == before) << "the file changed";
    }
}
