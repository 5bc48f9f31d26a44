// The tournament statements, word for word, through SQLite over the real engine on every format.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "common/fixture_copy.h"
#include "sql/error.h"
#include "sql/identifier.h"
#include "sql/session.h"
#include "sql/statement_runner.h"

namespace vz::testing {
namespace {

namespace fs = std::filesystem;

using vz::fixture::readBytes;

using Copy = vz::fixture::Copy;

// The Access files below these folders of the fixtures, in name order.
std::vector<fs::path> accessFilesUnder(std::initializer_list<const char*> trees) {
    std::vector<fs::path> files;
    for (const char* tree : trees)
        for (const auto& e : fs::recursive_directory_iterator(fs::path(VEZEDIRI_FIXTURES) / tree))
            if (e.path().extension() == ".mdb" || e.path().extension() == ".accdb") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    return files;
}

// The file opened to read, or nullptr for one that needs a password.
std::unique_ptr<engine::Database> openUnlessLocked(const fs::path& file) {
    try {
        return engine::Database::open(file, engine::OpenMode::ReadOnly);
    } catch (const engine::Error&) {
        return nullptr;
    }
}

TEST(TournamentStatements, RunUnchangedOnEveryFormat) {
    struct Step {
        const char* statement;
        std::size_t rows;
        int changes;
    };
    // In this order on the orphans scenario: the four queries, then the four commands.
    const Step steps[] = {
        {"SELECT  PointLeagueID, PointLeague FROM  PointLeague ORDER BY  PointLeagueID", 3, 0},
        {"SELECT  PointLeagueContestID, PointLeagueID, ContestDate, ContestName, ContestSession, ContestSegment, "
         "ContestURL FROM  PointLeagueContest WHERE  PointLeagueID = 7 ORDER BY  PointLeagueContestID",
         3, 0},
        {"SELECT  PointLeagueContest.* FROM  PointLeagueContest LEFT JOIN  PointLeague ON  "
         "PointLeagueContest.[PointLeagueID] = PointLeague.[PointLeagueID] WHERE  (((PointLeague.PointLeagueID) Is "
         "Null)) ORDER BY  PointLeagueContest.PointLeagueID",
         2, 0},
        {"SELECT  PointLeaguePlayer.PointLeagueContestID FROM  PointLeaguePlayer LEFT JOIN  PointLeagueContest ON  "
         "PointLeaguePlayer.[PointLeagueContestID] = PointLeagueContest.[PointLeagueContestID] WHERE  "
         "(((PointLeagueContest.PointLeagueContestID) Is Null)) ORDER BY  PointLeaguePlayer.PointLeagueContestID",
         5, 0},
        {"DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = 4", 0, 4},
        {"DELETE FROM  PointLeagueContest WHERE  PointLeagueContestID = 4", 0, 1},
        {"DELETE FROM  PointLeagueContest WHERE  PointLeagueID = 40", 0, 1},
        {"DELETE FROM  PointLeague WHERE  PointLeagueID = 2", 0, 1},
        // Afterwards: contest 10's four player rows are orphans too.
        {"SELECT  PointLeaguePlayer.PointLeagueContestID FROM  PointLeaguePlayer LEFT JOIN  PointLeagueContest ON  "
         "PointLeaguePlayer.[PointLeagueContestID] = PointLeagueContest.[PointLeagueContestID] WHERE  "
         "(((PointLeagueContest.PointLeagueContestID) Is Null)) ORDER BY  PointLeaguePlayer.PointLeagueContestID",
         9, 0},
        {"SELECT  PointLeagueID, PointLeague FROM  PointLeague ORDER BY  PointLeagueID", 2, 0},
    };
    for (const char* scenario : {"orphans", "no_indexes", "relationships"}) {
        for (const char* format : {"V2000.mdb", "V2003.mdb", "V2007.accdb", "V2010.accdb", "V2016.accdb"}) {
            SCOPED_TRACE(std::string(scenario) + "/" + format);
            Copy copy(fs::path(VEZEDIRI_FIXTURES) / "zkt" / scenario / format);
            auto db = engine::Database::open(copy.file, engine::OpenMode::ReadWrite);
            sql::Session session(*db);
            for (const auto& step : steps) {
                SCOPED_TRACE(step.statement);
                sql::Result r = sql::run(session, step.statement);
                EXPECT_EQ(r.rows.size(), step.rows);
                EXPECT_EQ(r.changes, step.changes);
            }
            EXPECT_EQ(db->check().problems, std::vector<std::string>{});
        }
    }
}

TEST(TournamentStatements, RefusedDeleteLeavesTheFileByteForByte) {
    Copy copy(fs::path(VEZEDIRI_FIXTURES) / "access" / "V2000" / "indexTestV2000.mdb");
    const std::string before = readBytes(copy.file);
    {
        auto db = engine::Database::open(copy.file, engine::OpenMode::ReadWrite);
        sql::Session session(*db);
        // Row 12 has no dependants and goes first; row 13 is refused: neither may go.
        EXPECT_THROW(sql::run(session, "DELETE FROM Table3 WHERE id IN (12, 13)"), sql::Error);
        EXPECT_EQ(sql::run(session, "SELECT id FROM Table3").rows.size(), 4u);
    }
    EXPECT_EQ(readBytes(copy.file), before);
}

// A cell and an engine value in one comparable form.
std::string cellText(const sql::Cell& c) {
    char buf[40];
    switch (c.kind) {
    case sql::Cell::Kind::Null:
        return "null";
    case sql::Cell::Kind::Integer:
        return "i:" + std::to_string(c.i);
    case sql::Cell::Kind::Real:
        std::snprintf(buf, sizeof buf, "r:%.17g", c.d);
        return buf;
    case sql::Cell::Kind::Text:
        return "t:" + c.s;
    case sql::Cell::Kind::Blob:
        return "b:" + c.s;
    }
    return "?";
}

std::string valueText(const engine::Value& v) {
    char buf[40];
    switch (v.kind) {
    case engine::Value::Kind::Null:
        return "null";
    case engine::Value::Kind::Int:
        return "i:" + std::to_string(v.i);
    case engine::Value::Kind::Real:
        std::snprintf(buf, sizeof buf, "r:%.17g", v.d);
        return buf;
    case engine::Value::Kind::Text:
        return "t:" + v.s;
    case engine::Value::Kind::Bytes:
        return "b:" + v.s;
    }
    return "?";
}

using Rows = std::vector<std::vector<std::string>>;

// The statement with "AND 1" at the end of its WHERE clause: what SQLite alone gives for it, since
// the anti-join is not recognised with the condition.
std::string withAnd1(std::string statement) {
    const auto order = statement.find(" ORDER BY");
    statement.insert(order == std::string::npos ? statement.size() : order, " AND 1");
    return statement;
}

Rows resultRows(const sql::Result& r) {
    Rows out;
    for (const auto& row : r.rows) {
        out.emplace_back();
        for (const auto& cell : row) out.back().push_back(cellText(cell));
    }
    return out;
}

// Rows of a table as the engine reads them, the named columns only (all when none are named), in
// storage order, where keep says so.
Rows engineRows(engine::Table& t, const std::vector<std::string>& names,
                const std::function<bool(engine::RowCursor&)>& keep) {
    std::vector<std::size_t> cols;
    for (const auto& n : names) cols.push_back(*t.columnIndex(n));
    if (names.empty())
        for (std::size_t i = 0; i < t.columns().size(); ++i) cols.push_back(i);
    Rows out;
    for (auto c = t.scan(); c->next();) {
        if (!keep(*c)) continue;
        out.emplace_back();
        for (std::size_t i : cols) out.back().push_back(valueText(c->value(i)));
    }
    return out;
}

std::set<std::int64_t> keysOf(engine::Table& t, const char* column) {
    const std::size_t col = *t.columnIndex(column);
    std::set<std::int64_t> keys;
    for (auto c = t.scan(); c->next();)
        if (!c->isNull(col)) keys.insert(c->intValue(col));
    return keys;
}

// Sorted by the ORDER BY column as SQLite sorts (null first); rows that tie may come in either
// order, so both sides are compared with ties put in one order.
void sortLike(Rows& rows, std::size_t by, bool numeric) {
    std::sort(rows.begin(), rows.end(), [&](const auto& a, const auto& b) {
        const bool an = a[by] == "null", bn = b[by] == "null";
        if (an != bn) return an;
        if (!an && numeric && a[by] != b[by]) return std::stoll(a[by].substr(2)) < std::stoll(b[by].substr(2));
        return a < b;
    });
}

// The window's four queries give, on every tournament database (the large ones included), exactly
// the rows a direct reading of the tables gives.
TEST(TournamentStatements, QueriesAgreeWithTheTablesOnEveryTournamentFile) {
    const std::string leagueList = "SELECT  PointLeagueID, PointLeague FROM  PointLeague ORDER BY  PointLeagueID";
    const std::string contestList =
        "SELECT  PointLeagueContestID, PointLeagueID, ContestDate, ContestName, ContestSession, "
        "ContestSegment, ContestURL FROM  PointLeagueContest WHERE  PointLeagueID = %s ORDER BY  "
        "PointLeagueContestID";
    const std::string orphanContests =
        "SELECT  PointLeagueContest.* FROM  PointLeagueContest LEFT JOIN  PointLeague ON  "
        "PointLeagueContest.[PointLeagueID] = PointLeague.[PointLeagueID] WHERE  "
        "(((PointLeague.PointLeagueID) Is Null)) ORDER BY  PointLeagueContest.PointLeagueID";
    const std::string orphanPlayers =
        "SELECT  PointLeaguePlayer.PointLeagueContestID FROM  PointLeaguePlayer LEFT JOIN  "
        "PointLeagueContest ON  PointLeaguePlayer.[PointLeagueContestID] = "
        "PointLeagueContest.[PointLeagueContestID] WHERE  (((PointLeagueContest.PointLeagueContestID) "
        "Is Null)) ORDER BY  PointLeaguePlayer.PointLeagueContestID";
    const std::vector<fs::path> files = accessFilesUnder({"zkt"});
    ASSERT_FALSE(files.empty());
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        auto db = engine::Database::open(file, engine::OpenMode::ReadOnly);
        sql::Session session(*db);
        engine::Table& leagues = *db->table("PointLeague");
        engine::Table& contests = *db->table("PointLeagueContest");
        engine::Table& players = *db->table("PointLeaguePlayer");
        const auto leagueKeys = keysOf(leagues, "PointLeagueID");
        const auto contestKeys = keysOf(contests, "PointLeagueContestID");

        Rows expected = engineRows(leagues, {"PointLeagueID", "PointLeague"}, [](auto&) { return true; });
        sortLike(expected, 0, true);
        EXPECT_EQ(resultRows(sql::run(session, leagueList)), expected);

        const std::size_t link = *players.columnIndex("PointLeagueContestID");
        expected = engineRows(players, {"PointLeagueContestID"}, [&](engine::RowCursor& c) {
            return c.isNull(link) || !contestKeys.count(c.intValue(link));
        });
        sortLike(expected, 0, true);
        EXPECT_EQ(resultRows(sql::run(session, orphanPlayers)), expected);

        const std::size_t league = *contests.columnIndex("PointLeagueID");
        expected = engineRows(contests, {}, [&](engine::RowCursor& c) {
            return c.isNull(league) || !leagueKeys.count(c.intValue(league));
        });
        sortLike(expected, league, true);
        Rows actual = resultRows(sql::run(session, orphanContests));
        sortLike(actual, league, true);
        EXPECT_EQ(actual, expected);

        if (leagueKeys.empty() || !contests.columnIndex("ContestURL")) continue;
        const std::int64_t first = *leagueKeys.begin();
        expected = engineRows(contests,
                              {"PointLeagueContestID", "PointLeagueID", "ContestDate", "ContestName", "ContestSession",
                               "ContestSegment", "ContestURL"},
                              [&](engine::RowCursor& c) { return !c.isNull(league) && c.intValue(league) == first; });
        sortLike(expected, 0, true);
        const std::string statement = contestList.substr(0, contestList.find("%s")) + std::to_string(first) +
                                      contestList.substr(contestList.find("%s") + 2);
        EXPECT_EQ(resultRows(sql::run(session, statement)), expected);
    }
}

// The Access 97 database, whose indexes have two levels: after the orders of two employees went
// (their lines with them, by the cascading relationship), queries of the orphan queries' shape give
// through the indexes' key walk what SQLite alone gives for the same text with "AND 1", with whole
// numbers and text (customers without orders), with and without aliases; a text column related to
// a whole number, or to a text column without an index, runs as SQLite alone.
TEST(TournamentStatements, OrphanShapedQueriesAgreeWithSqliteAloneOnAnAccess97Database) {
    Copy copy(fs::path(VEZEDIRI_FIXTURES) / "realworld" / "nwind.mdb");
    auto db = engine::Database::open(copy.file, engine::OpenMode::ReadWrite);
    sql::Session session(*db);
    EXPECT_EQ(sql::run(session, "DELETE FROM Orders WHERE EmployeeID IN (5, 6)").changes, 109);
    struct Case {
        std::string text;
        bool keyWalk;
        std::size_t rows;
    };
    const Case cases[] = {
        {"SELECT [Order Details].OrderID FROM [Order Details] LEFT JOIN Orders ON [Order Details].OrderID = "
         "Orders.OrderID WHERE Orders.OrderID IS NULL",
         true, 0},
        {"SELECT Orders.OrderID FROM Orders LEFT JOIN Employees ON Orders.EmployeeID = Employees.EmployeeID "
         "WHERE Employees.EmployeeID IS NULL ORDER BY Orders.OrderID",
         true, 0},
        {"SELECT Employees.EmployeeID, Employees.LastName FROM Employees LEFT JOIN Orders ON "
         "Employees.EmployeeID = Orders.EmployeeID WHERE Orders.EmployeeID IS NULL ORDER BY Employees.EmployeeID",
         true, 2},
        {"SELECT Products.ProductID FROM Products LEFT JOIN [Order Details] ON Products.ProductID = "
         "[Order Details].ProductID WHERE [Order Details].ProductID IS NULL",
         true, 0},
        {"SELECT c.CustomerID FROM Customers c LEFT JOIN Orders o ON c.CustomerID = o.CustomerID "
         "WHERE o.CustomerID IS NULL ORDER BY c.CustomerID",
         true, 2},
        {"SELECT Customers.CustomerID, Customers.CompanyName FROM Customers LEFT JOIN Orders ON "
         "Customers.CustomerID = Orders.CustomerID WHERE Orders.CustomerID IS NULL",
         true, 2},
        {"SELECT * FROM Customers AS c LEFT JOIN Orders AS o ON o.CustomerID = c.CustomerID "
         "WHERE o.CustomerID IS NULL ORDER BY c.CompanyName DESC",
         true, 2},
        {"SELECT o.OrderID, o.CustomerID FROM Orders o LEFT JOIN Customers c ON o.CustomerID = c.CustomerID "
         "WHERE c.CustomerID IS NULL",
         true, 0},
        {"SELECT e.EmployeeID FROM Employees AS e LEFT JOIN Orders AS o ON e.EmployeeID = o.EmployeeID "
         "WHERE o.EmployeeID IS NULL ORDER BY e.EmployeeID",
         true, 2},
        {"SELECT Customers.CustomerID FROM Customers LEFT JOIN Orders ON Customers.CustomerID = Orders.OrderID "
         "WHERE Orders.OrderID IS NULL",
         false, 91},
        {"SELECT Customers.CustomerID FROM Customers LEFT JOIN Orders ON Customers.CustomerID = Orders.ShipName "
         "WHERE Orders.ShipName IS NULL",
         false, 91},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(session.antiJoinOf(c.text).has_value(), c.keyWalk);
        const sql::Result alone = sql::run(session, withAnd1(c.text));
        const sql::Result walked = sql::run(session, c.text);
        EXPECT_EQ(resultRows(walked), resultRows(alone));
        EXPECT_EQ(walked.columnNames, alone.columnNames);
        if (c.rows > 0) {
            EXPECT_EQ(walked.rows.size(), c.rows);
        }
    }
}

// Every pair of text columns of two tables whose keys a walk can match (one sort order, an index on
// each alone), on every fixture that has one (Access's own among them, with descending indexes of
// Access 97): the orphan-shaped query, plain and with aliases and an ORDER BY, is taken for the
// anti-join and gives exactly what SQLite alone gives. The two files whose tables relate 'Åse' to
// 'åse' have no orphans either way.
TEST(TextAntiJoins, AgreeWithSqliteAloneOnEveryFixtureWithATextPair) {
    const std::vector<fs::path> files = accessFilesUnder({"zkt/text_indexes", "access", "realworld", "edge"});
    int pairs = 0, filesWithPairs = 0;
    std::size_t passedOver = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::unique_ptr<engine::Database> db = openUnlessLocked(file);
        if (!db) continue;  // needs a password
        sql::Session session(*db);
        struct Key {
            std::string table, column;
            engine::TextSortOrder order;
            std::size_t rows;
        };
        std::vector<Key> keys;
        for (const std::string& name : db->tableNames()) {
            engine::Table* t = db->table(name);
            if (t == nullptr) continue;
            for (std::size_t col = 0; col < t->columns().size(); ++col)
                if (t->canScanTextKeys(col))
                    keys.push_back({name, t->columns()[col].name, *t->textSortOrder(col), t->storedRowCount()});
        }
        bool any = false;
        for (const Key& a : keys) {
            for (const Key& b : keys) {
                if (a.table == b.table || !(a.order == b.order)) continue;
                any = true;
                ++pairs;
                const std::string ta = sql::quoteIdentifier(a.table), tb = sql::quoteIdentifier(b.table);
                const std::string x = sql::quoteIdentifier(a.column), y = sql::quoteIdentifier(b.column);
                const std::string texts[] = {
                    "SELECT * FROM " + ta + " LEFT JOIN " + tb + " ON " + ta + "." + x + " = " + tb + "." + y +
                        " WHERE " + tb + "." + y + " IS NULL",
                    "SELECT o." + x + ", o.* FROM " + ta + " AS o LEFT OUTER JOIN " + tb + " i ON i." + y + " = o." +
                        x + " WHERE i." + y + " IS NULL ORDER BY o." + x + " DESC",
                };
                for (const std::string& text : texts) {
                    SCOPED_TRACE(text);
                    EXPECT_TRUE(session.antiJoinOf(text).has_value());
                    const sql::Result alone = sql::run(session, withAnd1(text));
                    const sql::Result walked = sql::run(session, text);
                    EXPECT_EQ(resultRows(walked), resultRows(alone));
                    EXPECT_EQ(walked.columnNames, alone.columnNames);
                    if (a.rows >= walked.rows.size()) passedOver += a.rows - walked.rows.size();
                    if (file.filename().string().rfind("text-key-case", 0) == 0) {
                        EXPECT_TRUE(walked.rows.empty());
                    }
                }
            }
        }
        filesWithPairs += any;
    }
    // The fixtures hold many such pairs, and rows with partners in them.
    EXPECT_GE(filesWithPairs, 14);
    EXPECT_GE(pairs, 1500);
    EXPECT_GT(passedOver, 1000u);
}

