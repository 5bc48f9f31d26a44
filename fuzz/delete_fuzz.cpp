// libFuzzer target: opens a mutated database for writing, deletes as one statement the rows of one
// key from a table with an index on a whole-number column, and commits to the file. Whatever the
// bytes: no crash, hang or sanitizer report, and a delete that is refused leaves the file exactly
// as it was.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/database.h"

namespace {

using namespace vz::engine;
namespace fs = std::filesystem;

// A folder of this process's own for the database, its journal and lock file, gone when the process
// ends: replays in every test run would otherwise leave a copy each time.
struct ScratchFolder {
    const fs::path dir = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                         ("vezediri-delete-fuzz-" + std::to_string(::getpid()));
    ScratchFolder() { fs::create_directories(dir); }
    ~ScratchFolder() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The first whole-number column of the table that an index leads with, if any.
std::optional<std::size_t> indexedIntegerColumn(const Table& t) {
    for (std::size_t c = 0; c < t.columns().size(); ++c)
        if (t.hasIndexOn(c)) return c;
    return std::nullopt;
}

// The key of the first live row, so that the delete finds something on an undamaged file.
std::int64_t firstKey(const Table& t, std::size_t column) {
    auto c = t.scan();
    return c->next() ? c->intValue(column) : 1;
}

void deleteOneKey(Database& db, Table& t, std::size_t column, std::int64_t key) {
    db.begin();
    try {
        for (RowId r : t.findRows(column, key)) db.deleteRow(t, r);
        db.commit();
    } catch (const Error&) {
        db.rollback();
        throw;
    }
}

void exercise(const fs::path& file) {
    auto db = Database::open(file, OpenMode::ReadWrite);
    for (const std::string& name : db->tableNames()) {
        Table* t = nullptr;
        std::optional<std::size_t> column;
        std::int64_t key = 0;
        try {
            t = db->table(name);
            if (t == nullptr) continue;
            column = indexedIntegerColumn(*t);
            if (!column) continue;
            key = firstKey(*t, *column);
        } catch (const Error&) {
            continue;
        }
        const std::vector<std::uint8_t> before = readAll(file);
        try {
            deleteOneKey(*db, *t, *column, key);
        } catch (const Error&) {
            if (readAll(file) != before) {
                std::fprintf(stderr, "a refused delete changed the file\n");
                std::abort();
            }
        }
        return;  // one table per input: the statement is what is under test
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder scratch;
    const fs::path& dir = scratch.dir;
    // Whole pages only: a cut page is refused at once, which teaches the fuzzer nothing.
    const std::size_t page = (size > 0x14 && data[0x14] == 0) ? 2048 : 4096;
    const std::size_t keep = size - size % page;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove_all(e.path(), ec);
    const fs::path file = dir / "fuzz.mdb";
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(keep));
    }
    try {
        exercise(file);
    } catch (const Error&) {}
    return 0;
}
