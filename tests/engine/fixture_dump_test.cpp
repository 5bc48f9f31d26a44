// Every fixture database dumps to exactly the expected JSON beside it, value for value; the
// password-protected ones refuse to open and stay untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/fixture_copy.h"
#include "dump_compare.h"
#include "engine/database.h"
#include "engine/dump/dump.h"

namespace fs = std::filesystem;
using namespace vz::engine;

namespace {

const fs::path kFixtures = VEZEDIRI_FIXTURES;

// The comparison is case-sensitive: a file ending in ".MDB" is not counted as a database here.
bool isDatabase(const fs::path& p) { return p.extension() == ".mdb" || p.extension() == ".accdb"; }

// Databases with a plain expected dump beside them (large, with gzip dumps, has its own test).
std::vector<fs::path> dumpedFixtures() {
    // A database without a .json beside it is silently left out of this list;
    // EveryFixtureDatabaseIsCovered notices it by counting. The path is copied before
    // replace_extension because that call changes its object in place.
    std::vector<fs::path> out;
    for (const char* dir : {"access", "edge", "realworld", "zkt"})
        for (const auto& e : fs::recursive_directory_iterator(kFixtures / dir))
            if (e.is_regular_file() && isDatabase(e.path()) &&
                fs::exists(fs::path(e.path()).replace_extension(".json")))
                out.push_back(e.path());
    // Directory iteration has no specified order, so sorting keeps the order of the test cases
    // stable.
    std::sort(out.begin(), out.end());
    return out;
}

std::string dumpText(const fs::path& db) {
    auto database = Database::open(db, OpenMode::ReadOnly);
    std::ostringstream out;
    writeDump(*database, out);
    return out.str();
}

std::string fileBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Carries the database path for the TEST_P cases, which run once per path from dumpedFixtures. The
// plain TEST cases below share the name but not this class, and run once.
class FixtureDump : public ::testing::TestWithParam<fs::path> {};

// Compares in two stages: parsed values first, for messages that name table, row and column, then
// the raw text.
TEST_P(FixtureDump, MatchesExpectedDump) {
    const fs::path db = GetParam();
    const std::string expectedText = vz::testing::readFileOrGzip(fs::path(db).replace_extension(".json").string());
    const std::string actualText = dumpText(db);
    auto diffs = vz::testing::compareDumps(vz::testing::parseJson(expectedText), vz::testing::parseJson(actualText));
    for (const auto& d : diffs) ADD_FAILURE() << db.string() << ": " << d;
    // Equal content must also be the same text: the layout is part of the format.
    if (diffs.empty()) {
        // EXPECT_TRUE on the comparison keeps a mismatch from printing both complete dumps, as
        // EXPECT_EQ would.
        EXPECT_TRUE(actualText == expectedText) << db.string() << ": same values, different layout";
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, FixtureDump, ::testing::ValuesIn(dumpedFixtures()),
                         [](const ::testing::TestParamInfo<fs::path>& param) {
                             std::string name = fs::relative(param.param, kFixtures).string();
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(FixtureDump, EveryFixtureDatabaseIsCovered) {
    // A database added to the fixtures without a dump or a place in this test would go untested.
    std::size_t databases = 0, dumped = dumpedFixtures().size(), passwordOnly = 3, large = 2;
    for (const auto& e : fs::recursive_directory_iterator(kFixtures))
        if (e.is_regular_file() && isDatabase(e.path())) ++databases;
    // The three password databases are those listed in the password test below. A new database
    // with neither a .json nor a changed count raises only the left side and fails here; giving a
    // password database a .json would count it twice.
    EXPECT_EQ(databases, dumped + passwordOnly + large);
}

// The version byte alone does not settle the format name: V2000 and V2003 both expect 1 here. The
// last two cases lie in the encrypted directory, yet must open without a password.
TEST(FixtureDump, FormatsAreDetectedFromTheHeader) {
    struct Case {
        const char* file;
        const char* format;
        std::uint8_t version;
        std::uint32_t pageSize;
    };
    for (const Case& c :
         {Case{"access/V1997/testV1997.mdb", "V1997", 0, 2048}, Case{"zkt/basic/V2000.mdb", "V2000", 1, 4096},
          Case{"zkt/basic/V2003.mdb", "V2003", 1, 4096}, Case{"zkt/basic/V2007.accdb", "V2007", 2, 4096},
          Case{"zkt/basic/V2010.accdb", "V2010", 3, 4096}, Case{"zkt/basic/V2016.accdb", "V2016", 5, 4096},
          Case{"access/V2019/extDateTestV2019.accdb", "V2019", 6, 4096},
          Case{"access/encrypted/db-enc.mdb", "V2000", 1, 4096},
          Case{"access/encrypted/db97-enc.mdb", "V1997", 0, 2048}}) {
        auto db = Database::open(kFixtures / c.file, OpenMode::ReadOnly);
        // The name is a C string, so STREQ compares its characters where EXPECT_EQ would compare
        // pointers.
        EXPECT_STREQ(db->formatName(), c.format) << c.file;
        EXPECT_EQ(db->versionByte(), c.version) << c.file;
        EXPECT_EQ(db->pageSize(), c.pageSize) << c.file;
    }
}

TEST(FixtureDump, PasswordProtectedDatabasesRefuseAndStayUnchanged) {
    for (const char* name : {"pwd-jet4.mdb", "db2007-enc.accdb", "db2013-enc.accdb"}) {
        const fs::path original = kFixtures / "access/encrypted" / name;
        // The attempts run on a copy, since one of them asks for write access and must not put the
        // fixture itself at risk.
        const vz::fixture::Copy temporary(original);
        const fs::path& copy = temporary.file;
        const std::string before = fileBytes(copy);
        // Both modes use the same copy, and its bytes are checked after both, so a write by either
        // attempt shows.
        for (OpenMode mode : {OpenMode::ReadOnly, OpenMode::ReadWrite}) {
            try {
                Database::open(copy, mode);
                // Reached only if open did not throw. An exception of a type other than Error is
                // not caught here and fails the test as well.
                ADD_FAILURE() << name << " opened without its password";
            } catch (const Error& e) {
                EXPECT_STREQ(e.what(), "Not a valid password.") << name;
            }
        }
        EXPECT_TRUE(fileBytes(copy) == before) << name << " changed";
        // The reference bytes came from the copy, so this also shows that the copy matched its
        // original.
        EXPECT_TRUE(fileBytes(original) == before) << name;
    }
}

// In this fixture the stored count is 3 while a scan yields 4 rows, so code that needs the live
// number must scan.
TEST(FixtureDump, StoredRowCountIsNotTakenAsTheLiveCount) {
    auto db = Database::open(kFixtures / "access/V2010/calcFieldTestV2010.accdb", OpenMode::ReadOnly);
    Table* t = db->table("table1");  // names match without regard to case
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->storedRowCount(), 3u);
    std::size_t live = 0;
    for (auto c = t->scan(); c->next();) ++live;
    EXPECT_EQ(live, 4u);
}

TEST(FixtureDump, FindRowsAgreesWithAScan) {
    auto db = Database::open(kFixtures / "zkt/orphans/V2010.accdb", OpenMode::ReadOnly);
    Table* players = db->table("PointLeaguePlayer");
    ASSERT_NE(players, nullptr);
    const std::size_t col = *players->columnIndex("pointleaguecontestid");
    for (std::int64_t key : {1, 4, 10, 999, 1000, 123456}) {
        std::vector<RowId> scanned;
        // The null test comes first so that intValue is asked only for cells that hold a value; a
        // null cell matches no key.
        for (auto c = players->scan(); c->next();)
            if (!c->isNull(col) && c->intValue(col) == key) scanned.push_back(c->rowId());
        std::vector<RowId> found = players->findRows(col, key);
        // Both lists are sorted because findRows is held to the same set of rows, not to the order
        // of the scan.
        std::sort(found.begin(), found.end());
        std::sort(scanned.begin(), scanned.end());
        EXPECT_EQ(found, scanned) << "key " << key;
        // Reads the found rows back through their ids: each must carry the key, and the count must
        // match, so none is lost or added. A key without rows passes with two empty lists and no
        // iterations.
        auto cur = players->rows(found);
        std::size_t n = 0;
        while (cur->next()) {
            EXPECT_EQ(cur->intValue(col), key);
            ++n;
        }
        EXPECT_EQ(n, found.size());
    }
}

// Views of one row are taken together (last column first) and must all still read as the owned
// values a second cursor gives for the same row, on every fixture: text from the page, converted
// text, long values and decimals each keep their own storage until the cursor moves.
TEST_P(FixtureDump, ViewsOfOneRowLiveSideBySide) {
    auto db = Database::open(GetParam(), OpenMode::ReadOnly);
    for (const std::string& name : db->tableNames()) {
        Table* t = db->table(name);
        const std::size_t n = t->columns().size();
        auto viewed = t->scan();
        auto owned = t->scan();
        // The vector is reused for each row, so its views must be read before viewed moves on.
        std::vector<ValueView> views(n);
        while (viewed->next()) {
            ASSERT_TRUE(owned->next());
            // The decrement sits in the condition because i is unsigned: with n = 3 the body sees
            // 2, 1, 0 and then stops, without wrapping below zero.
            for (std::size_t i = n; i-- > 0;) views[i] = viewed->view(i);
            for (std::size_t i = 0; i < n; ++i) {
                const Value v = owned->value(i);
                EXPECT_EQ(views[i].kind, v.kind) << name << " column " << i;
                EXPECT_EQ(views[i].type, v.type);
                EXPECT_EQ(views[i].i, v.i);
                // NaN is the one value unequal to itself, so the second half accepts NaN on both
                // sides, which == alone would reject.
                EXPECT_TRUE(views[i].d == v.d || (views[i].d != views[i].d && v.d != v.d));
                EXPECT_EQ(std::string(views[i].s), v.s) << name << " column " << i;
            }
        }
        // The loop ends when viewed runs out; this checks that owned has no further row either.
        EXPECT_FALSE(owned->next());
    }
}

}  // namespace