// SQLite's NOCASE order: ASCII letters without regard to case, every other byte as it is.
int compareNoCase(const std::string& a, const std::string& b) {
    auto fold = [](char ch) {
        const int u = static_cast<unsigned char>(ch);
        return u >= 'A' && u <= 'Z' ? u + 32 : u;
    };
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? -1 : 1;
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// Values SQLite keeps past the row they came from (the best so far of max() and min(), an
// aggregate's bare columns, a concatenation of every row) must be its own copies, not bytes of the
// cursor, which later rows replace: memo values read from their pages, converted text, text in
// the page.
TEST(TournamentStatements, ValuesKeptAcrossRowsStayTheirOwn) {
    auto db =
        engine::Database::open(fs::path(VEZEDIRI_FIXTURES) / "zkt/long_values/V2010.accdb", engine::OpenMode::ReadOnly);
    sql::Session session(*db);
    engine::Table& contests = *db->table("PointLeagueContest");
    const std::size_t id = *contests.columnIndex("PointLeagueContestID");
    const std::size_t name = *contests.columnIndex("ContestName");
    const std::size_t url = *contests.columnIndex("ContestURL");
    // The lowest id is not on the last row read, so later rows pass through the cursor after it.
    std::int64_t minId = INT64_MAX;
    std::string nameOfMin, urlOfMin, names, maxUrl, minName;
    bool first = true;
    for (auto c = contests.scan(); c->next();) {
        const std::string n = c->value(name).s, u = c->value(url).s;
        if (c->intValue(id) < minId) {
            minId = c->intValue(id);
            nameOfMin = n;
            urlOfMin = u;
        }
        if (first || compareNoCase(u, maxUrl) > 0) maxUrl = u;
        if (first || compareNoCase(n, minName) < 0) minName = n;
        names += (first ? "" : "|") + n;
        first = false;
    }
    const sql::Result r =
        sql::run(session, "SELECT ContestName, ContestURL, min(PointLeagueContestID) FROM PointLeagueContest");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0].s, nameOfMin);
    EXPECT_EQ(r.rows[0][1].s, urlOfMin);
    EXPECT_EQ(r.rows[0][2].i, minId);
    const sql::Result best = sql::run(session, "SELECT max(ContestURL), min(ContestName) FROM PointLeagueContest");
    EXPECT_EQ(best.rows.at(0).at(0).s, maxUrl);
    EXPECT_EQ(best.rows.at(0).at(1).s, minName);
    const sql::Result all = sql::run(session, "SELECT group_concat(ContestName, '|') FROM PointLeagueContest");
    EXPECT_EQ(all.rows.at(0).at(0).s, names);
}

