// vezediri-bench: times the engine on the large fixture (or the databases named on the command
// line) against a plain read of the file and against mdb-export, and prints the ratios.
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "bench_registry.h"

namespace vz::bench {
std::vector<Bench>& benchTable() {
    static std::vector<Bench> table;
    return table;
}
}  // namespace vz::bench

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    using namespace vz::bench;
    std::vector<fs::path> dbs;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help") {
            std::cout << "Usage: vezediri-bench [--only NAME-PART] [DATABASE...]\n"
                         "Default databases: the basic fixture, the large one in V2000 and V2016 format, and the\n"
                         "scale fixture S2 (decompressed into a temporary folder).\n";
            return 0;
        }
        if (a == "--only" && i + 1 < argc)
            only = argv[++i];
        else
            dbs.emplace_back(a);
    }
    fs::path scratch = fs::temp_directory_path() / ("vezediri-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    if (dbs.empty()) {
        const fs::path fixtures = VEZEDIRI_FIXTURES;
        dbs = {fixtures / "zkt/basic/V2000.mdb", fixtures / "zkt/large/V2000.mdb", fixtures / "zkt/large/V2016.accdb"};
        // The scale fixture ships compressed; it is measured from a decompressed copy.
        const fs::path s2 = scratch / "S2.accdb";
        const std::string unpack = "xz -dc '" + (fixtures / "scale/S2.accdb.xz").string() + "' > '" + s2.string() + "'";
        if (std::system(unpack.c_str()) == 0)
            dbs.push_back(s2);
        else
            std::cout << "(scale fixture not measured: could not decompress it with xz)\n";
    }
    auto& table = benchTable();
    std::sort(table.begin(), table.end(), [](const Bench& a, const Bench& b) { return a.name < b.name; });
    int rc = 0;
    for (const fs::path& db : dbs) {
        std::cout << "== " << db.string() << " (" << fs::file_size(db) / 1024 << " KiB)\n";
        std::vector<std::pair<std::string, double>> figures;
        BenchContext ctx{db, scratch, &figures};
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
    fs::remove_all(scratch);
    return rc;
}
