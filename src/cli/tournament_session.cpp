// Opening a tournament database for the command line and finding what a deletion names.
#include "tournament_session.h"

#include <charconv>
#include <filesystem>
#include <stdexcept>

#include "data/statements.h"
#include "engine/base/path_text.h"

namespace vz::cli {

// Opens one existing database and finds leagues and contests in it by number. Keys are compared as
// numbers through keyValue, which also gives nullopt for a number beyond 64 bits, but the row's
// own key text is what goes back to the caller and into statements. selectLeague and selectContest
// run the league list afresh and load contests through loadContestsOf, leaving the datasets on the
// row they found.
std::optional<std::int64_t> keyValue(const std::string& text) {
    if (!data::isDecimalKey(text)) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

namespace {

// The first row whose column holds the key value, by the snapshot's cells (no move, no event).
int rowWithKey(const data::DataSet& ds, const std::string& column, std::int64_t wanted) {
    const int col = ds.columnIndex(column);
    // A missing column throws instead of returning -1, which callers would take for an unknown id.
    if (col < 0) throw data::Error("The result has no column " + column + ".");
    for (int r = 0; r < ds.recordCount(); ++r)
        if (keyValue(ds.cell(r, col).asString) == wanted) return r;
    return -1;
}

}  // namespace

TournamentSession::TournamentSession(const std::string& path) {
    std::error_code ec;
    // As the window does, only an existing file is opened: a missing one must not be created.
    if (!std::filesystem::is_regular_file(engine::pathFromUtf8(path), ec))
        throw std::runtime_error("no such database file: " + path);
    // The datasets, the command and ops were built on this connection before the body runs, so
    // connecting it here serves them all.
    connection.setConnectionString(data::buildConnectionString(path));
    connection.setConnected(true);
}

void TournamentSession::openLeagueList() {
    // Closing first makes a repeated call run the query again.
    leagues.setActive(false);
    leagues.setCommandText(data::buildStatement(data::kLeagueListQuery));
    leagues.setActive(true);
}

void TournamentSession::loadContestsOf(const std::string& leagueId) {
    try {
        ops.loadContests(leagueId);
    } catch (const data::Error& e) {
        // Puts the league's key in front of the message and keeps the type data::Error; other
        // exceptions pass unchanged.
        throw data::Error("cannot list the contests of point league " + leagueId + ": " + e.what());
    }
}

std::optional<TournamentSession::Named> TournamentSession::selectLeague(std::int64_t leagueId) {
    openLeagueList();
    const int row = rowWithKey(leagues, "PointLeagueID", leagueId);
    if (row < 0) return std::nullopt;
    leagues.moveTo(row);
    Named league{leagues.fieldByName("PointLeagueID").asString, leagues.fieldByName("PointLeague").asString};
    loadContestsOf(league.id);
    return league;
}

std::optional<TournamentSession::Named> TournamentSession::selectContest(std::int64_t contestId) {
    openLeagueList();
    // Each turn replaces the loaded contests with those of the next league. The first league that
    // lists the id ends the search and stays current.
    for (int l = 0; l < leagues.recordCount(); ++l) {
        leagues.moveTo(l);
        loadContestsOf(leagues.fieldByName("PointLeagueID").asString);
        const int row = rowWithKey(contests, "PointLeagueContestID", contestId);
        if (row < 0) continue;
        contests.moveTo(row);
        return Named{contests.fieldByName("PointLeagueContestID").asString,
                     contests.fieldByName("ContestName").asString};
    }
    return std::nullopt;
}

bool TournamentSession::isOrphanContest(std::int64_t contestId) {
    // A dataset of its own leaves the session's league and contest rows where they are.
    data::DataSet orphans(connection);
    orphans.setCommandText(data::buildStatement(data::kOrphanContestQuery));
    orphans.setActive(true);
    return rowWithKey(orphans, "PointLeagueContestID", contestId) >= 0;
}

}  // namespace vz::cli