// Every integer column a key scan can walk, on every fixture database: the index gives one entry for
// every row a table scan reads (NULL keys included) with the same key, in SQL's order, and the
// statements that use the walk give what the scan's rows sorted give.
TEST(KeyScans, GiveEveryRowOfATableScanOnEveryFixture) {
    const std::vector<fs::path> files = accessFilesUnder({"zkt", "access", "realworld"});
    int columns = 0, nullKeys = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::unique_ptr<engine::Database> db = openUnlessLocked(file);
        if (!db) continue;  // needs a password
        sql::Session session(*db);
        for (const std::string& name : db->tableNames()) {
            engine::Table* t = db->table(name);
            if (t == nullptr) continue;
            for (std::size_t col = 0; col < t->columns().size(); ++col) {
                const engine::KeyOrder order = t->keyOrder(col);
                if (order == engine::KeyOrder::None) continue;
                SCOPED_TRACE(name + "." + t->columns()[col].name);
                ++columns;
                // (row, key) as the scan reads them and as the index holds them.
                using Entry = std::tuple<engine::RowId, bool, std::int64_t>;
                std::vector<Entry> scanned, indexed;
                for (auto c = t->scan(); c->next();)
                    scanned.emplace_back(c->rowId(), c->isNull(col), c->isNull(col) ? 0 : c->intValue(col));
                auto keys = t->scanKeys(col);
                ASSERT_NE(keys, nullptr);
                std::vector<engine::KeyEntry> batch(7);  // small, so batches end inside runs of a key
                while (const std::size_t n = keys->next(batch))
                    for (std::size_t i = 0; i < n; ++i)
                        indexed.emplace_back(batch[i].row, batch[i].isNull, batch[i].isNull ? 0 : batch[i].key);
                const bool ascending = order == engine::KeyOrder::Ascending;
                EXPECT_TRUE(std::is_sorted(indexed.begin(), indexed.end(), [&](const Entry& a, const Entry& b) {
                    const bool an = std::get<1>(a), bn = std::get<1>(b);
                    if (an != bn) return ascending ? an : bn;
                    return ascending ? std::get<2>(a) < std::get<2>(b) : std::get<2>(a) > std::get<2>(b);
                }));
                for (const Entry& e : indexed) nullKeys += std::get<1>(e);
                std::sort(scanned.begin(), scanned.end());
                std::sort(indexed.begin(), indexed.end());
                EXPECT_EQ(indexed, scanned);

                Rows expected = engineRows(*t, {t->columns()[col].name}, [](auto&) { return true; });
                sortLike(expected, 0, true);
                const std::string c = sql::quoteIdentifier(t->columns()[col].name), tn = sql::quoteIdentifier(name);
                const std::string ordered = "SELECT " + c + " FROM " + tn + " ORDER BY " + c;
                const sql::Result plan = sql::run(session, "EXPLAIN QUERY PLAN " + ordered);
                ASSERT_FALSE(plan.rows.empty());
                EXPECT_NE(plan.rows[0].back().s.find("keys of"), std::string::npos) << plan.rows[0].back().s;
                EXPECT_EQ(resultRows(sql::run(session, ordered)), expected);
                std::reverse(expected.begin(), expected.end());
                EXPECT_EQ(resultRows(sql::run(session, ordered + " DESC")), expected);
            }
        }
    }
    // The fixtures hold NULL keys and many columns (no negative keys: their decoding is checked
    // against the encoding in the engine's tests, and their order against a scan in the module's).
    EXPECT_GT(columns, 100);
    EXPECT_GT(nullKeys, 0);
}

}  // namespace
}  // namespace vz::testing
