// The window's queries: each one through the SQL layer alone (engine + SQLite), in player rows per
// second, then through the data layer (connection, datasets), and the whole sequence the window
// runs when it opens a database, before the user sees the grids.
#include <cstdio>
#include <string>

#include "bench_registry.h"
#include "data/ado.h"
#include "data/statements.h"
#include "data/tournament/tournament_ops.h"
#include "engine/database.h"
#include "sql/session.h"
#include "sql/statement_runner.h"

namespace vz::bench {
namespace {

void line(const char* what, double seconds, int rows, const std::string& extra = "") {
    std::printf("  %-34s %10.2f ms  %d rows  %s\n", what, seconds * 1e3, rows, extra.c_str());
}

// Counts by scanning, and gives 0 when the table is missing, in which case the rates derived from
// it print as 0.00.
std::size_t playerRows(engine::Database& db) {
    engine::Table* t = db.table("PointLeaguePlayer");
    std::size_t n = 0;
    if (t)
        for (auto c = t->scan(); c->next();) ++n;
    return n;
}

void sqlQueries(const BenchContext& c) {
    auto db = engine::Database::open(c.database, engine::OpenMode::ReadOnly);
    // Counted once before any timing, so this scan adds nothing to the measured queries.
    const double players = double(playerRows(*db));
    sql::Session session(*db);
    // The rate divides the player rows in the table, not the rows returned, by the time: 1,000,000
    // players in 0.05 s give 20.00 M player rows/s even if the query finds no orphan. A query that
    // throws is reported as skipped and the next ones still run.
    auto timeQuery = [&](const char* what, const std::string& statement, const char* goal) {
        int rows = 0;
        try {
            const double s = bestOf(5, [&] { rows = int(sql::run(session, statement).rows.size()); });
            char extra[64];
            std::snprintf(extra, sizeof extra, "%.2f M player rows/s", players / s / 1e6);
            line(what, s, rows, extra);
            c.summarize(std::string("SQL layer: ") + what, players / s / 1e6, "M player rows/s", goal);
        } catch (const std::exception& e) {
            std::printf("  %-34s skipped: %s\n", what, e.what());
        }
    };
    timeQuery("orphan player query", data::buildStatement(data::kOrphanPlayerQuery), ">= 20");
    timeQuery("orphan contest query", data::buildStatement(data::kOrphanContestQuery), "");
    // League 1 stands in when the list is empty or its query throws, so the contest query is timed
    // either way.
    std::string league = "1";
    try {
        const sql::Result leagues = sql::run(session, data::buildStatement(data::kLeagueListQuery));
        if (!leagues.rows.empty()) league = std::to_string(leagues.rows[0][0].i);
    } catch (const std::exception&) {}
    timeQuery("contest list query (first league)", data::buildStatement(data::kContestListQuery, league), "");
}
const BenchRegistration sqlQueriesEntry{{"55 SQL layer queries", sqlQueries}};

void statements(const BenchContext& c) {
    data::Connection connection;
    connection.setConnectionString(data::buildConnectionString(c.database.string()));
    double s = bestOf(3, [&] {
        // Disconnecting first makes each repetition a full connect. The last one leaves the
        // connection open, which the dataset below relies on.
        connection.setConnected(false);
        connection.setConnected(true);
    });
    line("connect (engine + SQL tables)", s, 0);
    data::DataSet ds(connection);
    auto timeQuery = [&](const char* what, const std::string& statement) {
        int rows = 0;
        try {
            double t = bestOf(3, [&] {
                // The dataset is closed before its text changes, so that setting it active again
                // runs the statement anew in each repetition.
                ds.setActive(false);
                ds.setCommandText(statement);
                ds.setActive(true);
                rows = ds.recordCount();
            });
            line(what, t, rows);
        } catch (const data::Error& e) {
            // Only data errors skip a query here; other exceptions leave the function, unlike in
            // sqlQueries, which catches every std::exception.
            std::printf("  %-34s skipped: %s\n", what, e.what());
        }
    };
    timeQuery("league list query", data::buildStatement(data::kLeagueListQuery));
    // Reads the league list that the call above left open in ds, so it must come before the next
    // timeQuery replaces it. An inactive or empty dataset gives league 1.
    std::string league = ds.active() && ds.recordCount() > 0 ? ds.fieldByName("PointLeagueID").asString : "1";
    timeQuery("contest list query (first league)", data::buildStatement(data::kContestListQuery, league));
    timeQuery("orphan contest query", data::buildStatement(data::kOrphanContestQuery));
    timeQuery("orphan player query", data::buildStatement(data::kOrphanPlayerQuery));
}
const BenchRegistration statementsEntry{{"60 statements", statements}};

// As the window opens a database: connect, look for orphans (both queries), list the leagues, and
// list the contests of the first league, which the league grid makes current.
void opening(const BenchContext& c) {
    int orphans = 0;
    const double s = bestOf(5, [&] {
        // All objects are made inside the lambda, so building and destroying them is timed as
        // well. The connection comes first because the datasets and the command are built on it,
        // and it is therefore destroyed after them.
        data::Connection connection;
        data::DataSet leagues(connection), contests(connection), orphanPlayers(connection);
        data::Command command(connection);
        data::TournamentOps ops(leagues, contests, orphanPlayers, command);
        connection.setConnectionString(data::buildConnectionString(c.database.string()));
        connection.setConnected(true);
        const auto counts = ops.findOrphans();
        // Assigned, not added up over repetitions: 3 players and 2 contests show as 5 in the rows
        // column.
        orphans = counts.players + counts.contests;
        leagues.setCommandText(data::buildStatement(data::kLeagueListQuery));
        leagues.setActive(true);
        // Without a league the contest step is skipped, and the figure then covers a shorter
        // sequence.
        if (leagues.recordCount() > 0) {
            leagues.first();
            ops.loadContests(leagues.fieldByName("PointLeagueID").asString);
        }
    });
    line("window opening sequence", s, orphans, "orphan rows found");
    c.summarize("window opening sequence", s * 1e3, "ms", "<= 60");
}
const BenchRegistration openingEntry{{"65 opening", opening}};

}  // namespace
}  // namespace vz::bench
