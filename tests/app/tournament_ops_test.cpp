// The shared deletion sequences on their own, without Qt, as the command-line program uses them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "data/ado.h"
#include "data/statements.h"
#include "data/tournament/tournament_ops.h"

namespace fs = std::filesystem;
using vz::tournament::TournamentOps;

namespace {

// Runs the deletion sequences of TournamentOps against a private copy of a fixture database and
// checks both the statements sent and the rows left. A test calls open first, which copies the
// file, connects and hooks onStatement so that statement texts collect in order. Data sets,
// command and operations share that one connection, so ids sees the result of a deletion at once.
// TearDown disconnects and removes the copy.
class Tournament : public ::testing::Test {
protected:
    void open(const std::string& scenario) {
        // Process id and test name together keep tests that run at the same time out of each
        // other's folder.
        dir_ = fs::temp_directory_path() / ("vz_tournament_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        path_ = dir_ / "db.accdb";
        fs::copy_file(fs::path(VEZEDIRI_FIXTURES) / "zkt" / scenario / "V2010.accdb", path_,
                      fs::copy_options::overwrite_existing);
        // The copy can inherit read-only permissions from the fixture, and the deletions need to
        // write to it.
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
        connection.setConnectionString(vz::data::buildConnectionString(path_.string()));
        connection.setConnected(true);
        ops.onStatement = [this](const std::string& s) { statements.push_back(s); };
    }
    // The connection closes before its file is removed. The error_code overload keeps a failed
    // removal from throwing out of the teardown.
    void TearDown() override {
        connection.setConnected(false);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Reads through a data set of its own, leaving the three that ops works on untouched. The set
    // drops duplicates, and std::stoll throws if a cell holds no number.
    std::set<long long> ids(const std::string& table, const std::string& column) {
        vz::data::DataSet rows(connection);
        rows.setCommandText("SELECT  " + column + " FROM  " + table);
        rows.setActive(true);
        std::set<long long> out;
        for (int r = 0; r < rows.recordCount(); ++r) out.insert(std::stoll(rows.cell(r, 0).asString));
        return out;
    }
    void loadContestsOfLeague(const std::string& league) {
        contests.setCommandText(vz::data::buildStatement(vz::data::kContestListQuery, league));
        contests.setActive(true);
    }

    fs::path dir_, path_;
    // Declared before everything built on it: members are constructed in this order and destroyed
    // in reverse, so the connection outlives its users.
    vz::data::Connection connection;
    vz::data::DataSet leagues{connection}, contests{connection}, orphanPlayers{connection};
    vz::data::Command command{connection};
    TournamentOps ops{leagues, contests, orphanPlayers, command};
    std::vector<std::string> statements;
};

// League 1's contests are loaded first, so there are rows a deletion could walk through if a key
// were accepted. The empty statement list shows that the refusal comes before the first statement,
// and the row counts confirm it.
TEST_F(Tournament, LeagueWithBadKeyDeletesNothing) {
    open("basic");
    loadContestsOfLeague("1");
    for (const std::string key : {"", "1 OR 1=1", "1;", "+1", "1.0"}) {
        EXPECT_THROW(ops.deleteLeague(key), vz::data::Error) << key;
        EXPECT_THROW(ops.deleteContest(key), vz::data::Error) << key;
        EXPECT_THROW(ops.deletePlayers(key), vz::data::Error) << key;
    }
    EXPECT_TRUE(statements.empty());
    EXPECT_EQ(ids("PointLeagueContest", "PointLeagueContestID").size(), 7u);
    EXPECT_EQ(ids("PointLeaguePlayer", "PointLeaguePlayerID").size(), 34u);
}

// With three contests loaded, eight statements are expected: indexes 0 to 5 are player and contest
// pairs, 6 deletes contests by league and 7 the league itself. Players go before their contest
// because they refer to it by PointLeagueContestID.
TEST_F(Tournament, LeagueGoesFromTheLeavesUp) {
    open("basic");
    loadContestsOfLeague("7");
    const int loaded = contests.recordCount();
    // Without at least one contest the loop below would check nothing.
    ASSERT_GT(loaded, 0);
    int scrolls = 0;
    contests.afterScroll = [&scrolls](vz::data::DataSet&) { ++scrolls; };
    ops.deleteLeague("7");
    ASSERT_EQ(statements.size(), static_cast<std::size_t>(2 * loaded + 2));
    for (int i = 0; i < loaded; ++i) {
        // rfind with start position 0 can match only at the beginning, so this is a prefix test
        // that leaves the contest number open.
        EXPECT_EQ(statements[2 * i].rfind("DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = ", 0), 0u);
        EXPECT_EQ(statements[2 * i + 1].rfind("DELETE FROM  PointLeagueContest WHERE  PointLeagueContestID = ", 0), 0u);
    }
    EXPECT_EQ(statements[2 * loaded], "DELETE FROM  PointLeagueContest WHERE  PointLeagueID = 7");
    EXPECT_EQ(statements[2 * loaded + 1], "DELETE FROM  PointLeague WHERE  PointLeagueID = 7");
    EXPECT_EQ(scrolls, loaded + 1);  // first, then one next per row (the last move marks the end)
    EXPECT_EQ(ids("PointLeague", "PointLeagueID"), (std::set<long long>{1, 2}));
}

TEST_F(Tournament, CleanUpAsksOnlyWhenThereIsSomethingAndCountsItsSteps) {
    open("basic");
    int asked = 0;
    // The callback would accept, so a count of zero proves that the question was never put. The
    // empty second argument means no progress callback.
    auto counts = ops.cleanOrphans([&](const std::string&) { return ++asked, true; }, {});
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(counts.contests + counts.players, 0);
    EXPECT_FALSE(leagues.active());
}

TEST_F(Tournament, CleanUpDeclinedOrAccepted) {
    open("orphans");
    std::string question;
    // The comma expression stores the question and then answers no. The counts still come back,
    // telling what was found rather than what was deleted.
    auto counts = ops.cleanOrphans([&](const std::string& q) { return question = q, false; }, {});
    EXPECT_EQ(question, vz::tournament::OrphanQuestion);
    EXPECT_EQ(counts.contests, 2);
    EXPECT_EQ(counts.players, 5);
    EXPECT_TRUE(statements.empty());

    std::vector<std::pair<int, int>> steps;
    ops.cleanOrphans([](const std::string&) { return true; },
                     [&steps](int done, int total) { steps.emplace_back(done, total); });
    // Two contests and five players give seven steps. The size is asserted first because front and
    // back need a non-empty vector.
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps.front(), std::make_pair(1, 7));
    EXPECT_EQ(steps.back(), std::make_pair(7, 7));
    EXPECT_EQ(ids("PointLeagueContest", "PointLeagueContestID").count(4), 0u);
    // Thirteen player rows disappear although the count was five, so that count is not the number
    // of player rows removed.
    EXPECT_EQ(ids("PointLeaguePlayer", "PointLeaguePlayerID").size(), 47u - 13u);
}

// In SQL a comparison with NULL is never true, so rows with an empty link can't be matched by an
// equals condition and need a statement of their own.
TEST_F(Tournament, EmptyLinksUseTheIsNullForm) {
    open("null_links");
    ops.cleanOrphans([](const std::string&) { return true; }, {});
    EXPECT_NE(
        std::find(statements.begin(), statements.end(), std::string(vz::tournament::kDeleteNullLinkPlayersCommand)),
        statements.end());
    EXPECT_EQ(ids("PointLeaguePlayer", "PointLeaguePlayerID").count(6), 0u);
    EXPECT_EQ(ids("PointLeagueContest", "PointLeagueContestID").count(6), 0u);
}

}  // namespace
