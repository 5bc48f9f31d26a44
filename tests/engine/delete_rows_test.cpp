// Deleting rows from real Access files: after each operation the file passes the check, an
// independent reader (mdb-export) lists exactly the remaining rows, and the stored counts follow.
#include <gtest/gtest.h>

#include "delete_support.h"
#include "engine/base/error.h"
#include "engine/check/integrity_check.h"

using namespace vz::engine;
using namespace vz::test;

namespace {

std::vector<fs::path> zktDatabases(bool withLarge = false) {
    std::vector<fs::path> out;
    for (const auto& scenario : fs::directory_iterator(fixtures() / "zkt")) {
        if (!withLarge && scenario.path().filename() == "large") continue;
        for (const auto& f : fs::directory_iterator(scenario.path())) {
            auto ext = f.path().extension();
            if (ext == ".mdb" || ext == ".accdb") out.push_back(f.path());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

const char* kTables[] = {"PointLeague", "PointLeagueContest", "PointLeaguePlayer"};

}  // namespace

TEST(DeleteRows, UntouchedFixturesPassTheCheck) {
    std::vector<fs::path> files = zktDatabases();
    for (const auto& dir : fs::recursive_directory_iterator(fixtures() / "access")) {
        auto ext = dir.path().extension();
        if ((ext == ".mdb" || ext == ".accdb") && fs::exists(fs::path(dir.path()).replace_extension(".json")))
            files.push_back(dir.path());
    }
    for (const fs::path& f : files) {
        SCOPED_TRACE(f.string());
        auto db = Database::open(f, OpenMode::ReadOnly);
        CheckReport r = db->check();
        EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
        if (f.filename() == "calcFieldTestV2010.accdb") {
            ASSERT_EQ(r.notes.size(), 1u);  // Access stored 3 for its 4 rows
            EXPECT_NE(r.notes[0].find("row count of 3 and has 4"), std::string::npos) << r.notes[0];
        } else {
            EXPECT_TRUE(r.notes.empty()) << joined(r.notes);
        }
    }
}

// Operations A, B and C of every tournament database: the rows ops.json names go, in one
// statement each, and nothing else changes.
TEST(DeleteRows, OperationsLeaveExactlyTheRemainingRows) {
    for (const fs::path& source : zktDatabases()) {
        const Ops ops = readOps(source.parent_path() / "ops.json");
        for (const auto& [opName, op] : ops) {
            SCOPED_TRACE(source.string() + " operation " + opName);
            TempCopy copy(source);
            std::map<std::string, std::multiset<std::int64_t>> expected;
            std::map<std::string, std::uint32_t> expectedCount;
            std::size_t toDelete = 0;
            {
                auto db = Database::open(copy.file, OpenMode::ReadOnly);
                for (const char* name : kTables) {
                    Table* t = db->table(name);
                    ASSERT_NE(t, nullptr);
                    expected[name] = firstColumnIds(*t);
                    expectedCount[name] = t->storedRowCount();
                    auto it = op.find(name);
                    if (it == op.end()) continue;
                    for (std::int64_t id : it->second) {
                        auto n = expected[name].erase(id);
                        toDelete += n;
                        expectedCount[name] -= std::uint32_t(n);
                    }
                }
            }
            {
                auto db = Database::open(copy.file, OpenMode::ReadWrite);
                std::string err;
                try {
                    EXPECT_EQ(std::size_t(deleteOperation(*db, op)), toDelete);
                } catch (const Error& e) {
                    err = e.what();
                }
                if (!err.empty()) {
                    // Only an enforced relationship without cascade may refuse; the fixtures cascade.
                    ADD_FAILURE() << err;
                    continue;
                }
            }
            auto db = Database::open(copy.file, OpenMode::ReadOnly);
            CheckReport r = db->check();
            EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
            EXPECT_TRUE(r.notes.empty()) << joined(r.notes);
            for (const char* name : kTables) {
                SCOPED_TRACE(name);
                Table* t = db->table(name);
                EXPECT_EQ(firstColumnIds(*t), expected[name]);
                EXPECT_EQ(t->storedRowCount(), expectedCount[name]);
                if (kMdbExportOracle) {
                    int status = 0;
                    EXPECT_EQ(mdbExportFirstColumn(copy.file, name, &status), asText(expected[name]));
                    EXPECT_EQ(status, 0);
                }
            }
            EXPECT_FALSE(fs::exists(Pager::journalPath(copy.file)));
            fs::path expectedDump = source;
            expectedDump.replace_extension(".after_" + opName + ".json");
            const std::string want = readText(expectedDump), got = dumpText(*db);
            EXPECT_EQ(got, want) << firstDifference(got, want);
        }
    }
}
