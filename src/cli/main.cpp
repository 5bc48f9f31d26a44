// vezediri-cli: the engine and data layers from the command line (see --help).
#include <sqlite3.h>

#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
    // SQLite's count of its own memory takes a process-wide lock at every allocation, and a query
    // allocates for each text value it hands on; this program never reads the count.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    int rc = vz::cli::runCli(args, std::cout, std::cerr);
    std::cout.flush();
    return rc;
}
