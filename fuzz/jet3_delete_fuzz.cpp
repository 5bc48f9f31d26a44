// libFuzzer target: deletes rows that the input picks from a (mutated) Jet 3 database in one
// statement and commits it. Jet 3 indexes of more than one level are found in Northwind only, which
// is too large for libFuzzer to hold as an input: it is reached as a patch (fuzz_input.h). Whatever
// the bytes: no crash, hang or sanitizer report; a delete that is refused leaves the file exactly as
// it was; and one that goes ahead on a file the check found sound leaves it sound.
//
// Input (fuzz_input.h): a Jet 3 database file or a patch on one of kBases, and four choice bytes:
//   0     which user table, in catalog order, modulo their number
//   1, 2  which row, in scan order, as a little-endian number modulo the table's live rows
//   3     how many rows from there on, wrapping round, modulo 4 plus 1 (no more than there are)
// Files of other formats are left alone: delete_fuzz covers them.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/database.h"
#include "fuzz_input.h"

namespace {

using namespace vz::engine;
using namespace vz::fuzz;

// Northwind (indexes of two levels, enforced relationships, cascades), small Access-made files and
// an RC4-encoded one. Committed seeds name their base by its place here: add at the end only.
constexpr std::array<const char*, 5> kBases = {
    "realworld/nwind.mdb",           "access/V1997/indexTestV1997.mdb", "access/V1997/delTestV1997.mdb",
    "access/encrypted/db97-enc.mdb", "access/V1997/testV1997.mdb",
};
constexpr std::size_t kChoices = 4;

// The rows the choices pick: empty when the table is empty or cannot be read.
std::vector<RowId> pickRows(const Table& t, std::span<const std::uint8_t> choice) {
    std::vector<RowId> live;
    for (auto c = t.scan(); c->next();) live.push_back(c->rowId());
    if (live.empty()) return {};
    const std::size_t from = (std::size_t(choice[1]) | std::size_t(choice[2]) << 8) % live.size();
    const std::size_t count = std::min<std::size_t>(1u + choice[3] % 4u, live.size());
    std::vector<RowId> picked;
    for (std::size_t i = 0; i < count; ++i) picked.push_back(live[(from + i) % live.size()]);
    return picked;
}

bool sound(Database& db) {
    try {
        return db.check().problems.empty();
    } catch (const Error&) {
        return false;
    }
}

void exercise(const fs::path& file, std::span<const std::uint8_t> choice) {
    const std::vector<std::uint8_t> before = readAll(file);
    std::unique_ptr<Database> db;
    try {
        db = Database::open(file, OpenMode::ReadWrite);
    } catch (const Error&) {
        requireUnchanged(file, before, "a failed open");
        return;
    }
    const bool soundBefore = sound(*db);
    Table* t = nullptr;
    std::vector<RowId> rows;
    try {
        const std::vector<std::string> names = db->tableNames();
        if (names.empty()) return;
        t = db->table(names[choice[0] % names.size()]);
        if (t == nullptr) return;
        rows = pickRows(*t, choice);
    } catch (const Error&) {
        return;
    }
    if (rows.empty()) return;
    const std::string name = t->name();
    int deleted = 0;
    db->begin();
    try {
        for (RowId r : rows) deleted += db->deleteRow(*t, r);
        db->commit();
    } catch (const Error& e) {
        db->rollback();
        requireUnchanged(file, before, "a refused delete");
        db.reset();
        requireUnchanged(file, before, "closing after a refused delete");
        if (verbose()) std::fprintf(stderr, "  table '%s': refused: %s\n", name.c_str(), e.what());
        return;
    }
    db.reset();
    if (verbose())
        std::fprintf(stderr, "  table '%s': %d of %zu rows deleted; sound before: %s\n", name.c_str(), deleted,
                     rows.size(), soundBefore ? "yes" : "no");
    if (soundBefore) requireSound(file, "a delete from a sound file");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder scratch("jet3-delete-fuzz");
    const DecodedInput in = decodeInput(data, size, kBases, kChoices);
    if (in.database.size() <= 0x14 || in.database[0x14] != 0) return 0;  // not Jet 3
    scratch.clear();
    const fs::path file = scratch.dir / "fuzz.mdb";
    writeAll(file, in.database);
    exercise(file, in.choices);
    return 0;
}
