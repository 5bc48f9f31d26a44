#pragma once
// One tournament database opened the way the window opens it: one connection, the league, contest
// and orphan-player datasets and the one command, with the window's own deletion sequences
// (TournamentOps) running over them.
//
// Invariant: a league or contest is only ever deleted after it was found in the window's own list
// queries, so an id that the window could not show deletes nothing.
#include <cstdint>
#include <optional>
#include <string>

#include "data/ado.h"
#include "data/tournament/tournament_ops.h"

namespace vz::cli {

class TournamentSession {
public:
    // Throws when the path is not an existing file or the database cannot be opened.
    explicit TournamentSession(const std::string& path);

    struct Named {
        std::string id;  // the row's own key text, as it goes into the statements
        std::string name;
    };

    // Runs the league list query on the league dataset, as opening the window's league grid does.
    void openLeagueList();

    // Makes the league with that id current in the league list and loads its contests, as a click
    // on its row in the league grid does; nullopt when the list has no league with that id.
    std::optional<Named> selectLeague(std::int64_t leagueId);

    // Finds the contest in the contest list of its league, leaving that league current with its
    // contests loaded and the contest current among them, as a click on its row leaves the window;
    // nullopt when no league lists it (also when it is an orphan: see isOrphanContest).
    std::optional<Named> selectContest(std::int64_t contestId);
    bool isOrphanContest(std::int64_t contestId);

    data::Connection connection;
    data::DataSet leagues{connection};        // the league list query
    data::DataSet contests{connection};       // the contest list query, or the orphan contest query
    data::DataSet orphanPlayers{connection};  // the orphan player query
    data::Command command{connection};
    data::TournamentOps ops{leagues, contests, orphanPlayers, command};

private:
    void loadContestsOf(const std::string& leagueId);
};

// The value of a whole-number key text; nullopt for any other text (the empty one included).
std::optional<std::int64_t> keyValue(const std::string& text);

}  // namespace vz::cli
