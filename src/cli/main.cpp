// vezediri-cli: the engine and data layers from the command line (see --help).
//
// Its text is UTF-8 on every platform, with "\n" ending each line. On Windows the arguments come
// from the system in UTF-16 (wmain) and are turned into UTF-8; standard output and error are
// written byte for byte (no "\r" added), and a console shows them as UTF-8.
#include <sqlite3.h>

#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace {

std::string utf8(const wchar_t* text) {
    const int units = static_cast<int>(std::wcslen(text));
    if (units == 0) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, units, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, units, out.data(), n, nullptr, nullptr);
    return out;
}

// The console's code pages belong to the console, which outlives us: they are given back.
struct Utf8Console {
    UINT output = GetConsoleOutputCP(), input = GetConsoleCP();
    Utf8Console() {
        SetConsoleOutputCP(CP_UTF8);
        SetConsoleCP(CP_UTF8);
    }
    ~Utf8Console() {
        if (output) SetConsoleOutputCP(output);
        if (input) SetConsoleCP(input);
    }
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    const Utf8Console console;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
#else
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
#endif
    // SQLite's count of its own memory takes a process-wide lock at every allocation, and a query
    // allocates for each text value it hands on; this program never reads the count.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    std::ios::sync_with_stdio(false);
    int rc = vz::cli::runCli(args, std::cout, std::cerr);
    std::cout.flush();
    return rc;
}
