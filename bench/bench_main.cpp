// vezediri-bench: times the engine on the large fixture and the scale fixture (or the databases
// named on the command line) against a plain read of the file and against mdb-export, prints the
// ratios, and closes with the main figures of every database side by side.
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <thread>

#include "bench_registry.h"
#include "quiet_process.h"

namespace fs = std::filesystem;

namespace vz::bench {
std::vector<Bench>& benchTable() {
    static std::vector<Bench> table;
    return table;
}

namespace {

struct SummaryLine {
    std::string what, unit, goal;
    std::map<std::string, double> byDatabase;
};
std::vector<SummaryLine>& summaryTable() {
    static std::vector<SummaryLine> table;
    return table;
}

void printSummary(const std::vector<std::string>& names) {
    if (summaryTable().empty()) return;
    std::printf("\n== side by side\n  %-44s", "");
    for (const auto& n : names) std::printf(" %16s", n.c_str());
    std::printf("  goal\n");
    for (const SummaryLine& l : summaryTable()) {
        std::printf("  %-44s", (l.what + " (" + l.unit + ")").c_str());
        for (const auto& n : names) {
            auto it = l.byDatabase.find(n);
            if (it == l.byDatabase.end())
                std::printf(" %16s", "-");
            else
                std::printf(" %16.2f", it->second);
        }
        std::printf("  %s\n", l.goal.c_str());
    }
}

// The scale fixture is stored compressed; it is unpacked into the scratch folder for the run.
fs::path unpacked(const fs::path& xz, const fs::path& scratch) {
    const fs::path out = scratch / xz.stem();
    const std::string cmd = "xz -dc '" + xz.string() + "' > '" + out.string() + "'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("cannot unpack " + xz.string());
    // A file written within the last two seconds may change again without its times showing it, so
    // the engine reads it afresh at every statement; a keeper's database is older than that.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    return out;
}

}  // namespace

void BenchContext::summarize(const std::string& what, double value, const std::string& unit,
                             const std::string& goal) const {
    auto& table = summaryTable();
    auto it = std::find_if(table.begin(), table.end(), [&](const SummaryLine& l) { return l.what == what; });
    if (it == table.end()) it = table.insert(table.end(), SummaryLine{what, unit, goal, {}});
    it->byDatabase[label] = value;
}

}  // namespace vz::bench

int main(int argc, char** argv) {
    using namespace vz::bench;
    startSpawner();
    std::vector<fs::path> dbs;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            std::cout << "Usage: vezediri-bench [--only NAME-PART] [DATABASE...]\n"
                         "Default databases: the basic and the large fixture in V2000 format and the scale\n"
                         "fixture S2 (unpacked into a temporary folder). A DATABASE ending in .xz is unpacked too.\n";
            return 0;
        }
        if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else
            dbs.emplace_back(a);
    }
    if (dbs.empty())
        dbs = {fs::path(VEZEDIRI_FIXTURES) / "zkt/basic/V2000.mdb", fs::path(VEZEDIRI_FIXTURES) / "zkt/large/V2000.mdb",
               fs::path(VEZEDIRI_FIXTURES) / "scale/S2.accdb.xz"};
    auto& table = benchTable();
    std::sort(table.begin(), table.end(), [](const Bench& a, const Bench& b) { return a.name < b.name; });
    fs::path scratch = fs::temp_directory_path() / ("vezediri-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    int rc = 0;
    std::vector<std::string> names;
    for (fs::path db : dbs) {
        // A column of the side-by-side table: the file with its folder, as given.
        const fs::path given = db.extension() == ".xz" ? db.parent_path() / db.stem() : db;
        const std::string label = (given.parent_path().filename() / given.filename()).string();
        if (db.extension() == ".xz") {
            try {
                db = unpacked(db, scratch);
            } catch (const std::exception& e) {
                std::cout << e.what() << "\n";
                rc = 1;
                continue;
            }
        }
        names.push_back(label);
        std::cout << "== " << db.string() << " (" << fs::file_size(db) / 1024 << " KiB)\n";
        std::vector<std::pair<std::string, double>> figures;
        BenchContext ctx{db, scratch, &figures, label};
        for (const Bench& b : table) {
            if (!only.empty() && b.name.find(only) == std::string::npos) continue;
            try {
                b.run(ctx);
            } catch (const std::exception& e) {
                std::cout << "  " << b.name << ": failed: " << e.what() << "\n";
                rc = 1;
            }
        }
        std::cout.flush();
    }
    printSummary(names);
    fs::remove_all(scratch);
    return rc;
}
