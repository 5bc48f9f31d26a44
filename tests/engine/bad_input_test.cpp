// Files that are not readable databases give a clear Error (never a crash, a hang or a write);
// damage inside a database gives CorruptError when the damaged part is read.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "common/fixture_copy.h"
#include "engine/database.h"
#include "engine/database_impl.h"
#include "engine/dump/dump.h"

namespace fs = std::filesystem;
using namespace vz::engine;

namespace {

const fs::path kFixtures = VEZEDIRI_FIXTURES;

using vz::fixture::TempDir;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeAll(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Gives the message of the Error that opening raised, or "(opened)", which equals none of the
// expected messages, so a file that opens by mistake fails the comparison. Other exception types
// pass through and fail the test.
std::string openError(const fs::path& p) {
    try {
        Database::open(p, OpenMode::ReadOnly);
    } catch (const Error& e) {
        return e.what();
    }
    return "(opened)";
}

// Reads every table and relationship fully; returns the first error, or "" when all read.
std::string readEverything(const fs::path& p) {
    try {
        auto db = Database::open(p, OpenMode::ReadOnly);
        for (const auto& name : db->tableNames()) {
            Table* t = db->table(name);
            // Asks for the value of each column rather than only stepping over rows, so that
            // damage met only when a value is fetched, as in the long-value pages, comes to light.
            for (auto c = t->scan(); c->next();)
                for (std::size_t i = 0; i < t->columns().size(); ++i) (void)c->value(i);
        }
        (void)db->relationships();
    } catch (const Error& e) {
        return e.what();
    }
    return "";
}

TEST(BadInput, FilesThatAreNotDatabases) {
    TempDir dir;
    const std::string basic = readAll(kFixtures / "zkt/basic/V2010.accdb");
    // The fixed seed yields the same 64 KiB on each run, so a failure here can be repeated.
    std::mt19937 rng(7);
    std::string random(64 * 1024, '\0');
    for (char& c : random) c = static_cast<char>(rng());
    std::string notAccess = basic;
    // The replacement is 15 characters long, like the text it covers, so the bytes after it keep
    // their offsets and only the name differs.
    notAccess.replace(4, 15, "Standard XYZ DB");
    std::string badVersion = basic;
    badVersion[0x14] = 9;

    struct Case {
        const char* name;
        std::string bytes;
    };
    // The mid-page cut adds 100 to half the size: for a file of whole 4096-byte pages it ends 100
    // or 2148 bytes into a page, never on a boundary. Two pages stop just short of page 2, the
    // catalog page damaged in the next test.
    const std::vector<Case> cases = {
        {"empty.mdb", ""},
        {"tiny.mdb", "Standard Jet DB"},
        {"random.accdb", random},
        {"not-access.accdb", notAccess},
        {"bad-version.accdb", badVersion},
        {"truncated-mid-page.accdb", basic.substr(0, basic.size() / 2 + 100)},
        {"first-two-pages.accdb", basic.substr(0, 2 * 4096)},
        {"header-only.accdb", basic.substr(0, 4096)},
        {"text.mdb", "this is a text file, not a database\n"},
    };
    for (const Case& c : cases) {
        const fs::path p = dir.dir / c.name;
        writeAll(p, c.bytes);
        EXPECT_EQ(openError(p), "Unrecognized database format '" + p.string() + "'.") << c.name;
        // Reads the file back to show that the refused open wrote nothing. Comparing inside
        // EXPECT_TRUE keeps a failure from printing the binary contents.
        EXPECT_TRUE(readAll(p) == c.bytes) << c.name << " was changed";
    }
    // A directory gets the same message as an unreadable file, while a missing path has its own,
    // and trying to open it must not create it.
    EXPECT_EQ(openError(dir.dir), "Unrecognized database format '" + dir.dir.string() + "'.");
    const fs::path missing = dir.dir / "missing.mdb";
    EXPECT_EQ(openError(missing), "Could not find file '" + missing.string() + "'.");
    EXPECT_FALSE(fs::exists(missing));
}

// Damage at a chosen place of a real database: the part that holds it fails with CorruptError.
struct Damage {
    const char* what;
    // Changes the file's bytes, given the opened original for finding the place.
    std::function<void(std::string& bytes, DatabaseImpl& db)> apply;
};

TEST(BadInput, DamagedPagesGiveCorruptError) {
    const fs::path source = kFixtures / "zkt/long_values/V2010.accdb";
    // The plain auto return type makes this a copy of the definition, so the cases hold their own
    // TableDef.
    auto tdefOf = [](DatabaseImpl& db, const char* table) { return static_cast<TableImpl*>(db.table(table))->def(); };
    const std::vector<Damage> damages = {
        {"usage map pointer past the end",
         [&](std::string& b, DatabaseImpl& db) {
             TableDef d = tdefOf(db, "PointLeaguePlayer");
             std::size_t off = std::size_t(d.tdefPage) * 4096 + db.traits().tdefOwnedPagesOffset;
             // Read little-endian, the three bytes give 0x7fffff, page 8388607, far beyond the
             // fixture's end. The byte at off itself is left alone.
             b[off + 1] = '\xff', b[off + 2] = '\xff', b[off + 3] = '\x7f';
         }},
        {"table definition continues into itself",
         [&](std::string& b, DatabaseImpl& db) {
             TableDef d = tdefOf(db, "PointLeagueContest");
             // Offset 4 of a definition page holds the number of the page that continues it.
             // Pointing it at itself makes a chain without an end, so a reader that just follows
             // it would hang.
             putU32(reinterpret_cast<std::uint8_t*>(&b[std::size_t(d.tdefPage) * 4096 + 4]), d.tdefPage);
         }},
        {"table definition claims a huge column count",
         [&](std::string& b, DatabaseImpl& db) {
             TableDef d = tdefOf(db, "PointLeague");
             std::size_t off = std::size_t(d.tdefPage) * 4096 + db.traits().tdefNumColsOffset;
             // Little-endian 0x7fff, a count of 32767 columns.
             b[off] = '\xff', b[off + 1] = '\x7f';
         }},
        {"row offsets of every data page point past the page",
         [&](std::string& b, DatabaseImpl& db) {
             for (std::uint32_t p : static_cast<TableImpl*>(db.table("PointLeagueContest"))->dataPages()) {
                 std::size_t base = std::size_t(p) * 4096;
                 // Only pages whose first byte is 1, the data page kind, have the row offsets at
                 // byte 14 that are overwritten here. The entries at 14, 16 and 18 become 0x1fff,
                 // or 8191, past the 4096-byte page.
                 if (b[base] != 1) continue;
                 for (std::size_t r = 0; r < 3; ++r)
                     putU16(reinterpret_cast<std::uint8_t*>(&b[base + 14 + 2 * r]), 0x1fff);
             }
         }},
        {"a deleted slot past the page end bounds the next row",
         [&](std::string& b, DatabaseImpl& db) {
             for (std::uint32_t p : static_cast<TableImpl*>(db.table("PointLeagueContest"))->dataPages()) {
                 std::size_t base = std::size_t(p) * 4096;
                 // The flag 0x8000 marks the first slot deleted, and the rest, 0x1ff0, is offset
                 // 8176. A reader skips that row but still takes its offset as the end of the row
                 // in the next slot, so the bound needs checking there too.
                 if (b[base] == 1) putU16(reinterpret_cast<std::uint8_t*>(&b[base + 14]), 0x8000 | 0x1ff0);
             }
         }},
        {"long-value pages overwritten",
         [&](std::string& b, DatabaseImpl& db) {
             // Every page that is a data page of no table is a long-value page here: make each a loop.
             for (std::uint32_t p = 3; p < db.pager().pageCount(); ++p) {
                 std::size_t base = std::size_t(p) * 4096;
                 if (b[base] == 1 && b.compare(base + 4, 4, "LVAL") == 0) {
                     // The first 14 bytes stay, so the page still looks like an LVAL data page.
                     // Everything after them reads as 0x01, which makes each two-byte row offset
                     // 0x0101, or 257.
                     std::fill(b.begin() + long(base) + 14, b.begin() + long(base) + 4096, '\x01');
                 }
             }
         }},
        {"catalog page overwritten",
         [&](std::string& b, DatabaseImpl&) { std::fill(b.begin() + 2 * 4096, b.begin() + 3 * 4096, '\x02'); }},
    };
    TempDir dir;
    const std::string original = readAll(source);
    for (const Damage& d : damages) {
        std::string bytes = original;
        {
            // Places are looked up in the undamaged source, while the changes go to the copy in
            // memory. The read scope covers the page reads made by apply, and being declared after
            // db it ends before db closes.
            DatabaseImpl db(source, OpenMode::ReadOnly);
            const Pager::ReadScope scope(db.pager());
            d.apply(bytes, db);
        }
        const fs::path p = dir.dir / "damaged.accdb";
        writeAll(p, bytes);
        std::string err = readEverything(p);
        EXPECT_FALSE(err.empty()) << d.what << ": read without complaint";
        // rfind with position 0 matches only at the start of the message. Either prefix will do,
        // since damage may be met while opening or later, when a table is read.
        EXPECT_TRUE(err.rfind("Corrupt database:", 0) == 0 || err.rfind("Unrecognized database format", 0) == 0)
            << d.what << ": " << err;
        EXPECT_TRUE(readAll(p) == bytes) << d.what << ": file changed";
        // The dump lists an unreadable table as skipped rather than failing as a whole.
        try {
            auto db = Database::open(p, OpenMode::ReadOnly);
            std::ostringstream out;
            writeDump(*db, out);
            EXPECT_NE(out.str().find("\"skippedTables\": [\n"), std::string::npos) << d.what;
        } catch (const Error&) {
            // the catalog itself was damaged: nothing to dump
        }
    }
}

}  // namespace
