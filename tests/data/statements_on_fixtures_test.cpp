// The eight statements on every tournament scenario in every format: the rows each query gives, and
// the state each deletion sequence leaves, compared with the fixtures' expected dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "fixture_support.h"

namespace vz::testing {
namespace {

using Ids = std::vector<std::string>;

struct Scenario {
    const char* name;
    bool leagues;              // the three leagues 1, 2 and 7 are there (else the league table is empty)
    bool contestListWorks;     // the contest list query can run (it names ContestURL)
    Ids orphanContestLeagues;  // PointLeagueID of each orphan contest, in the query's order
    Ids orphanContests;        // their PointLeagueContestID, ascending (ties in the order may come either way)
    Ids orphanPlayers;         // the orphan player query, in order
};

const Ids kOrphanPlayers = {"999", "999", "999", "1000", "1000"};

const Scenario kScenarios[] = {
    {"basic", true, true, {}, {}, {}},
    {"orphans", true, true, {"40", "40"}, {"10", "4"}, kOrphanPlayers},
    {"only_orphan_players", true, true, {}, {}, kOrphanPlayers},
    {"only_orphan_contests", true, true, {"40", "40"}, {"10", "4"}, {}},
    {"empty_leagues", false, true, {"1", "1", "1", "1", "7", "7", "7"}, {"1", "2", "3", "5", "7", "8", "9"}, {}},
    {"null_links", true, true, {""}, {"6"}, {""}},
    {"missing_column", true, false, {"40", "40"}, {"10", "4"}, kOrphanPlayers},
    {"no_indexes", true, true, {"40", "40"}, {"10", "4"}, kOrphanPlayers},
    {"text_indexes", true, true, {"40", "40"}, {"10", "4"}, {"999", "999", "999", "999", "1000", "1000"}},
    {"relationships", true, true, {"40", "40"}, {"10", "4"}, kOrphanPlayers},
    {"ri_cascade", true, true, {}, {}, {}},
};

// Contests of each league by the contest list query (the same in every scenario with leagues).
const std::map<std::string, Ids> kContestsOfLeague = {{"1", {"2", "5", "8", "9"}}, {"2", {}}, {"7", {"1", "3", "7"}}};

struct Param {
    const Scenario* scenario;
    std::string format;
};

void PrintTo(const Param& p, std::ostream* os) { *os << p.scenario->name << "/" << p.format; }

// The contests of a league as the window lists them; where the contest list cannot run (no
// ContestURL), the ids it would list, so the deletes are still checked on that file.
Ids listedContests(data::Connection& c, const Scenario& s, const std::string& league) {
    if (!s.contestListWorks) return kContestsOfLeague.at(league);
    return query(c, data::buildStatement(data::kContestListQuery, league), "PointLeagueContestID");
}

std::vector<Param> allParams() {
    std::vector<Param> out;
    for (const auto& s : kScenarios)
        for (const auto& f : zktFormats()) out.push_back({&s, f});
    return out;
}

std::string paramName(const ::testing::TestParamInfo<Param>& info) {
    std::string f = info.param.format;
    return std::string(info.param.scenario->name) + "_" + f.substr(0, f.find('.'));
}

class ZktStatements : public ::testing::TestWithParam<Param> {
protected:
    fs::path source() const { return fixtures() / "zkt" / GetParam().scenario->name / GetParam().format; }
    std::string expectedDump(const char* operation) const {
        std::string f = GetParam().format;
        return readBytes(fixtures() / "zkt" / GetParam().scenario->name /
                         (f.substr(0, f.find('.')) + ".after_" + operation + ".json"));
    }
};

TEST_P(ZktStatements, QueriesGiveTheDescribedRows) {
    const Scenario& s = *GetParam().scenario;
    OpenFixture f(source());
    auto& c = f.connection;

    std::string leagueList = data::buildStatement(data::kLeagueListQuery);
    EXPECT_EQ(query(c, leagueList, "PointLeagueID"), s.leagues ? Ids({"1", "2", "7"}) : Ids{});
    EXPECT_EQ(query(c, leagueList, "PointLeague"), s.leagues ? Ids({"Vinter", "Høst", "Sommer-cup ÆØÅ"}) : Ids{});

    for (const auto& [league, contests] : kContestsOfLeague) {
        SCOPED_TRACE("league " + league);
        std::string contestList = data::buildStatement(data::kContestListQuery, league);
        if (!s.contestListWorks) {
            try {
                query(c, contestList, "PointLeagueContestID");
                ADD_FAILURE() << "a contest list without ContestURL ran";
            } catch (const data::Error& e) {
                EXPECT_NE(std::string(e.what()).find("ContestURL"), std::string::npos) << e.what();
            }
            continue;
        }
        EXPECT_EQ(query(c, contestList, "PointLeagueContestID"), contests);
        for (const auto& id : query(c, contestList, "PointLeagueID")) EXPECT_EQ(id, league);
    }

    std::string orphanContests = data::buildStatement(data::kOrphanContestQuery);
    EXPECT_EQ(query(c, orphanContests, "PointLeagueID"), s.orphanContestLeagues);
    Ids ids = query(c, orphanContests, "PointLeagueContestID");
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, s.orphanContests);

