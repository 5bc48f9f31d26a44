// libFuzzer target: opens a mutated database for writing, deletes as one statement the rows of one
// key from a table with an index on a whole-number column, and commits to the file. Whatever the
// bytes: no crash, hang or sanitizer report; a delete that is refused leaves the file exactly as it
// was; and one that goes ahead on a file the check found sound leaves it sound.
//
// Input (fuzz_input.h): a database file or a patch on one of kBases, and two choice bytes: which
// row, in scan order, as a little-endian number modulo the table's live rows, gives the key (a file
// without choice bytes: its first row).
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "engine/database.h"
#include "fuzz_input.h"

namespace {

using namespace vz::engine;
using namespace vz::fuzz;

// Shapes the tournament's files lack: an index page that a deletion makes split, an index that
// ignores nulls, a four-level tree. Committed seeds name their base by its place here: add at the
// end only.
constexpr std::array<const char*, 3> kBases = {
    "edge/node-entry-grows-V2010.accdb",
    "edge/ignore-nulls-V2010.accdb",
    "edge/four-level-links-V2010.accdb",
};
constexpr std::size_t kChoices = 2;

// The first whole-number column of the table that an index leads with, if any.
std::optional<std::size_t> indexedIntegerColumn(const Table& t) {
    for (std::size_t c = 0; c < t.columns().size(); ++c)
        if (t.hasIndexOn(c)) return c;
    return std::nullopt;
}

// The key of the row the choices pick, so that the delete finds something on an undamaged file.
std::int64_t chosenKey(const Table& t, std::size_t column, const std::vector<std::uint8_t>& choice) {
    std::vector<std::int64_t> keys;
    for (auto c = t.scan(); c->next();) keys.push_back(c->intValue(column));
    if (keys.empty()) return 1;
    return keys[(std::size_t(choice[0]) | std::size_t(choice[1]) << 8) % keys.size()];
}

bool sound(Database& db) {
    try {
        return db.check().problems.empty();
    } catch (const Error&) {
        return false;
    }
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

void exercise(const fs::path& file, const std::vector<std::uint8_t>& choice) {
    auto db = Database::open(file, OpenMode::ReadWrite);
    const bool soundBefore = sound(*db);
    for (const std::string& name : db->tableNames()) {
        Table* t = nullptr;
        std::optional<std::size_t> column;
        std::int64_t key = 0;
        try {
            t = db->table(name);
            if (t == nullptr) continue;
            column = indexedIntegerColumn(*t);
            if (!column) continue;
            key = chosenKey(*t, *column, choice);
        } catch (const Error&) {
            continue;
        }
        const std::vector<std::uint8_t> before = readAll(file);
        try {
            deleteOneKey(*db, *t, *column, key);
        } catch (const Error& e) {
            requireUnchanged(file, before, "a refused delete");
            if (verbose()) std::fprintf(stderr, "  table '%s': refused: %s\n", name.c_str(), e.what());
            return;
        }
        db.reset();
        if (verbose())
            std::fprintf(stderr, "  table '%s': key %lld deleted; sound before: %s\n", name.c_str(),
                         static_cast<long long>(key), soundBefore ? "yes" : "no");
        if (soundBefore) requireSound(file, "a delete from a sound file");
        return;  // one table per input: the statement is what is under test
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder scratch("delete-fuzz");
    const DecodedInput in = decodeInput(data, size, kBases, kChoices);
    scratch.clear();
    const fs::path file = scratch.dir / "fuzz.mdb";
    writeAll(file, in.database);
    try {
        exercise(file, in.choices);
    } catch (const Error&) {}
    return 0;
}
