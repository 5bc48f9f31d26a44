#pragma once
// Files of pages for the pager's tests: the pager does not read the format, so pseudo-random pages
// do; a temporary folder per test; the pages as a read statement of the pager sees them.
#include <stdlib.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "common/fixture_copy.h"
#include "engine/pager/pager.h"

namespace vz::pagertest {

namespace fs = std::filesystem;
using engine::Pager;
using engine::PageRef;

constexpr std::uint32_t kPage = 4096;

inline std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeAll(const fs::path& p, const std::vector<std::uint8_t>& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

struct TempDir {
    fs::path dir = fixture::TempDir::make("vz-pager-");
    ~TempDir() { fixture::TempDir::removeAll(dir); }
};

// Puts `from` in the place of `to`, as another program saving a file does, also while `to` is open
// (every opening of ours lets others delete and rename the file). Windows refuses to rename over a
// file that is open, so there the old file is first renamed aside, then removed.
inline void replaceFile(const fs::path& from, const fs::path& to) {
#ifdef _WIN32
    fs::path aside = to;
    aside += ".old";
    if (!MoveFileExW(to.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING) ||
        !MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) || !DeleteFileW(aside.c_str()))
        throw std::runtime_error("could not replace the file: system error " + std::to_string(GetLastError()));
#else
    fs::rename(from, to);
#endif
}

// Removes a file that is open: its name is gone at once. Windows keeps the name of a removed file
// until its last opening closes (unless the file system deletes the POSIX way), so there it is
// renamed aside first.
inline void removeWhileOpen(const fs::path& file) {
#ifdef _WIN32
    fs::path aside = file;
    aside += ".removed";
    if (!MoveFileExW(file.c_str(), aside.c_str(), MOVEFILE_REPLACE_EXISTING) || !DeleteFileW(aside.c_str()))
        throw std::runtime_error("could not remove the file: system error " + std::to_string(GetLastError()));
#else
    fs::remove(file);
#endif
}

// A file of `pages` pages of pseudo-random bytes.
inline std::vector<std::uint8_t> makeFile(const fs::path& p, unsigned seed = 1, std::uint32_t pages = 8) {
    std::vector<std::uint8_t> b(std::size_t(pages) * kPage);
    std::mt19937 rng(seed);
    for (auto& x : b) x = std::uint8_t(rng());
    writeAll(p, b);
    return b;
}

// Every page as one read statement of the pager sees it.
inline std::vector<std::uint8_t> image(const Pager& pg) {
    const Pager::ReadScope scope(pg);
    std::vector<std::uint8_t> out;
    for (std::uint32_t n = 0; n < pg.pageCount(); ++n) {
        const PageRef p = pg.page(n);
        out.insert(out.end(), p.data(), p.data() + p.size());
    }
    return out;
}

inline std::uint8_t byteAt(const Pager& pg, std::uint32_t n, std::size_t off) {
    const Pager::ReadScope scope(pg);
    return pg.page(n).u8(off);
}

}  // namespace vz::pagertest
