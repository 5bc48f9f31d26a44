#pragma once
// The input of a fuzz target that changes a database: the file to change and a few choice bytes that
// say what to do to it; and what such a target requires of the file afterwards. Two forms of input:
//
//  - A database file, cut to whole pages, and whatever is left over past the last whole page as the
//    choice bytes. A fixture read in place is such an input (with no choice bytes: every choice is
//    0), and a mutation that lengthens the file by a few bytes changes the choices.
//
//  - A patch on a fixture, for files larger than libFuzzer lets an input be (1 MB), and for seeds of
//    a few bytes that name a fixture and what to do to it instead of carrying a copy:
//        "VZP1"  base  choice...  { offset:u32 little-endian  length:u8  bytes[length] }...
//    base picks the file from the target's list (modulo its length), then come the target's choice
//    bytes, then patches laid over the base in turn, each offset taken modulo the base's size and
//    each cut at its end. A patch that ends early is laid as far as it goes.
//
// The fixtures are found through the VEZEDIRI_FIXTURES environment variable, else the folder the
// build was configured with. A base that cannot be read aborts: a seed that named it would otherwise
// pass without testing anything.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "engine/database.h"

namespace vz::fuzz {

namespace fs = std::filesystem;

// A folder of this process's own for the database, its journal and lock file, gone when the process
// ends: replays in every test run would otherwise leave a copy each time.
struct ScratchFolder {
    const fs::path dir;
    explicit ScratchFolder(const std::string& target)
        : dir((fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
              ("vezediri-" + target + "-" + std::to_string(::getpid()))) {
        fs::create_directories(dir);
    }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // Empties the folder (the last input's database, journal and lock file) for the next input.
    void clear() const {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
    }
};

inline std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeAll(const fs::path& p, std::span<const std::uint8_t> bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Aborts, saying what changed the file, when its bytes are no longer `before`.
inline void requireUnchanged(const fs::path& file, const std::vector<std::uint8_t>& before, const char* what) {
    if (readAll(file) != before) {
        std::fprintf(stderr, "%s changed the file\n", what);
        std::abort();
    }
}

// Aborts, saying what left the file so, when it no longer opens or the engine's check finds problems.
inline void requireSound(const fs::path& file, const char* what) {
    engine::CheckReport after;
    try {
        after = engine::Database::open(file, engine::OpenMode::ReadOnly)->check();
    } catch (const engine::Error& e) {
        std::fprintf(stderr, "the file %s left no longer opens or checks: %s\n", what, e.what());
        std::abort();
    }
    if (!after.problems.empty()) {
        std::fprintf(stderr, "%s left problems in the file:\n", what);
        for (const std::string& p : after.problems) std::fprintf(stderr, "  %s\n", p.c_str());
        std::abort();
    }
}

inline bool verbose() {
    static const bool on = std::getenv("VEZEDIRI_FUZZ_VERBOSE") != nullptr;
    return on;
}

inline fs::path fixturesFolder() {
    if (const char* env = std::getenv("VEZEDIRI_FIXTURES")) return env;
#ifdef VEZEDIRI_FIXTURES
    return VEZEDIRI_FIXTURES;
#else
    return "fixtures";
#endif
}

// A fixture's bytes, read once per process: a campaign on a patched base must not read it anew for
// every input.
inline const std::vector<std::uint8_t>& baseFile(const char* relative) {
    static std::map<std::string, std::vector<std::uint8_t>> cache;
    auto it = cache.find(relative);
    if (it == cache.end()) {
        const fs::path p = fixturesFolder() / relative;
        std::error_code ec;
        if (!fs::is_regular_file(p, ec)) {
            std::fprintf(stderr, "no base file %s (set VEZEDIRI_FIXTURES)\n", p.c_str());
            std::abort();
        }
        it = cache.emplace(relative, readAll(p)).first;
    }
    return it->second;
}

inline constexpr char kPatchMagic[4] = {'V', 'Z', 'P', '1'};

// The page size a database's header says it has: 2048 for Jet 3, else 4096.
inline std::size_t pageSizeOf(std::span<const std::uint8_t> file) {
    return (file.size() > 0x14 && file[0x14] == 0) ? 2048 : 4096;
}

struct DecodedInput {
    std::vector<std::uint8_t> database;
    std::vector<std::uint8_t> choices;  // always `count` bytes, 0 where the input has none
    const char* base = nullptr;         // the fixture a patch was laid on; nullptr for a whole file
};

inline DecodedInput decodeInput(const std::uint8_t* data, std::size_t size, std::span<const char* const> bases,
                                std::size_t count) {
    DecodedInput in;
    const std::span<const std::uint8_t> input(data, size);
    if (size >= 5 && !bases.empty() && std::memcmp(data, kPatchMagic, sizeof kPatchMagic) == 0) {
        in.base = bases[data[4] % bases.size()];
        in.database = baseFile(in.base);
        std::size_t at = 5;
        const std::span<const std::uint8_t> choices = input.subspan(at, std::min(count, size - at));
        in.choices.assign(choices.begin(), choices.end());
        at += choices.size();
        while (at + 5 <= size && !in.database.empty()) {
            const std::uint32_t offset = std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 |
                                         std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24;
            const std::size_t length = data[at + 4];
            at += 5;
            const std::size_t from = offset % in.database.size();
            const std::size_t n = std::min({length, size - at, in.database.size() - from});
            std::memcpy(in.database.data() + from, data + at, n);
            at += std::min(length, size - at);
        }
    } else {
        // Whole pages only: a cut page is refused at once, which teaches the fuzzer nothing.
        const std::size_t keep = size - size % pageSizeOf(input);
        in.database.assign(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(keep));
        const std::span<const std::uint8_t> rest = input.subspan(keep);
        in.choices.assign(rest.begin(), rest.begin() + static_cast<std::ptrdiff_t>(std::min(count, rest.size())));
    }
    in.choices.resize(count, 0);
    return in;
}

}  // namespace vz::fuzz
