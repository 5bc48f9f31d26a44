// The shared deletion sequences on their own, without Qt, as the command-line program uses them.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "data/ado.h"
#include "data/statements.h"
#include "data/tournament/tournament_ops.h"
#include "fixture_support.h"

namespace vz::data {
namespace {

// Each test drives TournamentOps against a fresh fixture copy and checks both the statements it
// issued and the rows left in the tables. The datasets and the command are shared with ops, so
// what a test loads into contests is what a league deletion walks.
class Tournament : public ::testing::Test {
protected:
    // May be called again within one test once the connection is closed, since emplace destroys
    // the previous copy before making the next. The recorded statements are not cleared here.
    void open(const std::string& scenario) {
        copy_.emplace(testing::fixtures() / "zkt" / scenario / "V2010.accdb");
        connection.setConnectionString(copy_->connectionString());
        connection.setConnected(true);
        ops.onStatement = [this](const std::string& s) { statements.push_back(s); };
    }
    // Runs also after a failed ASSERT, so the connection is closed before the members are
    // destroyed.
    void TearDown() override { connection.setConnected(false); }
    // Reads through a dataset of its own, leaving the ones ops works on as they are, and the query
    // is not recorded in statements. The set drops duplicates, so its size is the row count only
    // for a column with unique values.
    std::set<long long> ids(const std::string& table, const std::string& column) {
        DataSet rows(connection);
        rows.setCommandText("SELECT  " + column + " FROM  " + table);
        rows.setActive(true);
        std::set<long long> out;
        for (int r = 0; r < rows.recordCount(); ++r) out.insert(std::stoll(rows.cell(r, 0).asString));
        return out;
    }
    // Fills the dataset directly, without going through ops.loadContests.
    void loadContestsOfLeague(const std::string& league) {
        contests.setCommandText(buildStatement(kContestListQuery, league));
        contests.setActive(true);
    }

