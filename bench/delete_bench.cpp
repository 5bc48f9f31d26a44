// Deleting: one point league with its contests and their player rows, and every orphan (the
// clean-up), each as one statement on a fresh copy of the database. The figures split the work on
// pages in memory from the commit, whose journal and syncs depend on the disk, not the engine.
#include <cstdio>
#include <filesystem>
#include <set>

#include "bench_registry.h"
#include "copy_at_rest.h"
#include "engine/database.h"
#include "league_delete.h"

namespace vz::bench {

namespace {

using namespace vz::engine;
namespace fs = std::filesystem;

struct Timing {
    double work = 1e300, commit = 1e300;
    int rows = 0;
};

// Runs body (the deletes) and commit on a fresh copy, best of `repeat`.
template <class Body> Timing timeStatement(const BenchContext& c, int repeat, Body body) {
    Timing best;
    for (int i = 0; i < repeat; ++i) {
        const fs::path copy = c.scratch / ("delete" + c.database.extension().string());
        copyAtRest(c.database, copy);
        {
            auto db = Database::open(copy, OpenMode::ReadWrite);
            auto t0 = std::chrono::steady_clock::now();
            db->begin();
            int rows = body(*db);
            auto t1 = std::chrono::steady_clock::now();
            db->commit();
            auto t2 = std::chrono::steady_clock::now();
            const double w = std::chrono::duration<double>(t1 - t0).count();
            const double m = std::chrono::duration<double>(t2 - t1).count();
            if (w + m < best.work + best.commit) best = {w, m, rows};
        }
        fs::remove(copy);
    }
    return best;
}

void report(const char* what, const Timing& t) {
    std::printf("  %-34s %10.2f ms  (%d rows: %.2f ms on pages, %.2f ms commit with journal and syncs)\n", what,
                (t.work + t.commit) * 1e3, t.rows, t.work * 1e3, t.commit * 1e3);
}

void deleteLeague(const BenchContext& c) {
    Timing t = timeStatement(c, 5, [](Database& db) { return deleteFirstLeague(db); });
    report("delete one league (one statement)", t);
    c.record("delete league s", t.work + t.commit);
}
const BenchRegistration deleteLeagueEntry{{"60 delete league", deleteLeague}};

void deleteOrphans(const BenchContext& c) {
    Timing t = timeStatement(c, 3, [](Database& db) {
        Table* leagues = db.table("PointLeague");
        Table* contests = db.table("PointLeagueContest");
        Table* players = db.table("PointLeaguePlayer");
        std::set<std::int64_t> leagueIds;
        for (auto cur = leagues->scan(); cur->next();) leagueIds.insert(cur->intValue(0));
        int n = 0;
        std::vector<RowId> orphanContests;
        for (auto cur = contests->scan(); cur->next();) {
            if (cur->isNull(1) || leagueIds.count(cur->intValue(1))) continue;
            orphanContests.push_back(cur->rowId());
            n += deleteRows(db, *players, players->findRows(1, cur->intValue(0)));
        }
        n += deleteRows(db, *contests, orphanContests);
        std::set<std::int64_t> contestIds;
        for (auto cur = contests->scan(); cur->next();) contestIds.insert(cur->intValue(0));
        std::vector<RowId> orphanPlayers;
        for (auto cur = players->scan(); cur->next();)
            if (!cur->isNull(1) && !contestIds.count(cur->intValue(1))) orphanPlayers.push_back(cur->rowId());
        n += deleteRows(db, *players, orphanPlayers);
        return n;
    });
    report("delete every orphan (one statement)", t);
    c.record("delete orphans s", t.work + t.commit);
}
const BenchRegistration deleteOrphansEntry{{"61 delete orphans", deleteOrphans}};

}  // namespace

}  // namespace vz::bench
