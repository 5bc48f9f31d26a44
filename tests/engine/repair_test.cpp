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
#include "index_test_support.h"

using namespace vz::engine;
using namespace vz::test;
using vz::engine::testing::hexOf;

namespace {

// The damaged index: a table and one of its physical indexes, all of whose columns repair encodes.
struct Target {
    std::string table;
    std::size_t physical = 0;
    std::size_t victim = 1;  // the entry of the first leaf whose row a damage may mark deleted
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
         markRowDeleted(db.pager(), db.traits(), table->def(), leaf.rowId(t.victim));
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
         if (root.leaf || (root.entryCount() < 2 && root.tail == 0)) throw std::runtime_error("no intermediate page");
         const std::size_t at = root.spans[0].offset + root.spans[0].length - 4;  // child of entry 0
         std::uint8_t* w = writable(db, root.number).data() + at;
         // A root of one entry names its other child as its tail.
         const std::uint32_t other = root.entryCount() >= 2 ? root.child(1) : root.tail;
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

bool isDeletedRowDamage(const Damage& d) { return std::string(d.what) == "an entry pointing at a deleted row"; }

// The dump a proper delete of the target's victim row leaves.
std::string dumpAfterDeleting(const fs::path& source, const Target& target) {
    TempCopy oracle(source);
    RowId row;
    {
        DatabaseImpl db(oracle.file, OpenMode::ReadOnly);
        const Pager::ReadScope scope(db.pager());
        row = firstLeaf(db, target).rowId(target.victim);
    }
    auto db = Database::open(oracle.file, OpenMode::ReadWrite);
    inOneStatement(*db, [&] { return db->deleteRow(*db->table(target.table), row); });
    return dumpText(*db);
}

using Entries = std::vector<std::vector<std::uint8_t>>;

// The target index's entries in order, each whole.
Entries entriesOf(DatabaseImpl& db, const Target& target) {
    const Pager::ReadScope scope(db.pager());
    Entries out;
    IndexCursor c(db.pager(), db.traits(), indexOf(db, target).firstPage);
    for (bool ok = c.first(); ok; ok = c.next()) c.entry().appendTo(out.emplace_back());
    return out;
}

// The entries the target index of source must have once repaired: its own, less the victim's
// when the damage deleted that row.
Entries wantedEntries(const fs::path& source, const Damage& d, const Target& target) {
    DatabaseImpl db(source, OpenMode::ReadOnly);
    Entries entries = entriesOf(db, target);
    if (isDeletedRowDamage(d)) {
        const Pager::ReadScope scope(db.pager());
        const RowId row = firstLeaf(db, target).rowId(target.victim);
        const std::uint8_t pointer[] = {static_cast<std::uint8_t>(row.page >> 16),
                                        static_cast<std::uint8_t>(row.page >> 8), static_cast<std::uint8_t>(row.page),
                                        row.row};
        std::erase_if(entries, [&](const std::vector<std::uint8_t>& e) {
            return std::equal(std::begin(pointer), std::end(pointer), e.end() - 4);
        });
    }
    return entries;
}

// Damages a copy of source, then expects the check to find it and the repair to mend it, with
// nothing refused, so that the check finds nothing after, the dump is `wanted` and the damaged
// index holds, byte for byte, the entries it held (less any of a row the damage deleted).
void expectMended(const fs::path& source, const Damage& d, const Target& target, const std::string& wanted) {
    const Entries entries = wantedEntries(source, d, target);
    TempCopy copy(source);
    damage(copy.file, d, target);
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
    const Entries rebuilt = entriesOf(impl(*db), target);
    EXPECT_EQ(rebuilt.size(), entries.size());
    for (std::size_t i = 0; i < std::min(rebuilt.size(), entries.size()); ++i)
        if (rebuilt[i] != entries[i]) {
            ADD_FAILURE() << "entry " << i << " is " << hexOf(rebuilt[i]) << ", was " << hexOf(entries[i]);
            break;
        }
    if (std::string(d.what).starts_with("every page below the root")) {
        EXPECT_GT(fs::file_size(copy.file), sizeBefore) << "the file grew";
    } else {
        EXPECT_EQ(fs::file_size(copy.file), sizeBefore);
    }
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
            // What a proper delete of the same row leaves is what the repair must reach.
            expectMended(source, d, *target, isDeletedRowDamage(d) ? dumpAfterDeleting(source, *target) : originalDump);
            ++repaired;
        }
    }
    EXPECT_EQ(repaired, 11u * 6u + 3u * 2u);  // the cases of intermediate pages on the three files with them
}

