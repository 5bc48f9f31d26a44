// The deletion sequences; see tournament_ops.h for the order they keep.
#include "data/tournament/tournament_ops.h"

namespace vz::data {

void TournamentOps::run(std::string statement) {
    if (onStatement) onStatement(statement);
    command_.setCommandText(statement);
    command_.execute();
}

void TournamentOps::reopen(DataSet& ds, std::string_view statement) {
    ds.setActive(false);
    ds.setCommandText(std::string(statement));
    ds.setActive(true);
}

void TournamentOps::deletePlayers(const std::string& contestId) {
    run(buildStatement(kDeletePlayersCommand, contestId));
}

void TournamentOps::deleteNullLinkPlayers() { run(std::string(kDeleteNullLinkPlayersCommand)); }

// A sequence's statements reach the file in one commit (see WriteBatch). A statement that fails
// stops the sequence; the ones before it stay done, as they would have without the batch.
void TournamentOps::asOneWrite(const std::function<void()>& sequence) {
    WriteBatch batch(command_.connection());
    try {
        sequence();
    } catch (const Error& stepFailure) {
        try {
            batch.finish();
        } catch (const Error& writeFailure) {
            throw Error(std::string(stepFailure.what()) + " " + writeFailure.what());
        }
        throw;
    }
    batch.finish();
}

void TournamentOps::deleteContest(const std::string& contestId, DeletionSteps& steps) {
    const std::string contest = buildStatement(kDeleteContestCommand, contestId);
    asOneWrite([&] {
        steps.deletePlayers(contestId);
        run(contest);
    });
}

// The walk deletes whatever contests the dataset holds; a caller that loaded another league's
// contests (or the orphans) must not have them deleted in this league's name.
void TournamentOps::requireContestsOf(const std::string& leagueId) const {
    if (!contests_.active()) return;  // the walk's first move says the dataset is closed
    const int league = contests_.columnIndex("PointLeagueID");
    const int id = contests_.columnIndex("PointLeagueContestID");
    if (league < 0 || id < 0)
        throw Error("Cannot delete point league " + leagueId +
                    ": the contest list does not show which point league its contests belong to. Nothing was "
                    "deleted.");
    for (int r = 0; r < contests_.recordCount(); ++r) {
        const Field owner = contests_.cell(r, league);
        if (!owner.isNull && sameKey(owner.asString, leagueId)) continue;
        throw Error("Cannot delete point league " + leagueId + ": the contest list holds contest " +
                    contests_.cell(r, id).asString + " of " +
                    (owner.isNull ? std::string("no point league") : "point league " + owner.asString) +
                    ". Nothing was deleted.");
    }
}

void TournamentOps::deleteLeague(const std::string& leagueId, DeletionSteps& steps) {
    // Everything that could refuse is settled before the walk deletes anything.
    const std::string leagueContests = buildStatement(kDeleteLeagueContestsCommand, leagueId);
    const std::string league = buildStatement(kDeleteLeagueCommand, leagueId);
    requireContestsOf(leagueId);
    // The contest dataset is a snapshot: the walk visits every contest that was loaded even while
    // they are being deleted.
    asOneWrite([&] {
        contests_.first();
        while (!contests_.eof()) {
            steps.deleteContest(contests_.fieldByName("PointLeagueContestID").asString);
            contests_.next();
        }
        // Contests added by someone else after the list was loaded.
        run(leagueContests);
        run(league);
    });
}

void TournamentOps::loadContests(const std::string& leagueId) {
    contests_.setActive(false);
    contests_.setCommandText(buildStatement(kContestListQuery, leagueId));
    contests_.setActive(true);
}

void TournamentOps::deleteLeagueRowOnly(const std::string& leagueId) {
    run(buildStatement(kDeleteLeagueCommand, leagueId));
}

void TournamentOps::deleteContestRowOnly(const std::string& contestId) {
    run(buildStatement(kDeleteContestCommand, contestId));
}

TournamentOps::OrphanCounts TournamentOps::findOrphans() {
    leagues_.setActive(false);
    OrphanCounts counts;
    reopen(orphanPlayers_, kOrphanPlayerQuery);
    counts.players = orphanPlayers_.recordCount();
    reopen(contests_, kOrphanContestQuery);
    counts.contests = contests_.recordCount();
    return counts;
}

void TournamentOps::deleteFoundOrphans(const Progress& progress, DeletionSteps& steps) {
    asOneWrite([&] { deleteEachFoundOrphan(progress, steps); });
}

void TournamentOps::deleteEachFoundOrphan(const Progress& progress, DeletionSteps& steps) {
    const int total = contests_.recordCount() + orphanPlayers_.recordCount();
    int done = 0;
    auto step = [&] {
        ++done;
        if (progress) progress(done, total);
    };
    contests_.first();
    while (!contests_.eof()) {
        steps.deleteContest(contests_.fieldByName("PointLeagueContestID").asString);
        step();
        contests_.next();
    }
    orphanPlayers_.first();
    while (!orphanPlayers_.eof()) {
        const Field link = orphanPlayers_.fieldByName("PointLeagueContestID");
        // A row without a contest link cannot be named by its key; the "Is Null" form takes
        // all such rows at once, and later rows of that kind find nothing left.
        if (link.isNull)
            deleteNullLinkPlayers();
        else
            steps.deletePlayers(link.asString);
        step();
        orphanPlayers_.next();
    }
}

TournamentOps::OrphanCounts TournamentOps::cleanOrphans(const Confirm& confirm, const Progress& progress,
                                                        const std::function<void(const OrphanCounts&)>& found,
                                                        DeletionSteps& steps) {
    const OrphanCounts counts = findOrphans();
    if (found) found(counts);
    if (counts.contests <= 0 && counts.players <= 0) return counts;
    if (!confirm || !confirm(std::string(kOrphanQuestion))) return counts;
    deleteFoundOrphans(progress, steps);
    return counts;
}

}  // namespace vz::data
