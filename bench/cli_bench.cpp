// The tournament operations as a keeper's script runs them: vezediri-cli clean and delete-league as
// whole processes (start, open, queries, deletions, exit) on a fresh copy of the database, beside
// the same deletion sequences run inside this process through the data layer, and beside the same
// deletions replayed straight on the engine (one engine statement per SQL statement, no queries), so
// the cost of each layer shows. Copying the database is never timed.
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "bench_registry.h"
#include "copy_at_rest.h"
#include "data/ado.h"
#include "data/statements.h"
#include "data/tournament/tournament_ops.h"
#include "engine/database.h"
#include "quiet_process.h"

namespace vz::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 3;

void show(const char* what, double seconds, const std::string& extra = "") {
    std::printf("  %-34s %10.2f ms  %s\n", what, seconds * 1e3, extra.c_str());
}

fs::path freshCopy(const BenchContext& c) {
    const fs::path copy = c.scratch / ("cli-" + c.database.filename().string());
    copyAtRest(c.database, copy);
    return copy;
}

// Best of kRuns, each on its own fresh copy.
double bestOnFreshCopies(const BenchContext& c, const std::function<void(const fs::path&)>& run) {
    double best = 1e300;
    for (int i = 0; i < kRuns; ++i) {
        const fs::path copy = freshCopy(c);
        const auto t0 = std::chrono::steady_clock::now();
        run(copy);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        fs::remove(copy);
    }
    return best;
}

void runCli(const std::vector<std::string>& args) {
    std::vector<std::string> all = {VEZEDIRI_CLI};
    all.insert(all.end(), args.begin(), args.end());
    if (!runQuietly(all).succeeded()) throw std::runtime_error("vezediri-cli " + args[0] + " failed");
}

// The window's components on one database, as vezediri-cli opens them.
struct InProcess {
    data::Connection connection;
    data::DataSet leagues{connection}, contests{connection}, orphanPlayers{connection};
    data::Command command{connection};
    data::TournamentOps ops{leagues, contests, orphanPlayers, command};
    explicit InProcess(const fs::path& file) {
        connection.setConnectionString(data::buildConnectionString(file.string()));
        connection.setConnected(true);
    }
};

std::string lowestLeague(const fs::path& database) {
    InProcess p(database);
    p.leagues.setCommandText(data::buildStatement(data::kLeagueListQuery));
    p.leagues.setActive(true);
    if (p.leagues.recordCount() == 0) throw std::runtime_error("no point league");
    return p.leagues.fieldByName("PointLeagueID").asString;
}

std::string ratio(double whole, double inside, const char* what = "the in-process run") {
    char buf[96];
    std::snprintf(buf, sizeof buf, "%.2fx %s", whole / inside, what);
    return buf;
}

// One recorded "DELETE FROM  T WHERE  C = v" statement, to replay on the engine.
struct Deletion {
    std::string table, column;
    std::int64_t value = 0;
};

Deletion parseDeletion(const std::string& statement) {
    const std::string from = "DELETE FROM  ", where = " WHERE  ", equals = " = ";
    const auto w = statement.find(where), e = statement.find(equals);
    if (statement.rfind(from, 0) != 0 || w == std::string::npos || e == std::string::npos)
        throw std::runtime_error("cannot replay: " + statement);
    return {statement.substr(from.size(), w - from.size()), statement.substr(w + where.size(), e - w - where.size()),
            std::stoll(statement.substr(e + equals.size()))};
}

// The statements a run of the sequence gives (on a throwaway copy).
std::vector<Deletion> recordDeletions(const BenchContext& c, const std::function<void(InProcess&)>& run) {
    const fs::path copy = freshCopy(c);
    std::vector<Deletion> out;
    {
        InProcess p(copy);
        p.ops.onStatement = [&out](const std::string& s) { out.push_back(parseDeletion(s)); };
        run(p);
    }
    fs::remove(copy);
    return out;
}

void replayOnEngine(const fs::path& file, const std::vector<Deletion>& deletions) {
    auto db = engine::Database::open(file, engine::OpenMode::ReadWrite);
    for (const Deletion& d : deletions) {
        engine::Table* table = db->table(d.table);
        const auto column = table ? table->columnIndex(d.column) : std::nullopt;
        if (!column) throw std::runtime_error("cannot replay on " + d.table);
        db->begin();
        for (engine::RowId r : table->findRows(*column, d.value)) db->deleteRow(*table, r);
        db->commit();
    }
}

// Engine, in process, whole process: the three figures of one operation, side by side.
void sideBySide(const BenchContext& c, const std::string& what, const std::function<void(InProcess&)>& sequence,
                const std::vector<std::string>& cliArgs, const std::string& figure) {
    const auto deletions = recordDeletions(c, sequence);
    const double engineOnly = bestOnFreshCopies(c, [&](const fs::path& copy) { replayOnEngine(copy, deletions); });
    show((what + ", engine only").c_str(), engineOnly, std::to_string(deletions.size()) + " statements replayed");
    const double inside = bestOnFreshCopies(c, [&](const fs::path& copy) {
        InProcess p(copy);
        sequence(p);
    });
    show((what + ", in process").c_str(), inside, ratio(inside, engineOnly, "engine only"));
    const double whole = bestOnFreshCopies(c, [&](const fs::path& copy) {
        std::vector<std::string> args = cliArgs;
        args.insert(args.begin() + 1, copy.string());
        runCli(args);
    });
    show(("vezediri-cli " + what).c_str(), whole,
         ratio(whole, inside) + ", " + ratio(whole, engineOnly, "engine only"));
    c.record(figure, whole);
}

void clean(const BenchContext& c) {
    sideBySide(
        c, "clean", [](InProcess& p) { p.ops.cleanOrphans([](const std::string&) { return true; }, {}); },
        {"clean", "--yes"}, "cli clean s");
}
const BenchRegistration cleanEntry{{"80 cli clean", clean}};

void deleteLeague(const BenchContext& c) {
    const std::string league = lowestLeague(c.database);
    sideBySide(
        c, "delete-league " + league,
        [&league](InProcess& p) {
            p.ops.loadContests(league);
            p.ops.deleteLeague(league);
        },
        {"delete-league", league, "--yes"}, "cli delete-league s");
}
const BenchRegistration deleteLeagueEntry{{"81 cli delete-league", deleteLeague}};

}  // namespace
}  // namespace vz::bench
