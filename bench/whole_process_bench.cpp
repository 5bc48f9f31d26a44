// The operations as a keeper meets them, each a whole process started afresh (start, open, work,
// exit): the window's opening sequence, vezediri-cli orphans, check, clean --yes, delete-league, and
// repair --yes of the file with both player indexes torn.
// The file is at rest (last changed more than two seconds before: the engine reads a younger file
// afresh at every statement, and a keeper's file is older than that) and in the system's page
// cache (a run before the counted ones); each process makes its own first pass over it. Figures are
// the median and range of the counted runs, the median processor time, and the peak resident size above what the program takes
// just to start and end. Name a bigger database on the command line to see how they grow.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "bench_registry.h"
#include "copy_at_rest.h"
#include "data/ado.h"
#include "data/statements.h"
#include "engine/database_impl.h"
#include "engine/index/index_tree.h"
#include "quiet_process.h"

namespace vz::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kCountedRuns = 5;
constexpr auto kAtRest = std::chrono::milliseconds(2100);

struct Run {
    double seconds = 0, cpu = 0;
    long peakKb = 0;
};

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

Run runOnce(const std::vector<std::string>& args) {
    const auto t0 = std::chrono::steady_clock::now();
    const Finished f = runQuietly(args);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // check says 1 for problems found: a finished run all the same.
    if (!WIFEXITED(f.status) || WEXITSTATUS(f.status) > 1)
        throw std::runtime_error(args[0] + " " + args[1] + " failed");
    return {s, seconds(f.usage.ru_utime) + seconds(f.usage.ru_stime), f.usage.ru_maxrss};
}

struct Figures {
    double median = 0, min = 0, max = 0;
    double cpu = 0;  // median processor time (user and system): on a busy machine, what the work took
    long peakKb = 0;
};

