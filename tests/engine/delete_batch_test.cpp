// Deleting in a batch: the file it leaves is byte for byte the one the same statements leave when
// each commits alone; a refused statement in a batch is undone alone; a batch the file cannot take
// leaves the file, the rows and the stored row counts as they were.
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "delete_support.h"
#include "engine/base/error.h"
#include "engine/check/integrity_check.h"
#include "engine/pager/access_lock_file.h"
#include "held_lock.h"

using namespace vz::engine;
using namespace vz::test;

namespace {

// One statement: every row of the table whose column holds the value (a contest's players, a
// league's contests). Returns the rows deleted.
int deleteWhere(Database& db, const std::string& table, std::size_t column, std::int64_t value) {
    Table* t = db.table(table);
    return inOneStatement(db, [&] {
        int n = 0;
        for (RowId r : t->findRows(column, value)) n += db.deleteRow(*t, r);
        return n;
    });
}

// A point league's deletion as the tool runs it: each contest's players, then the contest, then the
// league. Returns the rows deleted.
int deleteLeague(Database& db, std::int64_t league) {
    Table* contests = db.table("PointLeagueContest");
    const std::size_t leagueColumn = *contests->columnIndex("PointLeagueID");
    const std::size_t contestColumn = *db.table("PointLeaguePlayer")->columnIndex("PointLeagueContestID");
    std::vector<std::int64_t> ids;
    for (RowId r : contests->findRows(leagueColumn, league)) {
        auto c = contests->rows({r});
        if (c->next()) ids.push_back(c->intValue(0));
    }
    int n = 0;
    for (std::int64_t id : ids) {
        n += deleteWhere(db, "PointLeaguePlayer", contestColumn, id);
        n += deleteWhere(db, "PointLeagueContest", 0, id);
    }
    return n + deleteWhere(db, "PointLeague", 0, league);
}

}  // namespace

TEST(DeleteBatch, LeavesTheSameBytesAsStatementsCommittedOneByOne) {
    for (const char* scenario : {"basic", "deep_index", "text_indexes", "relationships"}) {
        for (const fs::path& source : formatsOf(scenario)) {
            SCOPED_TRACE(source.string());
            TempCopy alone(source), batched(source);
            int deletedAlone = 0, deletedBatched = 0;
            {
                auto db = Database::open(alone.file, OpenMode::ReadWrite);
                deletedAlone = deleteLeague(*db, 1);
            }
            std::uint32_t players = 0;
            {
                auto db = Database::open(batched.file, OpenMode::ReadWrite);
                db->beginBatch();
                deletedBatched = deleteLeague(*db, 1);
                EXPECT_EQ(readText(batched.file), readText(source)) << "nothing written before the batch ends";
                db->endBatch();
                players = db->table("PointLeaguePlayer")->storedRowCount();
            }
            EXPECT_GT(deletedAlone, 1);
            EXPECT_EQ(deletedBatched, deletedAlone);
            EXPECT_TRUE(readText(batched.file) == readText(alone.file)) << "the files differ";
            auto db = Database::open(batched.file, OpenMode::ReadOnly);
            EXPECT_EQ(db->table("PointLeaguePlayer")->storedRowCount(), players);
            EXPECT_TRUE(db->check().problems.empty()) << joined(db->check().problems);
        }
    }
}

TEST(DeleteBatch, RefusedStatementIsUndoneAloneAndTheOthersStay) {
    for (const fs::path& source : formatsOf("basic")) {
        SCOPED_TRACE(source.string());
        TempCopy copy(source);
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        Table* players = db->table("PointLeaguePlayer");
        const std::uint32_t count = players->storedRowCount();
        const std::size_t contestColumn = *players->columnIndex("PointLeagueContestID");
        const std::size_t before2 = players->findRows(contestColumn, 2).size();
        ASSERT_GT(before2, 0u);
        db->beginBatch();
        const int first = deleteWhere(*db, "PointLeaguePlayer", contestColumn, 2);
        EXPECT_EQ(first, int(before2));
        const std::size_t before1 = players->findRows(contestColumn, 1).size();
        ASSERT_GT(before1, 0u);
        db->begin();  // a statement that deletes a player of contest 1 and then fails
        EXPECT_EQ(db->deleteRow(*players, players->findRows(contestColumn, 1).at(0)), 1);
        db->rollback();
        EXPECT_EQ(players->findRows(contestColumn, 1).size(), before1) << "the undone statement's row is back";
        EXPECT_TRUE(players->findRows(contestColumn, 2).empty()) << "the statement before it stays";
        EXPECT_EQ(players->storedRowCount(), count - before2);
        db->endBatch();
        db.reset();
        auto after = Database::open(copy.file, OpenMode::ReadOnly);
        EXPECT_EQ(after->table("PointLeaguePlayer")->storedRowCount(), count - before2);
        EXPECT_EQ(after->table("PointLeaguePlayer")->findRows(contestColumn, 1).size(), before1);
        EXPECT_TRUE(after->check().problems.empty()) << joined(after->check().problems);
    }
}

// Access opens the database while a batch waits: the batch's commit is refused, and the file, the
// rows and the stored counts are as before the batch; the same batch goes through afterwards.
TEST(DeleteBatch, BatchTheFileCannotTakeLeavesEverythingAsBefore) {
    for (const fs::path& source : formatsOf("deep_index")) {
        SCOPED_TRACE(source.string());
        TempCopy copy(source);
        const std::string original = readText(copy.file);
        const fs::path lock = accessLockFilePath(copy.file);
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        const std::uint32_t players = db->table("PointLeaguePlayer")->storedRowCount();
        const std::uint32_t contests = db->table("PointLeagueContest")->storedRowCount();
        db->beginBatch();
        ASSERT_GT(deleteLeague(*db, 1), 1);
        {
            std::ofstream(lock, std::ios::binary) << "SOMEONE";
            HeldLock holder(lock, 0, 1, true);
            EXPECT_THROW(db->endBatch(), LockFileHeldError);
        }
        EXPECT_EQ(readText(copy.file), original);
        EXPECT_EQ(db->table("PointLeaguePlayer")->storedRowCount(), players);
        EXPECT_EQ(db->table("PointLeagueContest")->storedRowCount(), contests);
        EXPECT_FALSE(db->table("PointLeague")->findRows(0, 1).empty());
        EXPECT_TRUE(db->check().problems.empty()) << joined(db->check().problems);
        db->beginBatch();
        EXPECT_GT(deleteLeague(*db, 1), 1);
        db->endBatch();
        EXPECT_TRUE(db->table("PointLeague")->findRows(0, 1).empty());
        EXPECT_LT(db->table("PointLeaguePlayer")->storedRowCount(), players);
        EXPECT_TRUE(db->check().problems.empty()) << joined(db->check().problems);
    }
}
