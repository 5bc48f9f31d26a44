// vezediri-cli: the engine and data layers from the command line (see --help).
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

int main(int argc, char** argv) {
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args(argv + 1, argv + argc);
    int rc = vz::cli::runCli(args, std::cout, std::cerr);
    std::cout.flush();
    return rc;
}
