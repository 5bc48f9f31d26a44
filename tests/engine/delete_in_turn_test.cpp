// Deleting every row of a table, one after another: multi-level and text indexes lose entries,
// pages and levels, and every intermediate state passes the check; Access-made files of every
// format (Jet 3 included) end with empty tables that mdb-export agrees are empty.
#include <gtest/gtest.h>

#include "delete_support.h"
#include "engine/base/error.h"
#include "engine/check/integrity_check.h"

using namespace vz::engine;
using namespace vz::test;

namespace {

// Deletes every live row of the table in `batch`-row statements, checking the file after each.
void deleteAllInTurn(const fs::path& file, const std::string& table, std::size_t batch) {
    auto db = Database::open(file, OpenMode::ReadWrite);
    Table* t = db->table(table);
    // A failed ASSERT leaves only this helper, which must return void for that; the calling test
    // carries on with its next step.
    ASSERT_NE(t, nullptr);
    std::vector<RowId> ids;
    // Collects the ids before the first delete, so no cursor is open on the table while its rows
    // disappear.
    for (auto c = t->scan(); c->next();) ids.push_back(c->rowId());
    const std::uint32_t stored = t->storedRowCount();
    // Each pass is one statement: 2000 rows in batches of 750 go as 750, 750 and 500. A batch of 0
    // would never advance.
    for (std::size_t from = 0; from < ids.size(); from += batch) {
        db->begin();
        for (std::size_t i = from; i < std::min(ids.size(), from + batch); ++i) ASSERT_EQ(db->deleteRow(*t, ids[i]), 1);
        db->commit();
        CheckReport r = db->check();
        ASSERT_TRUE(r.problems.empty()) << "after " << std::min(ids.size(), from + batch) << " rows:\n"
                                        << joined(r.problems);
    }
    // The stored count may start out lower than the number of rows found, so the expectation stops
    // at 0 instead of wrapping: 12 stored and 10 found leave 2, 10 stored and 12 found leave 0.
    EXPECT_EQ(t->storedRowCount(), stored >= ids.size() ? stored - ids.size() : 0u);
    EXPECT_FALSE(t->scan()->next());
}

// Takes only databases with a .json file of the same name beside them. Sorting gives a stable
// order, as directory iteration promises none.
std::vector<fs::path> accessFiles() {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(fixtures() / "access")) {
        auto ext = e.path().extension();
        if ((ext == ".mdb" || ext == ".accdb") && fs::exists(fs::path(e.path()).replace_extension(".json")))
            out.push_back(e.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(DeleteInTurn, TournamentTablesEmptyRowByRow) {
    struct Case {
        const char* scenario;
        const char* table;
        std::size_t batch;
    };
    // Each case works on a fresh copy, so a table is emptied while the others still hold their
    // rows. The batch size also sets how often the full check runs, once per 750 players in
    // deep_index.
    for (Case c : {Case{"text_indexes", "PointLeaguePlayer", 1}, Case{"text_indexes", "PointLeagueContest", 1},
                   Case{"text_indexes", "PointLeague", 1}, Case{"deep_index", "PointLeaguePlayer", 750},
                   Case{"deep_index", "PointLeagueContest", 10}}) {
        for (const auto& f : fs::directory_iterator(fixtures() / "zkt" / c.scenario)) {
            auto ext = f.path().extension();
            if (ext != ".mdb" && ext != ".accdb") continue;
            SCOPED_TRACE(f.path().string() + " " + c.table);
            TempCopy copy(f.path());
            deleteAllInTurn(copy.file, c.table, c.batch);
            if (kMdbExportOracle) {
                EXPECT_TRUE(mdbExportFirstColumn(copy.file, c.table).empty());
            }
            // Reopening checks what reached the disk, apart from any state the deleting connection
            // held in memory.
            auto db = Database::open(copy.file, OpenMode::ReadOnly);
            EXPECT_TRUE(db->check().problems.empty()) << joined(db->check().problems);
        }
    }
}

TEST(DeleteInTurn, AccessMadeFilesOfEveryFormat) {
    for (const fs::path& source : accessFiles()) {
        SCOPED_TRACE(source.string());
        TempCopy copy(source);
        std::vector<std::string> tables;
        {
            auto db = Database::open(copy.file, OpenMode::ReadOnly);
            // The names are copied out and this connection closes before the deletes open the file
            // for writing. The tables then go one after another from the same copy, so later ones
            // are emptied in a file already stripped of the earlier ones.
            tables = db->tableNames();
        }
        for (const std::string& table : tables) {
            SCOPED_TRACE(table);
            deleteAllInTurn(copy.file, table, 1);
            if (kMdbExportOracle) {
                // Starts at -1 so that a status never filled in fails too. Without the check for
                // 0, an export that failed and listed nothing would pass for an empty table.
                int status = -1;
                auto listed = mdbExportFirstColumn(copy.file, table, &status);
                EXPECT_EQ(status, 0);
                EXPECT_TRUE(listed.empty()) << listed.size() << " rows still listed";
            }
        }
        auto db = Database::open(copy.file, OpenMode::ReadOnly);
        EXPECT_TRUE(db->check().problems.empty()) << joined(db->check().problems);
    }
}
