// vezediri-opening FILE: what the window does when it opens a database, start to league list, as a
// process of its own for the benchmark to time whole: connect, look for orphans (both orphan
// queries) and answer the clean-up question with Cancel, show the league list and, with its first
// row current, that league's contests. The same data layer and deletion sequences as the window,
// without the window's drawing.
#include <exception>
#include <iostream>

#include "data/ado.h"
#include "data/statements.h"
#include "data/tournament/tournament_ops.h"

int main(int argc, char** argv) {
    using namespace vz::data;
    if (argc != 2) {
        std::cerr << "usage: vezediri-opening FILE\n";
        return 2;
    }
    try {
        Connection connection;
        DataSet leagues(connection), contests(connection), orphanPlayers(connection);
        Command command(connection);
        TournamentOps ops(leagues, contests, orphanPlayers, command);
        connection.setConnectionString(buildConnectionString(argv[1]));
        connection.setConnected(true);
        ops.cleanOrphans([](const std::string&) { return false; }, {});
        // As the league grid does: a row made current shows its league's contests.
        leagues.afterScroll = [&ops](DataSet& ds) { ops.loadContests(ds.fieldByName("PointLeagueID").asString); };
        leagues.setCommandText(buildStatement(kLeagueListQuery));
        leagues.setActive(true);
        std::cout << leagues.recordCount() << " point leagues, " << contests.recordCount()
                  << " contests of the first\n";
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "vezediri-opening: " << e.what() << "\n";
        return 1;
    }
}