// One run not counted, then kCountedRuns; prepare gives each run its arguments (a fresh copy for a
// deletion).
Figures measure(const std::function<std::vector<std::string>()>& prepare, const std::function<void()>& tidy = {}) {
    std::vector<double> times, cpu;
    long peak = 0;
    for (int i = 0; i <= kCountedRuns; ++i) {
        const Run r = runOnce(prepare());
        if (tidy) tidy();
        if (i == 0) continue;
        times.push_back(r.seconds);
        cpu.push_back(r.cpu);
        peak = std::max(peak, r.peakKb);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    return {times[times.size() / 2], times.front(), times.back(), cpu[cpu.size() / 2], peak};
}

std::string firstLeague(const fs::path& database) {
    data::Connection connection;
    connection.setConnectionString(data::buildConnectionString(database.string()));
    connection.setConnected(true);
    data::DataSet leagues(connection);
    leagues.setCommandText(data::buildStatement(data::kLeagueListQuery));
    leagues.setActive(true);
    if (leagues.recordCount() == 0) throw std::runtime_error("no point league");
    return leagues.fieldByName("PointLeagueID").asString;
}

// A copy of the database whose player indexes each have a leaf torn as a write cut off halfway
// tears it: the later half of its entries zeroed, a few leaves in.
void tornCopy(const fs::path& source, const fs::path& to) {
    copyAtRest(source, to);
    engine::DatabaseImpl db(to, engine::OpenMode::ReadWrite);
    db.pager().begin();
    for (const engine::PhysicalIndexDef& index : db.anyTable("PointLeaguePlayer")->def().physicalIndexes) {
        engine::IndexCursor cursor(db.pager(), db.traits(), index.firstPage);
        if (!cursor.first()) continue;
        for (int k = 0; k < 3; ++k) cursor.nextLeafEntry();
        const engine::IndexPage& leaf = cursor.leaf();
        const std::size_t from = (leaf.spans.front().offset + leaf.usedBytes) / 2;
        std::uint8_t* w = db.pager().writablePage(leaf.number);
        std::fill(w + from, w + db.traits().pageSize, std::uint8_t(0));
    }
    db.pager().commit();
}

void wholeProcesses(const BenchContext& c) {
    const std::string file = c.database.string();
    const long ownKb = runOnce({VEZEDIRI_CLI, "--version"}).peakKb;
    std::printf("  %-34s %10s %21s %10s %12s   (memory above the program's own %.1f MB)\n", "whole processes", "median",
                "min - max", "cpu", "peak", double(ownKb) / 1024);
    auto line = [&](const std::string& what, const Figures& f, const std::string& summary, const char* goal) {
        std::printf("  %-34s %7.1f ms %8.1f - %7.1f ms %7.1f ms %9.1f MB\n", what.c_str(), f.median * 1e3, f.min * 1e3,
                    f.max * 1e3, f.cpu * 1e3, double(std::max(0L, f.peakKb - ownKb)) / 1024);
        c.summarize(summary, f.median * 1e3, "ms, whole process", goal);
        c.summarize(summary + ", memory", double(std::max(0L, f.peakKb - ownKb)) / 1024, "MB", "<= 100 MB");
    };
    auto reading = [&](std::vector<std::string> args) { return [args] { return args; }; };
    line("opening sequence (window)", measure(reading({VEZEDIRI_OPENING, file})), "opening sequence", "<= 50 ms on S2");
    line("vezediri-cli orphans", measure(reading({VEZEDIRI_CLI, "orphans", file})), "orphans", "<= 50 ms on S2");
    line("vezediri-cli check", measure(reading({VEZEDIRI_CLI, "check", file})), "check", "<= 500 ms on S2");

    // A deletion changes its file: every run gets a copy of its own, left at rest before it starts.
    const fs::path copy = c.scratch / ("whole-" + c.database.filename().string());
    auto onCopy = [&](std::vector<std::string> args) {
        return [&c, &copy, args] {
            copyAtRest(c.database, copy);
            std::this_thread::sleep_for(kAtRest);
            std::vector<std::string> withFile = args;
            withFile.insert(withFile.begin() + 2, copy.string());
            return withFile;
        };
    };
    auto removeCopy = [&copy] { fs::remove(copy); };
    line("vezediri-cli clean --yes", measure(onCopy({VEZEDIRI_CLI, "clean", "--yes"}), removeCopy), "clean --yes",
         "<= 100 ms on S2");
    const std::string league = firstLeague(c.database);
    line("vezediri-cli delete-league " + league,
         measure(onCopy({VEZEDIRI_CLI, "delete-league", league, "--yes"}), removeCopy), "delete-league",
         "<= 30 ms on S2");

    // Repair rebuilds both player indexes from every player row: its goal is set for a file of
    // 888 MB (12.8 M player rows), twenty times S2, so on S2 it is a twentieth of that.
    const fs::path torn = c.scratch / ("torn-" + c.database.filename().string());
    tornCopy(c.database, torn);
    const Figures r = measure(
        [&] {
            copyAtRest(torn, copy);
            std::this_thread::sleep_for(kAtRest);
            return std::vector<std::string>{VEZEDIRI_CLI, "repair", copy.string(), "--yes"};
        },
        removeCopy);
    fs::remove(torn);
    std::printf("  %-34s %7.1f ms %8.1f - %7.1f ms %7.1f ms %9.1f MB\n", "vezediri-cli repair --yes (2 indexes)",
                r.median * 1e3, r.min * 1e3, r.max * 1e3, r.cpu * 1e3, double(std::max(0L, r.peakKb - ownKb)) / 1024);
    c.summarize("repair --yes", r.median * 1e3, "ms, whole process", "<= 1000 ms on S2 (20 s at 888 MB)");
    // Its memory does not grow with the rows: the page cache, the sort's run and the changed pages
    // waiting for the commit each keep to a budget of their own (64, 16 and 16 MiB).
    c.summarize("repair --yes, memory", double(std::max(0L, r.peakKb - ownKb)) / 1024, "MB",
                "<= 200 MB at any size (bounded, not scaled)");
}
const BenchRegistration wholeProcessEntry{{"06 whole processes", wholeProcesses}};

}  // namespace
}  // namespace vz::bench
