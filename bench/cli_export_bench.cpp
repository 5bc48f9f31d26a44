// A whole table printed by whole processes, as a script exports it: vezediri-cli sql "SELECT * FROM
// PointLeaguePlayer" (tab-separated and --csv) beside mdb-export of the same table, each started
// in turn, output to /dev/null. Wall time is the median of the runs; peak memory is the largest
// resident size any run reached (the kernel's own count, from wait4).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "bench_registry.h"
#include "engine/database.h"
#include "quiet_process.h"

namespace vz::bench {
namespace {

constexpr int kRuns = 5;
constexpr const char* kTable = "PointLeaguePlayer";

struct Run {
    double seconds = 0;
    long peakKiB = 0;
};

Run runProcess(const std::vector<std::string>& args) {
    const auto t0 = std::chrono::steady_clock::now();
    const Finished f = runQuietly(args);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!f.succeeded()) throw std::runtime_error(args[0] + " failed");
    return {seconds, f.usage.ru_maxrss};
}

struct Figures {
    std::string what;
    std::vector<std::string> args;
    std::vector<double> seconds;
    long peakKiB = 0;

    double median() const {
        std::vector<double> s = seconds;
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    }
};

void exportTable(const BenchContext& c) {
    {
        auto db = engine::Database::open(c.database, engine::OpenMode::ReadOnly);
        if (db->table(kTable) == nullptr) {
            std::printf("  no table %s: skipped\n", kTable);
            return;
        }
    }
    const std::string file = c.database.string();
    const std::string query = std::string("SELECT * FROM ") + kTable;
    std::vector<Figures> commands = {{"vezediri-cli sql", {VEZEDIRI_CLI, "sql", file, query}, {}, 0},
                                     {"vezediri-cli sql --csv", {VEZEDIRI_CLI, "sql", file, query, "--csv"}, {}, 0}};
    const bool haveReference = std::system("command -v mdb-export > /dev/null 2>&1") == 0;
    if (haveReference) commands.push_back({"mdb-export", {"mdb-export", file, kTable}, {}, 0});
    for (int i = 0; i <= kRuns; ++i) {
        for (Figures& f : commands) {
            const Run r = runProcess(f.args);
            if (i == 0) continue;  // the first round warms the page cache
            f.seconds.push_back(r.seconds);
            f.peakKiB = std::max(f.peakKiB, r.peakKiB);
        }
    }
    const double reference = haveReference ? commands.back().median() : 0;
    for (const Figures& f : commands) {
        std::printf("  %-34s %10.2f ms  peak %5.1f MB", (f.what + " " + kTable).c_str(), f.median() * 1e3,
                    static_cast<double>(f.peakKiB) / 1024.0);
        if (reference > 0 && &f != &commands.back())
            std::printf("  %.2fx faster than mdb-export (goal: 3x; peak goal: 20 MB)", reference / f.median());
        std::printf("\n");
    }
    if (!haveReference) std::printf("  mdb-export not installed: no comparison\n");
    c.record("cli sql export s", commands[0].median());
}
const BenchRegistration exportEntry{{"82 cli sql export", exportTable}};

}  // namespace
}  // namespace vz::bench
