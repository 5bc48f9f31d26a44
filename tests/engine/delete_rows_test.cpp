// Deleting rows from real Access files: after each operation the file passes the check, an
// independent reader (mdb-export) lists exactly the remaining rows, and the stored counts follow.
#include <gtest/gtest.h>

#include "delete_support.h"
#include "dump_compare.h"
#include "engine/base/error.h"
#include "engine/check/integrity_check.h"

using namespace vz::engine;
using namespace vz::test;

namespace {

// Walks one level down: each entry under zkt is opened as a scenario folder, and its .mdb and
// .accdb files are collected. The extension match is case-sensitive. The "large" scenario stays
// out unless asked for, and neither test here asks for it.
std::vector<fs::path> zktDatabases(bool withLarge = false) {
    std::vector<fs::path> out;
    for (const auto& scenario : fs::directory_iterator(fixtures() / "zkt")) {
        if (!withLarge && scenario.path().filename() == "large") continue;
        for (const auto& f : fs::directory_iterator(scenario.path())) {
            auto ext = f.path().extension();
            if (ext == ".mdb" || ext == ".accdb") out.push_back(f.path());
        }
    }
    // Directory iteration has no specified order, so sorting keeps the order of the runs and their
    // traces the same on every machine.
    std::sort(out.begin(), out.end());
    return out;
}

// Every database zktDatabases() returns must have all three tables, since a missing one ends the
// test at the null check. Rows an operation names in some other table would not be counted in
// toDelete.
const char* kTables[] = {"PointLeague", "PointLeagueContest", "PointLeaguePlayer"};

}  // namespace

TEST(DeleteRows, UntouchedFixturesPassTheCheck) {
    std::vector<fs::path> files = zktDatabases();
    for (const char* folder : {"access", "realworld"})
        for (const auto& dir : fs::recursive_directory_iterator(fixtures() / folder)) {
            auto ext = dir.path().extension();
            // Only databases with a .json dump beside them are taken. replace_extension changes
            // the path it is called on, hence the temporary copy of the iterator's path.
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
            // A fresh copy for each operation, so B does not start from what A left and the
            // fixture itself is never written.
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
                    // The expected count starts from the count stored in the file, not from the
                    // number of rows scanned, so the later comparison shows whether the delete
                    // adjusted that field by the right amount.
                    expectedCount[name] = t->storedRowCount();
                    auto it = op.find(name);
                    // A table the operation does not name keeps its full expectations, so the
                    // comparison below also proves that it was left alone.
                    if (it == op.end()) continue;
                    for (std::int64_t id : it->second) {
                        // Erasing by value from a multiset drops every equal element and returns
                        // how many went. With ids {5, 5, 7} and 5 named, n is 2 and both totals
                        // move by 2; an id that is absent, or listed a second time, adds 0.
                        auto n = expected[name].erase(id);
                        toDelete += n;
                        expectedCount[name] -= std::uint32_t(n);
                    }
                }
            }
            {
                // The block closes this writing handle before the file is opened again below, so
                // the checks read what reached the file rather than the writer's state.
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
                    // After a refusal the expectations no longer describe the file, so the
                    // comparisons are skipped and the next operation runs.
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
                    // The exit status is checked apart from the text, because a failed export that
                    // printed nothing could otherwise pass for a table with no rows left.
                    EXPECT_EQ(status, 0);
                }
            }
            EXPECT_FALSE(fs::exists(Pager::journalPath(copy.file)));
            fs::path expectedDump = source;
            // For V2000.mdb and operation A this gives V2000.after_A.json in the same folder.
            expectedDump.replace_extension(".after_" + opName + ".json");
            const std::string want = readText(expectedDump), got = dumpText(*db);
            EXPECT_EQ(got, want) << firstDifference(got, want);
        }
    }
}

