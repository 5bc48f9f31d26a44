// Referential integrity as the database's relationships say: cascading deletes take the related
// rows along in the same statement, an enforced relationship without cascade refuses and leaves
// the file as it was, and relationships without integrity have no effect.
#include <gtest/gtest.h>

#include "delete_support.h"
#include "engine/base/error.h"
#include "engine/check/integrity_check.h"
#include "engine/table/row_locator.h"

using namespace vz::engine;
using namespace vz::test;

namespace {

// Deletes the one row whose first column is id, as its own statement; returns deleteRow's count.
int deleteById(Database& db, const std::string& table, std::int64_t id) {
    Table* t = db.table(table);
    auto rows = t->findRows(0, id);
    if (rows.size() != 1) throw std::runtime_error("expected one row");
    return inOneStatement(db, [&] { return db.deleteRow(*t, rows[0]); });
}

// Turns off cascading deletes in every stored relationship of the file (its grbit column), through
// the pager, so the same fixture also serves for refusals.
void withoutCascades(const fs::path& file) {
    auto db = Database::open(file, OpenMode::ReadWrite);
    DatabaseImpl& d = impl(*db);
    TableImpl* rel = d.anyTable("MSysRelationships");
    ASSERT_NE(rel, nullptr);
    const std::size_t col = *rel->columnIndex("grbit");
    const ColumnLayout& layout = rel->def().layout[col];
    std::vector<RowId> ids;
    for (auto c = rel->scan(); c->next();) ids.push_back(c->rowId());
    d.pager().begin();
    for (RowId id : ids) {
        ByteView data;
        PageRef page;
        ASSERT_TRUE(locateRow(d.pager(), d.traits(), id, page, data));
        ASSERT_EQ(data.data() >= page.data(), true);
        const std::size_t off =
            std::size_t(data.data() - page.data()) + d.traits().rowColumnCountSize + layout.fixedOffset;
        std::uint8_t* w = d.pager().writablePage(id.page);
        std::uint32_t flags = ByteView(w, d.pageSize()).u32(off);
        ASSERT_TRUE(flags & 0x1000u);
        putU32(w + off, flags & ~0x1000u);
    }
    d.pager().commit();
}

}  // namespace

TEST(DeleteIntegrity, CascadeTakesContestsAndPlayersAlong) {
    const Ops ops = readOps(fixtures() / "zkt/ri_cascade/ops.json");
    for (const fs::path& source : formatsOf("ri_cascade")) {
        SCOPED_TRACE(source.string());
        TempCopy copy(source);
        {
            auto db = Database::open(copy.file, OpenMode::ReadWrite);
            // Operation B names league 1 with its contests and players: deleting the league alone
            // must take the rest along.
            EXPECT_EQ(deleteById(*db, "PointLeague", ops.at("B").at("PointLeague").at(0)), 1);
        }
        auto db = Database::open(copy.file, OpenMode::ReadOnly);
        EXPECT_TRUE(db->check().problems.empty()) << joined(db->check().problems);
        fs::path expected = source;
        expected.replace_extension(".after_B.json");
        const std::string want = readText(expected), got = dumpText(*db);
        EXPECT_EQ(got, want) << firstDifference(got, want);
        for (const char* t : {"PointLeague", "PointLeagueContest", "PointLeaguePlayer"}) {
            if (kMdbExportOracle) {
                EXPECT_EQ(mdbExportFirstColumn(copy.file, t), asText(firstColumnIds(*db->table(t)))) << t;
            }
        }
    }
}

TEST(DeleteIntegrity, EnforcedRelationshipWithoutCascadeRefusesAndChangesNothing) {
    for (const fs::path& source : formatsOf("ri_cascade")) {
        SCOPED_TRACE(source.string());
        TempCopy copy(source);
        withoutCascades(copy.file);
        const std::string before = readText(copy.file);
        struct Case {
            const char* table;
            std::int64_t id;
            const char* related;
        };
        for (Case c :
             {Case{"PointLeague", 1, "PointLeagueContest"}, Case{"PointLeagueContest", 2, "PointLeaguePlayer"}}) {
            auto db = Database::open(copy.file, OpenMode::ReadWrite);
            const std::uint32_t count = db->table(c.table)->storedRowCount();
            try {
                deleteById(*db, c.table, c.id);
                ADD_FAILURE() << "delete of " << c.table << " " << c.id << " was allowed";
            } catch (const Error& e) {
                EXPECT_EQ(std::string(e.what()),
                          std::string("The record cannot be deleted or changed because table '") + c.related +
                              "' includes related records.");
            }
            EXPECT_EQ(db->table(c.table)->storedRowCount(), count) << "the refused statement's count stays in memory";
            EXPECT_FALSE(db->table(c.table)->findRows(0, c.id).empty());
            EXPECT_EQ(readText(copy.file), before);
        }
        {  // A caller that commits after a refusal gets the statement rolled back, not half of it.
            auto db = Database::open(copy.file, OpenMode::ReadWrite);
            Table* players = db->table("PointLeaguePlayer");
            Table* leagues = db->table("PointLeague");
            db->begin();
            EXPECT_EQ(db->deleteRow(*players, players->findRows(0, 5).at(0)), 1);
            EXPECT_THROW(db->deleteRow(*leagues, leagues->findRows(0, 1).at(0)), Error);
            EXPECT_THROW(db->commit(), Error);
            EXPECT_FALSE(players->findRows(0, 5).empty());
            EXPECT_EQ(readText(copy.file), before);
        }
        // Rows without related rows go as usual: a player, then league 2, which has no contests.
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        const std::uint32_t players = db->table("PointLeaguePlayer")->storedRowCount();
        EXPECT_EQ(deleteById(*db, "PointLeaguePlayer", 5), 1);
        EXPECT_EQ(deleteById(*db, "PointLeague", 2), 1);
        EXPECT_EQ(db->table("PointLeaguePlayer")->storedRowCount(), players - 1);
        EXPECT_TRUE(db->check().problems.empty()) << joined(db->check().problems);
    }
}