    EXPECT_EQ(query(c, data::buildStatement(data::kOrphanPlayerQuery), "PointLeagueContestID"), s.orphanPlayers);
}

// Operation B of the fixtures, as the window deletes a point league: each listed contest with its
// player rows (delete-players, delete-contest), then the league's remaining contests, then the league.
TEST_P(ZktStatements, DeletingTheFirstLeagueLeavesTheExpectedFile) {
    const Scenario& s = *GetParam().scenario;
    std::string expected = expectedDump("B");
    {
        OpenFixture f(source());
        auto& c = f.connection;
        Ids leagues = query(c, data::buildStatement(data::kLeagueListQuery), "PointLeagueID");
        if (!leagues.empty()) {
            const std::string& league = leagues.front();
            for (const auto& contest : listedContests(c, s, league)) {
                execute(c, data::buildStatement(data::kDeletePlayersCommand, contest));
                EXPECT_EQ(execute(c, data::buildStatement(data::kDeleteContestCommand, contest)), 1);
            }
            EXPECT_EQ(execute(c, data::buildStatement(data::kDeleteLeagueContestsCommand, league)), 0);
            EXPECT_EQ(execute(c, data::buildStatement(data::kDeleteLeagueCommand, league)), 1);
        }
        c.setConnected(false);
        EXPECT_EQ(dumpOf(f.copy.file), expected);
    }
}

// Operation C: the first contest of the first league, with its player rows.
TEST_P(ZktStatements, DeletingOneContestLeavesTheExpectedFile) {
    const Scenario& s = *GetParam().scenario;
    OpenFixture f(source());
    auto& c = f.connection;
    Ids leagues = query(c, data::buildStatement(data::kLeagueListQuery), "PointLeagueID");
    if (!leagues.empty()) {
        Ids contests = listedContests(c, s, leagues.front());
        if (!contests.empty()) {
            execute(c, data::buildStatement(data::kDeletePlayersCommand, contests.front()));
            EXPECT_EQ(execute(c, data::buildStatement(data::kDeleteContestCommand, contests.front())), 1);
        }
    }
    c.setConnected(false);
    EXPECT_EQ(dumpOf(f.copy.file), expectedDump("C"));
}

// Operation A, as the clean-up runs it: both orphan queries are opened first; then each orphan
// contest goes with its player rows, then each orphan player row's id gets the delete-players command.
TEST_P(ZktStatements, OrphanCleanUpLeavesTheExpectedFile) {
    const Scenario& s = *GetParam().scenario;
    OpenFixture f(source());
    auto& c = f.connection;
    data::DataSet contests(c), players(c);
    contests.setCommandText(data::buildStatement(data::kOrphanContestQuery));
    contests.setActive(true);
    players.setCommandText(data::buildStatement(data::kOrphanPlayerQuery));
    players.setActive(true);
    EXPECT_EQ(contests.recordCount(), static_cast<int>(s.orphanContests.size()));
    EXPECT_EQ(players.recordCount(), static_cast<int>(s.orphanPlayers.size()));

    for (const auto& id : walk(contests, "PointLeagueContestID")) {
        execute(c, data::buildStatement(data::kDeletePlayersCommand, id));
        EXPECT_EQ(execute(c, data::buildStatement(data::kDeleteContestCommand, id)), 1);
    }
    bool emptyKeyRefused = false;
    for (const auto& id : walk(players, "PointLeagueContestID")) {
        if (id.empty()) {
            // A null link reads as the empty text, from which no statement is built.
            EXPECT_THROW(data::buildStatement(data::kDeletePlayersCommand, id), data::Error);
            emptyKeyRefused = true;
            continue;
        }
        execute(c, data::buildStatement(data::kDeletePlayersCommand, id));
    }
    c.setConnected(false);
    if (std::string(s.name) == "null_links") {
        EXPECT_TRUE(emptyKeyRefused);
        return;
    }
    EXPECT_EQ(dumpOf(f.copy.file), expectedDump("A"));
}

INSTANTIATE_TEST_SUITE_P(Zkt, ZktStatements, ::testing::ValuesIn(allParams()), paramName);

// With enforced cascading relationships, deleting a league deletes its contests and their player
// rows too: the same end state as deleting from the leaves up.
TEST(ZktCascade, DeletingALeagueCascadesWhereTheFileSaysSo) {
    for (const auto& format : zktFormats()) {
        SCOPED_TRACE(format);
        fs::path source = fixtures() / "zkt" / "ri_cascade" / format;
        OpenFixture f(source);
        EXPECT_EQ(execute(f.connection, data::buildStatement(data::kDeleteLeagueCommand, "1")), 1);
        f.connection.setConnected(false);
        std::string stem = format.substr(0, format.find('.'));
        EXPECT_EQ(dumpOf(f.copy.file), readBytes(fixtures() / "zkt" / "ri_cascade" / (stem + ".after_B.json")));
    }
}

}  // namespace
}  // namespace vz::testing