namespace {

// Indexes whose keys hold text in each General sort order, ascending and descending, alone and
// beside a Long, and GUIDs both ways: made by Access (access/, nwind) or the independent library.
struct KeyedIndex {
    const char* file;
    const char* table;
    const char* index;   // the logical index's name
    std::size_t levels;  // of its tree
};
const KeyedIndex kKeyedIndexes[] = {
    {"zkt/text_indexes/V2000.mdb", "PointLeaguePlayer", "PlayerName", 1},
    {"zkt/text_indexes/V2003.mdb", "PointLeaguePlayer", "PlayerName", 1},
    {"zkt/text_indexes/V2007.accdb", "PointLeaguePlayer", "PlayerName", 1},
    {"zkt/text_indexes/V2010.accdb", "PointLeaguePlayer", "PlayerName", 1},
    {"zkt/text_indexes/V2016.accdb", "PointLeaguePlayer", "PlayerName", 1},
    {"realworld/nwind.mdb", "Customers", "CompanyName", 2},
    {"access/V1997/testIndexCodesV1997.mdb", "Table1", "DataIndex", 2},
    {"access/V1997/testIndexCodesV1997.mdb", "Table11", "dataDesc", 1},
    {"access/V1997/testIndexCodesV1997.mdb", "Table14_desc", "DataIndex", 2},
    {"access/V1997/testIndexCodesV1997.mdb", "Table12_asc_desc", "DataIndex", 1},
    {"access/V1997/testIndexCodesV1997.mdb", "Table12_desc_asc", "DataIndex", 1},
    {"access/V1997/testIndexCodesV1997.mdb", "Table13", "DataIndex", 1},
    {"access/V1997/testIndexCodesV1997.mdb", "Table13_desc", "DataIndex", 1},
    {"access/V2003/testUnicodeCompV2003.mdb", "Table", "Unicode", 1},
    {"access/V2007/testV2007.accdb", "Table1", "B", 1},
    {"access/V2010/testV2010.accdb", "Table1", "B", 1},
    {"access/V2010/testEmoticonsV2010.accdb", "data", "data", 1},
    {"edge/node-entry-grows-V2010.accdb", "T", "ixS", 2},
    {"edge/four-level-links-V2010.accdb", "T", "ixS", 4},
};

// The target of `index`, its tree's depth, and the first entry of its first leaf whose row can be
// deleted (an enforced relationship may protect the others).
Target keyedTarget(const fs::path& source, const KeyedIndex& k, std::size_t& levels) {
    Target target{k.table};
    {
        DatabaseImpl db(source, OpenMode::ReadOnly);
        const Pager::ReadScope scope(db.pager());
        const TableDef& def = db.anyTable(k.table)->def();
        const std::string label = std::string("index '") + k.index + "' of table '" + k.table + "'";
        bool found = false;
        for (std::size_t i = 0; i < def.physicalIndexes.size() && !found; ++i) {
            found = indexLabel(def, def.physicalIndexes[i]) == label;
            if (found) target.physical = i;
        }
        if (!found) throw std::runtime_error("no index " + label);
        IndexPage page;
        levels = 1;
        for (parseIndexPage(db.pager(), db.traits(), def.physicalIndexes[target.physical].firstPage, page); !page.leaf;
             parseIndexPage(db.pager(), db.traits(), page.child(0), page))
            ++levels;
    }
    for (;; ++target.victim) {
        TempCopy oracle(source);
        RowId row;
        {
            DatabaseImpl db(oracle.file, OpenMode::ReadOnly);
            const Pager::ReadScope scope(db.pager());
            const IndexPage leaf = firstLeaf(db, target);
            if (target.victim >= leaf.entryCount()) throw std::runtime_error("no row of the first leaf deletes");
            row = leaf.rowId(target.victim);
        }
        auto db = Database::open(oracle.file, OpenMode::ReadWrite);
        try {
            inOneStatement(*db, [&] { return db->deleteRow(*db->table(target.table), row); });
            return target;
        } catch (const Error&) {}
    }
}

}  // namespace

