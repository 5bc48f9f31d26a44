// The window's queries through the data layer (connection, SQLite over the engine, datasets): what
// opening a tournament database costs before the user sees the grids.
#include <cstdio>
#include <string>

#include "bench_registry.h"
#include "data/ado.h"
#include "data/statements.h"

namespace vz::bench {
namespace {

void line(const char* what, double seconds, int rows) {
    std::printf("  %-34s %10.2f ms  %d rows\n", what, seconds * 1e3, rows);
}

void statements(const BenchContext& c) {
    data::Connection connection;
    connection.setConnectionString(data::buildConnectionString(c.database.string()));
    double s = bestOf(3, [&] {
        connection.setConnected(false);
        connection.setConnected(true);
    });
    line("connect (engine + SQL tables)", s, 0);
    data::DataSet ds(connection);
    auto timeQuery = [&](const char* what, const std::string& statement) {
        int rows = 0;
        try {
            double t = bestOf(3, [&] {
                ds.setActive(false);
                ds.setCommandText(statement);
                ds.setActive(true);
                rows = ds.recordCount();
            });
            line(what, t, rows);
        } catch (const data::Error& e) {
            std::printf("  %-34s skipped: %s\n", what, e.what());
        }
    };
    timeQuery("league list query", data::buildStatement(data::kLeagueListQuery));
    std::string league = ds.active() && ds.recordCount() > 0 ? ds.fieldByName("PointLeagueID").asString : "1";
    timeQuery("contest list query (first league)", data::buildStatement(data::kContestListQuery, league));
    timeQuery("orphan contest query", data::buildStatement(data::kOrphanContestQuery));
    timeQuery("orphan player query", data::buildStatement(data::kOrphanPlayerQuery));
}
const BenchRegistration statementsEntry{{"60 statements", statements}};

}  // namespace
}  // namespace vz::bench