    // Members are built in this order and destroyed in reverse: the copy outlives the connection,
    // and the connection outlives the datasets and the command that refer to it.
    std::optional<testing::FixtureCopy> copy_;
    Connection connection;
    DataSet leagues{connection}, contests{connection}, orphanPlayers{connection};
    Command command{connection};
    TournamentOps ops{leagues, contests, orphanPlayers, command};
    std::vector<std::string> statements;
};

TEST_F(Tournament, LeagueWithBadKeyDeletesNothing) {
    open("basic");
    // With four contests loaded, a walk that started before the key was checked would have rows to
    // delete.
    loadContestsOfLeague("1");
    for (const std::string key : {"", "1 OR 1=1", "1;", "+1", "1.0"}) {
        EXPECT_THROW(ops.deleteLeague(key), Error) << key;
        EXPECT_THROW(ops.deleteContest(key), Error) << key;
        EXPECT_THROW(ops.deletePlayers(key), Error) << key;
    }
    // No statement was even announced, so the keys were refused before anything was run.
    EXPECT_TRUE(statements.empty());
    EXPECT_EQ(ids("PointLeagueContest", "PointLeagueContestID").size(), 7u);
    EXPECT_EQ(ids("PointLeaguePlayer", "PointLeaguePlayerID").size(), 34u);
}

// League 7 has the contests 1, 3 and 7, so loaded is 3 and 8 statements are expected: three pairs
// at 0 to 5, the league's remaining contests at 6 and the league at 7.
TEST_F(Tournament, LeagueGoesFromTheLeavesUp) {
    open("basic");
    loadContestsOfLeague("7");
    const int loaded = contests.recordCount();
    ASSERT_GT(loaded, 0);
    int scrolls = 0;
    // Set after loading, so scrolls raised by opening the dataset are not counted.
    contests.afterScroll = [&scrolls](DataSet&) { ++scrolls; };
    ops.deleteLeague("7");
    ASSERT_EQ(statements.size(), static_cast<std::size_t>(2 * loaded + 2));
    for (int i = 0; i < loaded; ++i) {
        // Searching backwards from position 0 can only match at the start, which makes this a test
        // for the prefix. Player rows go before their contest.
        EXPECT_EQ(statements[2 * i].rfind("DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = ", 0), 0u);
        EXPECT_EQ(statements[2 * i + 1].rfind("DELETE FROM  PointLeagueContest WHERE  PointLeagueContestID = ", 0), 0u);
    }
    EXPECT_EQ(statements[2 * loaded], "DELETE FROM  PointLeagueContest WHERE  PointLeagueID = 7");
    EXPECT_EQ(statements[2 * loaded + 1], "DELETE FROM  PointLeague WHERE  PointLeagueID = 7");
    EXPECT_EQ(scrolls, loaded + 1);  // first, then one next per row (the last move marks the end)
    EXPECT_EQ(ids("PointLeague", "PointLeagueID"), (std::set<long long>{1, 2}));
}

// The walk deletes whatever the contest dataset holds, so rows of another point league (another
// league's list, the orphans, a contest without a league) stop the deletion before it starts.
TEST_F(Tournament, LeagueDeletionRefusesContestsOfAnotherLeague) {
    struct Case {
        const char* scenario;
        const char* loaded;  // the league whose contests are loaded, or nullptr for the orphans
        const char* deleted;
        const char* says;
    };
    // The orphans case names only league 40, which both orphan contests of that scenario share, so
    // it holds whichever of them comes first.
    const Case cases[] = {
        {"basic", "7", "1", "contest 1 of point league 7"},
        {"orphans", nullptr, "1", "of point league 40"},
        {"null_links", nullptr, "7", "contest 6 of no point league"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        open(c.scenario);
        if (c.loaded)
            ops.loadContests(c.loaded);
        else
            ops.findOrphans();
        // An empty dataset would give the deletion nothing to refuse.
        ASSERT_GT(contests.recordCount(), 0);
        const auto contestsBefore = ids("PointLeagueContest", "PointLeagueContestID");
        const auto playersBefore = ids("PointLeaguePlayer", "PointLeaguePlayerID");
        int scrolls = 0;
        contests.afterScroll = [&scrolls](DataSet&) { ++scrolls; };
        try {
            ops.deleteLeague(c.deleted);
            ADD_FAILURE() << "deleted point league " << c.deleted;
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find("Nothing was deleted"), std::string::npos) << e.what();
        }
        EXPECT_TRUE(statements.empty());
        // The check of the loaded rows must not move the cursor, or whoever listens to afterScroll
        // would see rows pass by for a deletion that never began.
        EXPECT_EQ(scrolls, 0);
        EXPECT_EQ(ids("PointLeague", "PointLeagueID").size(), 3u);
        EXPECT_EQ(ids("PointLeagueContest", "PointLeagueContestID"), contestsBefore);
        EXPECT_EQ(ids("PointLeaguePlayer", "PointLeaguePlayerID"), playersBefore);
        // The handler refers to this round's scrolls, which is about to go out of scope; left in
        // place, it would be called with a dangling reference when the next round loads its rows.
        contests.afterScroll = {};
        connection.setConnected(false);
    }
}

// The loaded rows say "7" and the caller says "007". Compared as text they would count as another
// league and the deletion would be refused.
TEST_F(Tournament, LeagueKeyMatchesItsContestsByValue) {
    open("basic");
    ops.loadContests("7");
    ops.deleteLeague("007");
    EXPECT_EQ(statements.back(), "DELETE FROM  PointLeague WHERE  PointLeagueID = 007");
    EXPECT_EQ(ids("PointLeague", "PointLeagueID"), (std::set<long long>{1, 2}));
}

// The window's own deletion methods are the steps of the shared sequences.
TEST_F(Tournament, SequencesGoThroughTheStepsTheyAreGiven) {
    // Notes each step and then hands it on to ops, so the deletions really happen.
    struct Recorder final : DeletionSteps {
        TournamentOps& ops;
        std::vector<std::string> calls;
        explicit Recorder(TournamentOps& o) : ops(o) {}
        void deletePlayers(const std::string& id) override {
            calls.push_back("players " + id);
            ops.deletePlayers(id);
        }
        void deleteContest(const std::string& id) override {
            calls.push_back("contest " + id);
            // Passing itself on brings the contest's player deletion back to this recorder. That
            // is why "contest 4" is noted before "players 4", although the player rows are deleted
            // first.
            ops.deleteContest(id, *this);
        }
    } steps(ops);
    open("orphans");
    ops.cleanOrphans([](const std::string&) { return true; }, {}, {}, steps);
    // The orphan player query gives one entry per row and the sequence does not merge them, so 999
    // comes three times; the first of these already removes all three rows.
    EXPECT_EQ(steps.calls,
              (std::vector<std::string>{"contest 4", "players 4", "contest 10", "players 10", "players 999",
                                        "players 999", "players 999", "players 1000", "players 1000"}));
    steps.calls.clear();
    ops.loadContests("1");
    ops.deleteLeague("1", steps);
    ASSERT_FALSE(steps.calls.empty());
    EXPECT_EQ(steps.calls.front().rfind("contest ", 0), 0u);
    // Equal counts mean that each contest step brought one step for its player rows.
    EXPECT_EQ(std::count_if(steps.calls.begin(), steps.calls.end(),
                            [](const std::string& call) { return call.rfind("players ", 0) == 0; }),
              std::count_if(steps.calls.begin(), steps.calls.end(),
                            [](const std::string& call) { return call.rfind("contest ", 0) == 0; }));
}

TEST_F(Tournament, CleanUpWithNothingToCleanNeitherAsksNorCountsSteps) {
    open("basic");
    int asked = 0, steps = 0;
    // The comma operator counts the call and then answers yes, so a question asked by mistake
    // would also show up as deletions.
    auto counts = ops.cleanOrphans([&](const std::string&) { return ++asked, true; }, [&steps](int, int) { ++steps; });
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(steps, 0);
    EXPECT_EQ(counts.contests + counts.players, 0);
    EXPECT_TRUE(statements.empty());
    // The clean-up has no need of the league list and must not open it.
    EXPECT_FALSE(leagues.active());
}

TEST_F(Tournament, CleanUpDeclinedOrAccepted) {
    open("orphans");
    std::string question;
    auto counts = ops.cleanOrphans([&](const std::string& q) { return question = q, false; }, {});
    EXPECT_EQ(question, kOrphanQuestion);
    // The counts tell what was found, not what was deleted: they are filled in although the answer
    // was no.
    EXPECT_EQ(counts.contests, 2);
    EXPECT_EQ(counts.players, 5);
    EXPECT_TRUE(statements.empty());

    std::vector<std::pair<int, int>> steps;
    ops.cleanOrphans([](const std::string&) { return true; },
                     [&steps](int done, int total) { steps.emplace_back(done, total); });
    // Two contests and five player rows make 7 steps, reported from 1 to 7. The size is asserted
    // first because front and back need a non-empty vector.
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps.front(), std::make_pair(1, 7));
    EXPECT_EQ(steps.back(), std::make_pair(7, 7));
    EXPECT_EQ(ids("PointLeagueContest", "PointLeagueContestID").count(4), 0u);
    // 13 player rows go, not just the 5 orphans: the other 8 belonged to the two orphan contests
    // and were deleted along with them.
    EXPECT_EQ(ids("PointLeaguePlayer", "PointLeaguePlayerID").size(), 47u - 13u);
}

// In SQL no "= value" condition matches Null, and buildStatement refuses the empty text a null
// link reads as, so these rows need a command without a key.
TEST_F(Tournament, EmptyLinksUseTheIsNullForm) {
    open("null_links");
    ops.cleanOrphans([](const std::string&) { return true; }, {});
    EXPECT_NE(std::find(statements.begin(), statements.end(), std::string(kDeleteNullLinkPlayersCommand)),
              statements.end());
    EXPECT_EQ(ids("PointLeaguePlayer", "PointLeaguePlayerID").count(6), 0u);
    EXPECT_EQ(ids("PointLeagueContest", "PointLeagueContestID").count(6), 0u);
}

// A sequence's statements reach the file together when it ends, also when a step fails part-way:
// the statements before the failure stay done, the rest never ran, and another opening of the file
// sees exactly that. A sequence in progress is not in the file yet.
TEST_F(Tournament, SequenceCutByAFailingStepKeepsWhatWasDone) {
    // Lets the first contest through and throws at the second, before anything of it is deleted.
    struct FailAtSecondContest final : DeletionSteps {
        TournamentOps& ops;
        const std::filesystem::path& file;
        std::vector<std::string> done;
        std::string seenFromOutside;
        FailAtSecondContest(TournamentOps& o, const std::filesystem::path& f) : ops(o), file(f) {}
        void deletePlayers(const std::string& id) override { ops.deletePlayers(id); }
        void deleteContest(const std::string& id) override {
            if (!done.empty()) {
                // Opens the file a second time while the sequence is still running, to see what
                // another reader would get at that moment.
                seenFromOutside = testing::dumpOf(file);
                throw Error("the window was closed");
            }
            ops.deleteContest(id, *this);
            // Noted only after the deletion returned, so done holds completed contests only.
            done.push_back(id);
        }
    };
    open("basic");
    const std::string untouched = testing::dumpOf(copy_->file);
    loadContestsOfLeague("1");
    // The failure comes at the second contest, so there must be one. League 1 has 2, 5, 8 and 9:
    // contest 2 goes, and 5 is where it stops.
    ASSERT_GE(contests.recordCount(), 2);
    FailAtSecondContest steps(ops, copy_->file);
    try {
        ops.deleteLeague("1", steps);
        ADD_FAILURE() << "the failing step was not reported";
    } catch (const Error& e) {
        // The step's own error comes through with its text unchanged.
        EXPECT_STREQ(e.what(), "the window was closed");
    }
    ASSERT_EQ(steps.done.size(), 1u);
    EXPECT_EQ(steps.seenFromOutside, untouched) << "nothing reached the file during the sequence";
    const std::string after = testing::dumpOf(copy_->file);
    EXPECT_NE(after, untouched);
    const long long first = std::stoll(steps.done[0]);
    EXPECT_EQ(ids("PointLeagueContest", "PointLeagueContestID").count(first), 0u);
    EXPECT_EQ(ids("PointLeague", "PointLeagueID").count(1), 1u) << "the league itself was never reached";
    // A second connection reads what is in the file, independent of anything the first one may
    // still hold in memory.
    Connection other;
    other.setConnectionString(copy_->connectionString());
    other.setConnected(true);
    DataSet players(other);
    players.setCommandText("SELECT  PointLeaguePlayerID FROM  PointLeaguePlayer WHERE  PointLeagueContestID = " +
                           steps.done[0]);
    players.setActive(true);
    EXPECT_EQ(players.recordCount(), 0) << "the first contest's players are gone from the file";
}

}  // namespace
}  // namespace vz::data