// Each kind of damage on indexes whose keys are text, in every General sort order, in either
// direction, alone or beside a Long, or GUIDs. Where Access made the entries, the rebuilt ones are
// held to them: the check compares every entry with the key its row makes.
TEST(Repair, MendsTextAndGuidKeyedIndexesOfEveryFormat) {
    std::size_t repaired = 0, wanted = 0;
    for (const KeyedIndex& k : kKeyedIndexes) {
        const fs::path source = fixtures() / k.file;
        std::size_t levels = 0;
        const Target target = keyedTarget(source, k, levels);
        EXPECT_EQ(levels, k.levels) << k.file << " " << k.table << "." << k.index;
        std::string originalDump;
        {
            auto db = Database::open(source, OpenMode::ReadOnly);
            originalDump = dumpText(*db);
        }
        for (const Damage& d : kDamages) {
            if (d.pages > 1 && levels < 2) continue;
            SCOPED_TRACE(std::string(k.file) + ", " + k.table + "." + k.index + ", " + d.what);
            expectMended(source, d, target, isDeletedRowDamage(d) ? dumpAfterDeleting(source, target) : originalDump);
            ++repaired;
        }
        wanted += k.levels > 1 ? std::size(kDamages) : std::size(kDamages) - 2;
    }
    EXPECT_EQ(repaired, wanted);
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

// A sound file is left byte for byte as it is; so is one with a damaged index whose keys repair
// cannot make: text in another language's sort order (set by hand in a copy, as a database made
// in that language records it), or binary values. Repair names the index and why, and refuses.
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
    struct Case {
        const char* file;
        const char* table;
        const char* index;
        std::uint16_t sortOrder;  // given to the table's text column first; 0: none
        const char* refusal;
    };
    const Case cases[] = {
        {"zkt/text_indexes/V2003.mdb", "PointLeaguePlayer", "PlayerName", 1030,
         "index 'PlayerName' of table 'PointLeaguePlayer': its text column 'PlayerName' is in sort order 1030, in "
         "which repair cannot make keys."},
        {"zkt/text_indexes/V2016.accdb", "PointLeaguePlayer", "PlayerName", 1053,
         "index 'PlayerName' of table 'PointLeaguePlayer': its text column 'PlayerName' is in sort order 1053, in "
         "which repair cannot make keys."},
        {"access/V1997/testIndexCodesV1997.mdb", "Table2", "PrimaryKey", 1030,
         "index 'PrimaryKey' of table 'Table2': its text column 'name' is in sort order 1030, in which repair "
         "cannot make keys."},
        {"access/V2010/binIdxTestV2010.accdb", "Test", "BinDscIdx", 0,
         "index 'BinDscIdx' of table 'Test': its key has Binary column 'BinDsc', whose keys repair cannot make."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ", " + c.table + "." + c.index);
        TempCopy copy(fixtures() / c.file);
        if (c.sortOrder != 0) {
            ASSERT_TRUE(setTextSortOrder(copy.file, c.table, c.sortOrder));
        }
        Target target{c.table};
        {
            DatabaseImpl db(copy.file, OpenMode::ReadOnly);
            const TableDef& def = db.anyTable(c.table)->def();
            const std::string label = std::string("index '") + c.index + "' of table '" + c.table + "'";
            while (target.physical < def.physicalIndexes.size() &&
                   indexLabel(def, def.physicalIndexes[target.physical]) != label)
                ++target.physical;
        }
        damage(copy.file, kDamages[0], target);  // an entry removed
        const std::string before = readText(copy.file);
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        const RepairSummary plan = db->planRepair();
        ASSERT_EQ(plan.refusals.size(), 1u) << joined(plan.refusals);
        EXPECT_EQ(plan.refusals[0], c.refusal);
        try {
            db->repair();
            ADD_FAILURE() << "the repair went ahead";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(std::string("index '") + c.index + "'"), std::string::npos)
                << e.what();
        }
        db.reset();
        EXPECT_TRUE(readText(copy.file) == before) << "the file changed";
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

// Texts Access deems equal share a key: names that differ only in case, in an index on player
// names made unique in a copy (its flag set by hand), with an entry removed. The rebuilt index
// would hold one key twice, so repair refuses, naming the index, and the file stays as it was.
TEST(Repair, RefusesAUniqueTextKeyTwoTextsShare) {
    for (const char* rel : {"zkt/text_indexes/V2000.mdb", "zkt/text_indexes/V2016.accdb"}) {
        SCOPED_TRACE(rel);
        TempCopy copy(fixtures() / rel);
        Target target{"PointLeaguePlayer"};
        std::size_t flagAt = 0;
        {
            DatabaseImpl db(copy.file, OpenMode::ReadOnly);
            const TableDef& def = db.anyTable(target.table)->def();
            while (indexLabel(def, def.physicalIndexes.at(target.physical)) !=
                   "index 'PlayerName' of table 'PointLeaguePlayer'")
                ++target.physical;
            const PhysicalIndexDef& index = def.physicalIndexes[target.physical];
            ASSERT_FALSE(index.flags & PhysicalIndexDef::kUnique);
            // The index's definition names its page map, then its root; its flags follow.
            std::uint8_t named[8];
            putU32(named, index.usedPagesMap);
            putU32(named + 4, index.firstPage);
            const std::string bytes = readText(copy.file);
            const std::size_t page = std::size_t(def.tdefPage) * db.traits().pageSize;
            const std::size_t at = bytes.find(std::string(reinterpret_cast<const char*>(named), 8), page);
            ASSERT_LT(at, page + db.traits().pageSize);
            flagAt = at + 8 + (db.traits().jet3 ? 0 : 4);
        }
        std::string bytes = readText(copy.file);
        bytes[flagAt] = static_cast<char>(bytes[flagAt] | PhysicalIndexDef::kUnique);
        writeText(copy.file, bytes);
        {
            DatabaseImpl db(copy.file, OpenMode::ReadOnly);
            ASSERT_TRUE(db.anyTable(target.table)->def().physicalIndexes[target.physical].flags &
                        PhysicalIndexDef::kUnique);
        }
        damage(copy.file, kDamages[0], target);  // an entry removed
        const std::string before = readText(copy.file);
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        const RepairSummary plan = db->planRepair();
        EXPECT_TRUE(plan.refusals.empty()) << joined(plan.refusals);
        try {
            db->repair();
            ADD_FAILURE() << "the repair went ahead";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()),
                      "index 'PlayerName' of table 'PointLeaguePlayer': two rows have the same key, which the unique "
                      "index forbids; repair does not change rows.");
        }
        db.reset();
        EXPECT_TRUE(readText(copy.file) == before) << "the file changed";
    }
}
