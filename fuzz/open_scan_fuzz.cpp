// libFuzzer target: opens a mutated database, reads every value of every table, walks every
// index, looks keys up, dumps the whole file and checks it. Anything but an engine Error is a
// finding.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <streambuf>
#include <string>
#include <system_error>

#include "engine/database.h"
#include "engine/database_impl.h"
#include "engine/dump/dump.h"
#include "engine/index/index_tree.h"

namespace {

using namespace vz::engine;

struct NullBuf : std::streambuf {
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// A folder of this process's own for the database (and whatever the engine puts beside it), gone
// when the process ends: replays in every test run would otherwise leave a copy each time.
struct ScratchFolder {
    const std::filesystem::path dir = (std::filesystem::exists("/dev/shm") ? std::filesystem::path("/dev/shm")
                                                                           : std::filesystem::temp_directory_path()) /
                                      ("vezediri-open-scan-fuzz-" + std::to_string(::getpid()));
    ScratchFolder() { std::filesystem::create_directories(dir); }
    ~ScratchFolder() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

void exercise(const std::string& path) {
    auto db = Database::open(path, OpenMode::ReadOnly);
    auto* impl = static_cast<DatabaseImpl*>(db.get());
    for (const auto& name : db->tableNames()) {
        try {
            Table* t = db->table(name);
            if (!t) continue;
            const std::size_t n = t->columns().size();
            std::int64_t firstKey = 0;
            for (auto c = t->scan(); c->next();) {
                for (std::size_t i = 0; i < n; ++i) {
                    (void)c->value(i);
                    (void)c->isNull(i);
                }
                if (n > 0) firstKey = c->intValue(0);
            }
            auto* ti = static_cast<TableImpl*>(t);
            for (const PhysicalIndexDef& p : ti->def().physicalIndexes) {
                try {
                    (void)indexRowIds(impl->pager(), impl->traits(), p.firstPage);
                } catch (const Error&) {}
            }
            for (std::size_t i = 0; i < n; ++i) {
                if (!t->hasIndexOn(i)) continue;
                try {
                    auto ids = t->findRows(i, firstKey);
                    for (auto c = t->rows(ids); c->next();) (void)c->value(i);
                } catch (const Error&) {}
            }
        } catch (const Error&) {}
    }
    try {
        (void)db->relationships();
    } catch (const Error&) {}
    NullBuf nb;
    std::ostream out(&nb);
    try {
        writeDump(*db, out);
    } catch (const Error&) {}
    // The check reads every page of every table and index, the damaged ones included.
    (void)db->check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder scratch;
    static const std::string path = (scratch.dir / "fuzz.mdb").string();
    // Whole pages only: a cut page is refused at once, which teaches the fuzzer nothing.
    std::size_t page = (size > 0x14 && data[0x14] == 0) ? 2048 : 4096;
    std::size_t keep = size - size % page;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (keep > 0) std::fwrite(data, 1, keep, f);
    std::fclose(f);
    try {
        exercise(path);
    } catch (const Error&) {}
    return 0;
}
