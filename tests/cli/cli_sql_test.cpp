// vezediri-cli sql: one statement on a database file, rows or a count on standard output, errors on
// standard error with exit code 1.
#include <gtest/gtest.h>

#include "cli_process.h"

namespace vz::clitest {
namespace {

const char* const kOrphanPlayers =
    "SELECT  PointLeaguePlayer.PointLeagueContestID FROM  PointLeaguePlayer LEFT JOIN  PointLeagueContest ON  "
    "PointLeaguePlayer.[PointLeagueContestID] = PointLeagueContest.[PointLeagueContestID] WHERE  "
    "(((PointLeagueContest.PointLeagueContestID) Is Null)) ORDER BY  PointLeaguePlayer.PointLeagueContestID";

// A copy in a folder whose name holds a blank, a semicolon and quotes.
struct Copy : fixture::Copy {
    explicit Copy(const fs::path& source) : fixture::Copy(source, "my data; 'x'") {}
};

TEST(CliSql, QueryPrintsHeaderThenRows) {
    const fs::path db = fixtures() / "zkt/null_links/V2007.accdb";
    Outcome o =
        runCli({"sql", db.string(), "SELECT  PointLeagueID, PointLeague FROM  PointLeague ORDER BY  PointLeagueID"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, "PointLeagueID\tPointLeague\n1\tVinter\n2\tHøst\n7\tSommer-cup ÆØÅ\n");
    o = runCli({"sql", db.string(), kOrphanPlayers});
    EXPECT_EQ(o.out, "PointLeagueContestID\n\\N\n");
    o = runCli({"sql", db.string(),
                "SELECT PointLeagueContestID, ContestDate FROM PointLeagueContest WHERE PointLeagueID = 2"});
    EXPECT_EQ(o.out, "PointLeagueContestID\tContestDate\n");
}

TEST(CliSql, DeletePrintsHowManyRows) {
    const Copy dir(fixtures() / "zkt/orphans/V2000.mdb");
    const std::string db = dir.file.string();
    struct Case {
        const char* statement;
        const char* out;
    };
    const Case cases[] = {
        {"DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = 999", "3 rows deleted\n"},
        {"DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = 999", "0 rows deleted\n"},
        {"DELETE FROM  PointLeague WHERE  PointLeagueID = 2", "1 row deleted\n"},
    };
    for (const auto& c : cases) {
        const Outcome o = runCli({"sql", db, c.statement});
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.out, c.out) << c.statement;
    }
    EXPECT_EQ(runCli({"sql", db, kOrphanPlayers}).out, "PointLeagueContestID\n1000\n1000\n");
}

TEST(CliSql, FailuresGoToStandardError) {
    const Copy dir(fixtures() / "zkt/missing_column/V2016.accdb");
    const std::string db = dir.file.string();
    const std::string before = readBytes(db);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* inError;
    };
    const Case cases[] = {
        {{"sql", db, "SELECT ContestURL FROM PointLeagueContest"}, 1, "no such column: ContestURL"},
        {{"sql", db, "UPDATE PointLeague SET PointLeague = 'x'"}, 1, "read-only except deletes"},
        {{"sql", db, "DROP TABLE PointLeague"}, 1, "only queries and DELETE statements"},
        {{"sql", db, "DELETE FROM PointLeague WHERE PointLeagueID = 1; DELETE FROM PointLeague"}, 1, "one statement"},
        {{"sql", (dir.dir / "missing.mdb").string(), "SELECT 1"}, 1, "missing.mdb"},
        {{"sql", db}, 2, "Usage"},
    };
    for (const auto& c : cases) {
        const Outcome o = runCli(c.args);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.args.back();
        EXPECT_NE(o.err.find(c.inError), std::string::npos) << o.err;
        EXPECT_TRUE(o.out.empty()) << o.out;
    }
    EXPECT_EQ(readBytes(db), before);
}

}  // namespace
}  // namespace vz::clitest