// An Access 97 database that Access made and people used, whose bigger tables have indexes of two
// levels (text keys among them): every third order in OrderID order loses its lines, then itself,
// each as a statement of its own as a keeper would run them. Exactly those rows go.
TEST(DeleteRows, Access97DatabaseLosesEveryThirdOrderWithItsLines) {
    using vz::testing::Json;
    const fs::path source = fixtures() / "realworld/nwind.mdb";
    TempCopy copy(source);
    std::set<std::int64_t> gone;
    {
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        Table* orders = db->table("Orders");
        Table* lines = db->table("Order Details");
        ASSERT_TRUE(orders && lines);
        const std::multiset<std::int64_t> ids = firstColumnIds(*orders);
        std::size_t n = 0;
        // The multiset iterates in ascending order, so positions 0, 3, 6 and so on are taken. With
        // 830 orders the last is position 828, which makes 277.
        for (auto it = ids.begin(); it != ids.end(); ++it, ++n)
            if (n % 3 == 0) gone.insert(*it);
        db->beginBatch();
        for (std::int64_t k : gone) {
            // The row ids are collected before the first deletion, so the lookup never runs
            // against a table that is changing. The lines go before their order, so the order has
            // none left when its own deletion must report exactly 1.
            const std::vector<RowId> own = lines->findRows(0, k);
            ASSERT_FALSE(own.empty()) << k;
            EXPECT_EQ(inOneStatement(*db,
                                     [&] {
                                         std::size_t deleted = 0;
                                         for (RowId r : own) deleted += std::size_t(db->deleteRow(*lines, r));
                                         return deleted;
                                     }),
                      own.size());
            EXPECT_EQ(inOneStatement(*db, [&] { return db->deleteRow(*orders, orders->findRows(0, k).at(0)); }), 1);
        }
        db->endBatch();
    }
    ASSERT_EQ(gone.size(), 277u);

    // The expected dump: the shipped one without those rows, its stored counts following.
    Json expected = vz::testing::parseJson(readText(fs::path(source).replace_extension(".json")));
    // Returns a reference into the parsed dump, so assigning through it edits the expected
    // document in place. A missing key throws instead of being added, which would hide a change in
    // the dump's layout.
    const auto member = [](Json& object, const std::string& key) -> Json& {
        for (auto& [k, v] : object.fields)
            if (k == key) return v;
        throw std::runtime_error("no " + key + " in the dump");
    };
    std::map<std::string, std::multiset<std::int64_t>> remaining;
    for (Json& table : member(expected, "tables").items) {
        const std::string name = member(table, "name").text;
        // The other tables stay as shipped in the expected dump, so the comparison also catches a
        // deletion that touched them.
        if (name != "Orders" && name != "Order Details") continue;  // both begin with OrderID
        std::vector<Json>& rows = member(table, "rows").items;
        std::erase_if(rows, [&](const Json& row) { return gone.count(std::stoll(row.items.at(0).text)) > 0; });
        member(table, "rowCount").text = std::to_string(rows.size());
        // A multiset, because an OrderID repeats in Order Details once for each line of the order.
        for (const Json& row : rows) remaining[name].insert(std::stoll(row.items.at(0).text));
    }
    EXPECT_EQ(remaining["Orders"].size(), 830u - 277u);

    auto db = Database::open(copy.file, OpenMode::ReadOnly);
    CheckReport r = db->check();
    EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
    EXPECT_TRUE(r.notes.empty()) << joined(r.notes);
    for (const std::string& d : vz::testing::compareDumps(expected, vz::testing::parseJson(dumpText(*db))))
        ADD_FAILURE() << d;
    for (const auto& [name, ids] : remaining) {
        // The stored count is compared with the ids kept from the edited dump, so it must have
        // followed the deletions in both tables.
        EXPECT_EQ(db->table(name)->storedRowCount(), ids.size()) << name;
        if (kMdbExportOracle) {
            int status = 0;
            EXPECT_EQ(mdbExportFirstColumn(copy.file, name, &status), asText(ids)) << name;
            EXPECT_EQ(status, 0);
        }
    }
}
