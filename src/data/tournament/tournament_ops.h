#pragma once
// The deletion sequences of the tournament database, shared by the window and the command-line
// program so both delete in exactly the same way.
//
// Invariant: deletion always goes from the leaves up (a contest's player rows before the contest,
// a point league's contests before the point league), one statement at a time, without a
// transaction; every key goes into a statement through buildStatement's key rule.
#include <functional>
#include <string>

#include <string_view>

#include "data/ado.h"
#include "data/statements.h"

namespace vz::tournament {

// Asked once before an orphan clean-up deletes anything; true goes on.
using Confirm = std::function<bool(const std::string& question)>;
// Told after each deletion step of a clean-up: steps done so far and the steps there are.
using Progress = std::function<void(int done, int total)>;

// The delete-players command for player rows whose contest link is empty: no value from the row
// goes into it.
inline constexpr std::string_view kDeleteNullLinkPlayersCommand =
    "DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID Is Null";

// The question the orphan clean-up asks.
inline constexpr std::string_view OrphanQuestion =
    "Databasen inneholder turnering og/eller spillere uten anker. Bekreft opprydning (anbefales)";

// The command and datasets the sequences run on; the caller owns them (and their after-scroll
// events, which run during the walks as on any move).
class TournamentOps {
public:
    TournamentOps(data::DataSet& leagues, data::DataSet& contests, data::DataSet& orphanPlayers, data::Command& command)
        : leagues_(leagues), contests_(contests), orphanPlayers_(orphanPlayers), command_(command) {}

    // Told each statement just before the command runs it.
    std::function<void(const std::string& statement)> onStatement;

    // Every player row of that contest.
    void deletePlayers(const std::string& contestId);
    // The player rows whose contest link is empty.
    void deleteNullLinkPlayers();
    // The contest's player rows, then the contest.
    void deleteContest(const std::string& contestId);
    // Each contest the contest dataset holds (walked from its first row) with its player rows,
    // then any other contest of that league, then the league.
    void deleteLeague(const std::string& leagueId);

    // Closes the contest dataset and opens it on the contest list query for that league, as the
    // contest grid shows a league when it becomes current; deleteLeague walks what this loaded.
    void loadContests(const std::string& leagueId);

    // One row alone, nothing that belongs to it: what deleting a single grid row does.
    void deleteLeagueRowOnly(const std::string& leagueId);
    void deleteContestRowOnly(const std::string& contestId);

    struct OrphanCounts {
        int contests = 0;
        int players = 0;
    };
    // Closes the league dataset, opens the orphan player query on the orphan-player dataset and the
    // orphan contest query on the contest dataset, and counts both.
    OrphanCounts findOrphans();
    // Deletes what findOrphans left open: each orphan contest with its player rows, then each
    // orphan player row (those with an empty link through the "Is Null" form).
    void deleteFoundOrphans(const Progress& progress);
    // The whole clean-up: find, tell the counts, ask when there is anything, delete on yes.
    // Returns the counts found.
    OrphanCounts cleanOrphans(const Confirm& confirm, const Progress& progress,
                              const std::function<void(const OrphanCounts&)>& found = {});

private:
    void run(std::string statement);
    static void reopen(data::DataSet& ds, std::string_view statement);

    data::DataSet& leagues_;
    data::DataSet& contests_;
    data::DataSet& orphanPlayers_;
    data::Command& command_;
};

}  // namespace vz::tournament
