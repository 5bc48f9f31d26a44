// The tournament statements, word for word, through SQLite over the real engine on every format.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "common/fixture_copy.h"
#include "sql/error.h"
#include "sql/session.h"
#include "sql/statement_runner.h"

namespace vz::testing {
namespace {

namespace fs = std::filesystem;

using vz::fixture::readBytes;

using Copy = vz::fixture::Copy;

TEST(TournamentStatements, RunUnchangedOnEveryFormat) {
    struct Step {
        const char* statement;
        std::size_t rows;
        int changes;
    };
    // In this order on the orphans scenario: the four queries, then the four commands.
    const Step steps[] = {
        {"SELECT  PointLeagueID, PointLeague FROM  PointLeague ORDER BY  PointLeagueID", 3, 0},
        {"SELECT  PointLeagueContestID, PointLeagueID, ContestDate, ContestName, ContestSession, ContestSegment, "
         "ContestURL FROM  PointLeagueContest WHERE  PointLeagueID = 7 ORDER BY  PointLeagueContestID",
         3, 0},
        {"SELECT  PointLeagueContest.* FROM  PointLeagueContest LEFT JOIN  PointLeague ON  "
         "PointLeagueContest.[PointLeagueID] = PointLeague.[PointLeagueID] WHERE  (((PointLeague.PointLeagueID) Is "
         "Null)) ORDER BY  PointLeagueContest.PointLeagueID",
         2, 0},
        {"SELECT  PointLeaguePlayer.PointLeagueContestID FROM  PointLeaguePlayer LEFT JOIN  PointLeagueContest ON  "
         "PointLeaguePlayer.[PointLeagueContestID] = PointLeagueContest.[PointLeagueContestID] WHERE  "
         "(((PointLeagueContest.PointLeagueContestID) Is Null)) ORDER BY  PointLeaguePlayer.PointLeagueContestID",
         5, 0},
        {"DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = 4", 0, 4},
        {"DELETE FROM  PointLeagueContest WHERE  PointLeagueContestID = 4", 0, 1},
        {"DELETE FROM  PointLeagueContest WHERE  PointLeagueID = 40", 0, 1},
        {"DELETE FROM  PointLeague WHERE  PointLeagueID = 2", 0, 1},
        // Afterwards: contest 10's four player rows are orphans too.
        {"SELECT  PointLeaguePlayer.PointLeagueContestID FROM  PointLeaguePlayer LEFT JOIN  PointLeagueContest ON  "
         "PointLeaguePlayer.[PointLeagueContestID] = PointLeagueContest.[PointLeagueContestID] WHERE  "
         "(((PointLeagueContest.PointLeagueContestID) Is Null)) ORDER BY  PointLeaguePlayer.PointLeagueContestID",
         9, 0},
        {"SELECT  PointLeagueID, PointLeague FROM  PointLeague ORDER BY  PointLeagueID", 2, 0},
    };
    for (const char* scenario : {"orphans", "no_indexes", "relationships"}) {
        for (const char* format : {"V2000.mdb", "V2003.mdb", "V2007.accdb", "V2010.accdb", "V2016.accdb"}) {
            SCOPED_TRACE(std::string(scenario) + "/" + format);
            Copy copy(fs::path(VEZEDIRI_FIXTURES) / "zkt" / scenario / format);
            auto db = engine::Database::open(copy.file, engine::OpenMode::ReadWrite);
            sql::Session session(*db);
            for (const auto& step : steps) {
                SCOPED_TRACE(step.statement);
                sql::Result r = sql::run(session, step.statement);
                EXPECT_EQ(r.rows.size(), step.rows);
                EXPECT_EQ(r.changes, step.changes);
            }
            EXPECT_EQ(db->check().problems, std::vector<std::string>{});
        }
    }
}

TEST(TournamentStatements, RefusedDeleteLeavesTheFileByteForByte) {
    Copy copy(fs::path(VEZEDIRI_FIXTURES) / "access" / "V2000" / "indexTestV2000.mdb");
    const std::string before = readBytes(copy.file);
    {
        auto db = engine::Database::open(copy.file, engine::OpenMode::ReadWrite);
        sql::Session session(*db);
        // Row 12 has no dependants and goes first; row 13 is refused: neither may go.
        EXPECT_THROW(sql::run(session, "DELETE FROM Table3 WHERE id IN (12, 13)"), sql::Error);
        EXPECT_EQ(sql::run(session, "SELECT id FROM Table3").rows.size(), 4u);
    }
    EXPECT_EQ(readBytes(copy.file), before);
}

}  // namespace
}  // namespace vz::testing