TEST(DeleteIntegrity, RelationshipsWithoutIntegrityHaveNoEffect) {
    for (const fs::path& source : formatsOf("relationships")) {
        SCOPED_TRACE(source.string());
        TempCopy copy(source);
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        ASSERT_FALSE(db->relationships().empty());
        const auto contests = firstColumnIds(*db->table("PointLeagueContest"));
        EXPECT_EQ(deleteById(*db, "PointLeague", 1), 1);
        EXPECT_EQ(firstColumnIds(*db->table("PointLeagueContest")), contests);
        EXPECT_TRUE(db->check().problems.empty()) << joined(db->check().problems);
    }
}

// The Access 97 database's seven enforced relationships, one of them cascading: parents with
// related rows are refused (a text key among them) and the file stays as it was; an order with
// lines takes them along.
TEST(DeleteIntegrity, Access97RelationshipsHoldAsAccessEnforcesThem) {
    TempCopy copy(fixtures() / "realworld/nwind.mdb");
    const std::string before = readText(copy.file);
    struct Case {
        const char* table;
        std::int64_t id;  // of the first column; 0: the customer ALFKI (a text key)
        const char* related;
    };
    for (Case c :
         {Case{"Employees", 5, "Orders"}, Case{"Products", 11, "Order Details"}, Case{"Shippers", 1, "Orders"},
          Case{"Categories", 1, "Products"}, Case{"Suppliers", 1, "Products"}, Case{"Customers", 0, "Orders"}}) {
        SCOPED_TRACE(c.table);
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        Table* t = db->table(c.table);
        RowId row;
        if (c.id != 0) {
            row = t->findRows(0, c.id).at(0);
        } else {
            for (auto cur = t->scan(); cur->next();)
                if (cur->value(0).s == "ALFKI") row = cur->rowId();
        }
        try {
            inOneStatement(*db, [&] { return db->deleteRow(*t, row); });
            ADD_FAILURE() << "the delete was allowed";
        } catch (const Error& e) {
            EXPECT_EQ(std::string(e.what()), std::string("The record cannot be deleted or changed because table '") +
                                                 c.related + "' includes related records.");
        }
        EXPECT_EQ(readText(copy.file), before);
    }

    auto db = Database::open(copy.file, OpenMode::ReadWrite);
    Table* lines = db->table("Order Details");
    const std::uint32_t linesBefore = lines->storedRowCount();
    ASSERT_EQ(lines->findRows(0, 10248).size(), 3u);
    EXPECT_EQ(deleteById(*db, "Orders", 10248), 1);
    EXPECT_TRUE(lines->findRows(0, 10248).empty());
    EXPECT_EQ(lines->storedRowCount(), linesBefore - 3);
    EXPECT_TRUE(db->check().problems.empty()) << joined(db->check().problems);
}

// Text keys relate as Access compares them, by their index keys in the column's sort order: the
// parent 'Åse' and the child 'åse' are related, so a cascade takes the child along and a
// relationship without cascade refuses. A sort order whose keys the engine cannot make refuses
// rather than guess.
TEST(DeleteIntegrity, TextKeysRelateAsAccessComparesThem) {
    {
        TempCopy copy(fixtures() / "edge/text-key-case-cascade-V2010.accdb");
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        EXPECT_EQ(deleteById(*db, "P", 1), 1);
        EXPECT_FALSE(db->table("C")->scan()->next()) << "the child 'åse' went with its parent 'Åse'";
        EXPECT_TRUE(db->check().problems.empty()) << joined(db->check().problems);
    }
    for (const bool otherSortOrder : {false, true}) {
        SCOPED_TRACE(otherSortOrder ? "a sort order of another language" : "without cascade");
        const fs::path source = fixtures() / (otherSortOrder ? "edge/text-key-case-cascade-V2010.accdb"
                                                             : "edge/text-key-case-restrict-V2010.accdb");
        TempCopy copy(source);
        if (otherSortOrder) {  // Danish, as such a file's column records it
            ASSERT_TRUE(setTextSortOrder(copy.file, "C", 1030));
        }
        const std::string before = readText(copy.file);
        {
            auto db = Database::open(copy.file, OpenMode::ReadWrite);
            try {
                deleteById(*db, "P", 1);
                ADD_FAILURE() << "the deletion went ahead";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find(otherSortOrder ? "sort order" : "includes related records"),
                          std::string::npos)
                    << e.what();
            }
            EXPECT_TRUE(db->table("P")->scan()->next());
        }
        EXPECT_TRUE(readText(copy.file) == before) << "the file is byte for byte as it was";
    }
}
