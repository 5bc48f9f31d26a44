// The deletion sequences; see tournament_ops.h for the order they keep.
#include "data/tournament/tournament_ops.h"

namespace vz::tournament {

void TournamentOps::run(std::string statement) {
    if (onStatement) onStatement(statement);
    command_.setCommandText(statement);
    command_.execute();
}

void TournamentOps::reopen(data::DataSet& ds, std::string_view statement) {
    ds.setActive(false);
    ds.setCommandText(std::string(statement));
    ds.setActive(true);
}

void TournamentOps::deletePlayers(const std::string& contestId) {
    run(data::buildStatement(data::kDeletePlayersCommand, contestId));
}

void TournamentOps::deleteNullLinkPlayers() { run(std::string(kDeleteNullLinkPlayersCommand)); }

void TournamentOps::deleteContest(const std::string& contestId) {
    deletePlayers(contestId);
    run(data::buildStatement(data::kDeleteContestCommand, contestId));
}

void TournamentOps::deleteLeague(const std::string& leagueId) {
    // Check the league key before the walk deletes anything, so a bad key leaves the data alone.
    const std::string leagueContests = data::buildStatement(data::kDeleteLeagueContestsCommand, leagueId);
    const std::string league = data::buildStatement(data::kDeleteLeagueCommand, leagueId);
    // The contest dataset is a snapshot: the walk visits every contest that was loaded even while
    // they are being deleted.
    contests_.first();
    while (!contests_.eof()) {
        deleteContest(contests_.fieldByName("PointLeagueContestID").asString);
        contests_.next();
    }
    // Contests added by someone else after the list was loaded.
    run(leagueContests);
    run(league);
}

void TournamentOps::loadContests(const std::string& leagueId) {
    contests_.setActive(false);
    contests_.setCommandText(data::buildStatement(data::kContestListQuery, leagueId));
    contests_.setActive(true);
}

void TournamentOps::deleteLeagueRowOnly(const std::string& leagueId) {
    run(data::buildStatement(data::kDeleteLeagueCommand, leagueId));
}

void TournamentOps::deleteContestRowOnly(const std::string& contestId) {
    run(data::buildStatement(data::kDeleteContestCommand, contestId));
}

TournamentOps::OrphanCounts TournamentOps::findOrphans() {
    leagues_.setActive(false);
    OrphanCounts counts;
    reopen(orphanPlayers_, data::kOrphanPlayerQuery);
    counts.players = orphanPlayers_.recordCount();
    reopen(contests_, data::kOrphanContestQuery);
    counts.contests = contests_.recordCount();
    return counts;
}

void TournamentOps::deleteFoundOrphans(const Progress& progress) {
    const int total = contests_.recordCount() + orphanPlayers_.recordCount();
    int done = 0;
    auto step = [&] {
        ++done;
        if (progress) progress(done, total);
    };
    contests_.first();
    while (!contests_.eof()) {
        deleteContest(contests_.fieldByName("PointLeagueContestID").asString);
        step();
        contests_.next();
    }
    orphanPlayers_.first();
    while (!orphanPlayers_.eof()) {
        const data::Field link = orphanPlayers_.fieldByName("PointLeagueContestID");
        // A row without a contest link cannot be named by its key; the "Is Null" form takes
        // all such rows at once, and later rows of that kind find nothing left.
        if (link.isNull)
            deleteNullLinkPlayers();
        else
            deletePlayers(link.asString);
        step();
        orphanPlayers_.next();
    }
}

TournamentOps::OrphanCounts TournamentOps::cleanOrphans(const Confirm& confirm, const Progress& progress,
                                                        const std::function<void(const OrphanCounts&)>& found) {
    const OrphanCounts counts = findOrphans();
    if (found) found(counts);
    if (counts.contests <= 0 && counts.players <= 0) return counts;
    if (!confirm || !confirm(std::string(OrphanQuestion))) return counts;
    deleteFoundOrphans(progress);
    return counts;
}

}  // namespace vz::tournament
