#pragma once
// The deletion sequences of the tournament database, shared by the window and the command-line
// program so both delete in exactly the same way.
//
// Invariant: deletion always goes from the leaves up (a contest's player rows before the contest,
// a point league's contests before the point league), one statement at a time, without a
// transaction: a statement that fails stops the sequence and the ones before it stay done. Every
// key goes into a statement through buildStatement's key rule; a point league's deletion walks
// only contests of that point league. A sequence's statements reach the file in one durable
// commit at its end (WriteBatch), so a crash part-way leaves the file as it was before it.
#include <functional>
#include <string>
#include <string_view>

#include "data/ado.h"
#include "data/statements.h"

namespace vz::data {

// Asked once before an orphan clean-up deletes anything; true goes on.
using Confirm = std::function<bool(const std::string& question)>;
// Told after each deletion step of a clean-up: steps done so far and the steps there are.
using Progress = std::function<void(int done, int total)>;

// The two steps the sequences are made of. The window's own methods of these names are the steps
// when it runs a sequence, so its work goes through them; TournamentOps is its own steps otherwise.
class DeletionSteps {
public:
    virtual ~DeletionSteps() = default;
    // Every player row of that contest.
    virtual void deletePlayers(const std::string& contestId) = 0;
    // The contest's player rows, then the contest.
    virtual void deleteContest(const std::string& contestId) = 0;
};

// The command and datasets the sequences run on; the caller owns them (and their after-scroll
// events, which run during the walks as on any move).
class TournamentOps final : public DeletionSteps {
public:
    TournamentOps(DataSet& leagues, DataSet& contests, DataSet& orphanPlayers, Command& command)
        : leagues_(leagues), contests_(contests), orphanPlayers_(orphanPlayers), command_(command) {}

    // Told each statement just before the command runs it.
    std::function<void(const std::string& statement)> onStatement;

    // The delete-players command for that contest.
    void deletePlayers(const std::string& contestId) override;
    // The player rows whose contest link is empty.
    void deleteNullLinkPlayers();
    // steps.deletePlayers for the contest, then the delete-contest command.
    void deleteContest(const std::string& contestId) override { deleteContest(contestId, *this); }
    void deleteContest(const std::string& contestId, DeletionSteps& steps);
    // steps.deleteContest for each contest the contest dataset holds (walked from its first row),
    // then any other contest of that league, then the league. Throws, before anything is deleted,
    // when a row of the contest dataset belongs to another point league.
    void deleteLeague(const std::string& leagueId) { deleteLeague(leagueId, *this); }
    void deleteLeague(const std::string& leagueId, DeletionSteps& steps);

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
    // Deletes what findOrphans left open: steps.deleteContest for each orphan contest, then
    // steps.deletePlayers for each orphan player row (those with an empty link through the "Is
    // Null" form, which no contest id can name).
    void deleteFoundOrphans(const Progress& progress, DeletionSteps& steps);
    // The whole clean-up: find, tell the counts, ask when there is anything, delete on yes.
    // Returns the counts found.
    OrphanCounts cleanOrphans(const Confirm& confirm, const Progress& progress,
                              const std::function<void(const OrphanCounts&)>& found = {}) {
        return cleanOrphans(confirm, progress, found, *this);
    }
    OrphanCounts cleanOrphans(const Confirm& confirm, const Progress& progress,
                              const std::function<void(const OrphanCounts&)>& found, DeletionSteps& steps);

private:
    void run(std::string statement);
    void asOneWrite(const std::function<void()>& sequence);
    void deleteEachFoundOrphan(const Progress& progress, DeletionSteps& steps);
    void requireContestsOf(const std::string& leagueId) const;
    static void reopen(DataSet& ds, std::string_view statement);

    DataSet& leagues_;
    DataSet& contests_;
    DataSet& orphanPlayers_;
    Command& command_;
};

}  // namespace vz::data
