// How the virtual-table module shows engine tables to SQLite and drives the engine's statements.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <optional>

#include "fake_database.h"
#include "result_cells.h"
#include "sql/error.h"
#include "sql/identifier.h"
#include "sql/session.h"
#include "sql/statement_runner.h"

namespace vz::testing {
namespace {

using engine::ColumnType;

// The window's orphan player query, word for word.
constexpr const char* kOrphanPlayers =
    "SELECT  PointLeaguePlayer.PointLeagueContestID FROM  PointLeaguePlayer LEFT JOIN  "
    "PointLeagueContest ON  PointLeaguePlayer.[PointLeagueContestID] = PointLeagueContest.[PointLeagueContestID] "
    "WHERE  (((PointLeagueContest.PointLeagueContestID) Is Null)) ORDER BY  PointLeaguePlayer.PointLeagueContestID";

// Three linked tables with gaps built in: the contest numbered 4 names league 40, which no league
// row has, and players 4 to 6 name contest 999, which no contest row has. The tests count on these
// exact rows, so a change here shifts their expected numbers.
struct Tournament {
    FakeDatabase db;
    // These point at tables inside db and are used after later addTable calls, so FakeDatabase has
    // to keep each table at a fixed address. Copying a Tournament would leave the copy's pointers
    // on the first one's tables.
    FakeTable* leagues;
    FakeTable* contests;
    FakeTable* players;

    Tournament() {
        leagues = &db.addTable("PointLeague",
                               {column("PointLeagueID", ColumnType::Long), column("PointLeague", ColumnType::Text)});
        // Columns are given by position from zero, so this indexes PointLeagueID.
        leagues->indexColumn(0);
        leagues->addRow({intValue(1), textValue("Vinter")});
        leagues->addRow({intValue(7), textValue("Sommer")});
        contests = &db.addTable("PointLeagueContest",
                                {column("PointLeagueContestID", ColumnType::Long),
                                 column("PointLeagueID", ColumnType::Long), column("ContestName", ColumnType::Text)});
        contests->indexColumn(0);
        // The index on the contests' PointLeagueID is what the equality test expects its lookups
        // to go through; ContestName stays without one so that a condition on it has no index to
        // use.
        contests->indexColumn(1);
        contests->addRow({intValue(1), intValue(7), textValue("a")});
        contests->addRow({intValue(2), intValue(1), textValue("b")});
        contests->addRow({intValue(4), intValue(40), textValue("orphan")});
        players = &db.addTable("PointLeaguePlayer", {column("PointLeaguePlayerID", ColumnType::Long),
                                                     column("PointLeagueContestID", ColumnType::Long)});
        players->indexColumn(1);
        // Players 1 to 3 get contest 1 and players 4 to 6 get 999, so each half of the table has
        // three rows.
        for (int i = 1; i <= 6; ++i) players->addRow({intValue(i), intValue(i <= 3 ? 1 : 999)});
    }
};

// Reads the first cell of each row, so a row must have at least one column. Integers become
// decimal text and any other kind gives its s member, so a real number's d is not seen here; no
// rows give an empty list.
std::vector<std::string> firstColumn(const sql::Result& r) {
    std::vector<std::string> out;
    for (const auto& row : r.rows)
        out.push_back(row[0].kind == sql::Cell::Kind::Integer ? std::to_string(row[0].i) : row[0].s);
    return out;
}

// The whole name goes between double quotes and each quote inside it is doubled, so a\"b comes out
// as \"a\"\"b\". Brackets and semicolons need no change, and an empty name still gives a pair of
// quotes.
TEST(Identifier, QuotesWithDoubledQuotes) {
    EXPECT_EQ(sql::quoteIdentifier("PointLeague"), "\"PointLeague\"");
    EXPECT_EQ(sql::quoteIdentifier("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(sql::quoteIdentifier("[x]; DROP"), "\"[x]; DROP\"");
    EXPECT_EQ(sql::quoteIdentifier(""), "\"\"");
}

// Both table names hold characters that would end the name or start a new statement if they were
// pasted unquoted into the SQL that declares the tables.
TEST(AccessModule, NamesWithQuotesBracketsAndSemicolonsStayNames) {
    FakeDatabase db;
    auto& t =
        db.addTable("We\"ird] ;Name--", {column("Col \"x\"", ColumnType::Long), column("[b]; c", ColumnType::Text)});
    t.addRow({intValue(5), textValue("five")});
    db.addTable("x\"); DROP TABLE \"y", {column("id", ColumnType::Long)});
    sql::Session s(db);
    auto r = sql::run(s, "SELECT \"Col \"\"x\"\"\", \"[b]; c\" FROM \"We\"\"ird] ;Name--\"");
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.columnNames, (std::vector<std::string>{"Col \"x\"", "[b]; c"}));
    EXPECT_EQ(r.rows[0][0].i, 5);
    EXPECT_EQ(r.rows[0][1].s, "five");
    // An empty list shows that both odd names were accepted when the session declared its tables,
    // not only the one queried first.
    EXPECT_TRUE(s.unavailableTables().empty());
    // A count gives one row whatever the table holds, so this checks only that the name finds its
    // table.
    EXPECT_EQ(sql::run(s, "SELECT count(*) FROM \"x\"\"); DROP TABLE \"\"y\"").rows.size(), 1u);
}

TEST(AccessModule, DeclaredTypesAreAccessNamesAndValuesKeepTheirKind) {
    FakeDatabase db;
    auto& t = db.addTable(
        "T", {column("l", ColumnType::Long), column("d", ColumnType::Double), column("dt", ColumnType::DateTime),
              column("c", ColumnType::Currency), column("s", ColumnType::Text), column("b", ColumnType::Binary),
              column("dec", ColumnType::Decimal), column("bool", ColumnType::Boolean), column("n", ColumnType::Memo),
              column("i", ColumnType::Integer)});
    // Currency is held as a whole number of ten-thousandths, so 35000 has to come out as 3.5. The
    // binary value is given its length because its first byte is zero and would otherwise end the
    // string at once.
    t.addRow({intValue(-3), realValue(12.5), realValue(45081.75, ColumnType::DateTime),
              intValue(35000, ColumnType::Currency), textValue("Å"), bytesValue(std::string("\x00\xff", 2)),
              textValue("-12.3400", ColumnType::Decimal), intValue(1, ColumnType::Boolean), nullValue(ColumnType::Memo),
              intValue(-2, ColumnType::Integer)});
    sql::Session s(db);
    auto r = sql::run(s, "SELECT * FROM T");
    EXPECT_EQ(r.declaredTypes, (std::vector<std::string>{"Long", "Double", "DateTime", "Currency", "Text", "Binary",
                                                         "Decimal", "Boolean", "Memo", "Integer"}));
    ASSERT_EQ(r.rows.size(), 1u);
    const auto& row = r.rows[0];
    using K = sql::Cell::Kind;
    EXPECT_EQ(row[0].kind, K::Integer);
    EXPECT_EQ(row[0].i, -3);
    EXPECT_EQ(row[1].kind, K::Real);
    // Dates come through as their plain serial number, not as formatted text.
    EXPECT_EQ(row[2].kind, K::Real);
    EXPECT_DOUBLE_EQ(row[2].d, 45081.75);
    EXPECT_EQ(row[3].kind, K::Real);
    EXPECT_DOUBLE_EQ(row[3].d, 3.5);
    EXPECT_EQ(row[4].s, "Å");
    EXPECT_EQ(row[5].kind, K::Blob);
    EXPECT_EQ(row[5].s, std::string("\x00\xff", 2));
    EXPECT_EQ(row[6].kind, K::Text);
    // A decimal stays text so that its trailing zeros survive; as a number it would come back as
    // -12.34.
    EXPECT_EQ(row[6].s, "-12.3400");
    EXPECT_EQ(row[7].i, 1);
    EXPECT_EQ(row[8].kind, K::Null);
}

// Memo and Decimal columns hold text, and the comparison must not turn it into numbers: as numbers
// '007' and '7' would be equal and both rows would match. The Long column goes the other way, and
// the text '2' finds the number 2.
TEST(AccessModule, TextHeldValuesCompareAsText) {
    FakeDatabase db;
    auto& t = db.addTable("T", {column("id", ColumnType::Long), column("memo", ColumnType::Memo),
                                column("dec", ColumnType::Decimal), column("txt", ColumnType::Text)});
    t.addRow({intValue(1), textValue("007", ColumnType::Memo), textValue("12.3400", ColumnType::Decimal),
              textValue("Vinter")});
    t.addRow(
        {intValue(2), textValue("7", ColumnType::Memo), textValue("7.0000", ColumnType::Decimal), textValue("VINTER")});
    sql::Session s(db);
    struct Case {
        const char* where;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"memo = '007'", {"1"}},
        {"memo = '7'", {"2"}},
        {"dec = '12.3400'", {"1"}},
        {"txt = 'vinter'", {"1", "2"}},  // text compares without regard to case, as in Access
        {"id = '2'", {"2"}},
    };
    for (const auto& c : cases) {
        auto r = sql::run(s, std::string("SELECT id FROM T WHERE ") + c.where + " ORDER BY id");
        EXPECT_EQ(firstColumn(r), c.ids) << c.where;
    }
    // By SQLite's own rules a declared type named Memo or Decimal gives a column numeric affinity,
    // which would make the comparisons above numeric. The Access names must still be reported
    // while the values compare as text.
    EXPECT_EQ(sql::run(s, "SELECT memo, dec FROM T").declaredTypes, (std::vector<std::string>{"Memo", "Decimal"}));
}

// Checks two things for each condition: that the rows are right, and, where lookup is set, that
// they were reached through the index alone.
TEST(AccessModule, EqualityOnIndexedIntegerColumnUsesTheIndex) {
    struct Case {
        const char* statement;
        bool lookup;
        std::vector<std::string> ids;
    };
    // League 7 has contest 1 and league 40 has contest 4. So the condition > 5 finds contests 1
    // and 4, while a key such as 7.5, 1e300 or NULL equals no stored integer and finds nothing.
    const Case cases[] = {
        {"SELECT PointLeagueContestID FROM PointLeagueContest WHERE PointLeagueID = 7", true, {"1"}},
        {"SELECT PointLeagueContestID FROM PointLeagueContest WHERE PointLeagueID = -3", true, {}},
        {"SELECT PointLeagueContestID FROM PointLeagueContest WHERE PointLeagueID = 7.0", true, {"1"}},
        // The lookup alone decides (SQLite does not check again), so a key that is not a plain
        // integer must give SQLite's own answer: text that reads as a number is that number.
        {"SELECT PointLeagueContestID FROM PointLeagueContest WHERE PointLeagueID = '7'", true, {"1"}},
        {"SELECT PointLeagueContestID FROM PointLeagueContest WHERE PointLeagueID = 'seven'", false, {}},
        {"SELECT PointLeagueContestID FROM PointLeagueContest WHERE PointLeagueID = x'07'", false, {}},
        {"SELECT PointLeagueContestID FROM PointLeagueContest WHERE PointLeagueID = 7.5", false, {}},
        {"SELECT PointLeagueContestID FROM PointLeagueContest WHERE PointLeagueID = 1e300", false, {}},
        {"SELECT PointLeagueContestID FROM PointLeagueContest WHERE PointLeagueID = NULL", false, {}},
        {"SELECT PointLeagueContestID FROM PointLeagueContest WHERE PointLeagueID = (SELECT 7)", true, {"1"}},
        // Only the key column: answered from the index without reading the rows.
        {"SELECT PointLeagueID FROM PointLeagueContest WHERE PointLeagueID = 40", true, {"40"}},
        {"SELECT count(*) FROM PointLeagueContest WHERE PointLeagueID = 7", true, {"1"}},
        {"SELECT PointLeagueContestID FROM PointLeagueContest WHERE ContestName = 'b'", false, {"2"}},
        {"SELECT PointLeagueContestID FROM PointLeagueContest WHERE PointLeagueID > 5 ORDER BY 1", false, {"1", "4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        // A new database for each case starts the log's counts at zero. The session is opened
        // within the counted span, so opening it must not scan a table either.
        Tournament t;
        sql::Session s(t.db);
        auto r = sql::run(s, c.statement);
        EXPECT_EQ(firstColumn(r), c.ids);
        // With lookup false only the rows are checked; how they were found is left open.
        if (c.lookup) {
            EXPECT_EQ(t.db.log.scans, 0);
            EXPECT_GE(t.db.log.lookups, 1);
        }
    }
}

// Every outer row SQLite sees is looked up in the inner table through its index. The orphan query, an
// anti-join, takes the contests' keys once and shows SQLite only the player rows without one.
TEST(AccessModule, JoinLooksUpTheInnerTableThroughItsIndex) {
    struct Case {
        const char* statement;
        std::vector<std::string> rows;
        int scans, lookups;
    };
    // In the orphan query the two scans are one of the contests' keys and one of the players, and
    // the three lookups are for the three 999 rows that SQLite is shown. The plain join scans the
    // players once and looks up a contest for each of the six rows.
    const Case cases[] = {
        {kOrphanPlayers, {"999", "999", "999"}, 2, 3},
        {"SELECT PointLeaguePlayer.PointLeagueContestID, ContestName FROM PointLeaguePlayer LEFT JOIN "
         "PointLeagueContest ON PointLeaguePlayer.PointLeagueContestID = PointLeagueContest.PointLeagueContestID",
         {"1", "1", "1", "999", "999", "999"},
         1,
         6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        Tournament t;
        sql::Session s(t.db);
        EXPECT_EQ(firstColumn(sql::run(s, c.statement)), c.rows);
        EXPECT_EQ(t.db.log.scans, c.scans);
        EXPECT_EQ(t.db.log.lookups, c.lookups);
    }
}

// Raises the number of outer rows far enough that looking up each key singly gives way to a map,
// and checks that the answer does not change with the method.
TEST(AccessModule, ManyLookupsGiveTheSameRowsAsFew) {
    Tournament t;
    // Adds 194 players. The 64 whose number divides by three get contest 2, which exists; the
    // other 130 are orphans, 65 under 4000 (even numbers) and 65 under 4001 (odd numbers).
    for (int i = 7; i <= 200; ++i) t.players->addRow({intValue(i), intValue(i % 3 == 0 ? 2 : 4000 + i % 2)});
    sql::Session s(t.db);
    auto r = sql::run(s, kOrphanPlayers);
    std::map<std::string, int> counts;
    for (const auto& id : firstColumn(r)) ++counts[id];
    EXPECT_EQ(counts, (std::map<std::string, int>{{"999", 3}, {"4000", 65}, {"4001", 65}}));
    EXPECT_LT(t.db.log.lookups, 200);  // the inner table was read into a map after a few lookups
    // A delete in between makes the next statement look rows up afresh.
    EXPECT_EQ(sql::run(s, "DELETE FROM PointLeagueContest WHERE PointLeagueContestID = 2").changes, 1);
    // With contest 2 gone its 64 players are orphans too. A map kept from the first query would
    // still hold key 2 and leave them out.
    counts.clear();
    for (const auto& id : firstColumn(sql::run(s, kOrphanPlayers))) ++counts[id];
    EXPECT_EQ(counts, (std::map<std::string, int>{{"2", 64}, {"999", 3}, {"4000", 65}, {"4001", 65}}));
}

// The map answers keys asked in any order, from an inner index in either direction or from a
// table scan, with keys between, before and after the ones it holds.
TEST(AccessModule, LookupMapFindsEveryKeyInAnyOrder) {
    // How the contests' keys can be read: by a plain table scan, or from a key index in rising or
    // falling order. The map has to come out the same from all three.
    enum class Inner { Scanned, Ascending, Descending };
    for (const Inner inner : {Inner::Scanned, Inner::Ascending, Inner::Descending})
        for (const bool outerInKeyOrder : {false, true}) {
            // Gives each of the six combinations its own number from 0 to 5; Descending with the
            // outer rows in key order is 2 * 2 + 1 = 5.
            SCOPED_TRACE(static_cast<int>(inner) * 2 + outerInKeyOrder);
            Tournament t;
            if (inner != Inner::Scanned) t.contests->keyIndexColumn(0, inner == Inner::Ascending);
            if (outerInKeyOrder) t.players->keyIndexColumn(1);
            // Adds eleven contests, so with 1, 2 and 4 the map holds fourteen keys with gaps
            // between them.
            for (int k = 10; k <= 60; k += 5) t.contests->addRow({intValue(k), intValue(1), textValue("c")});
            // Keys 0 to 70 in a scrambled order: the held ones (1, 2, 4, 10, 15, ... 60) and the rest.
            std::map<std::string, int> expected = {{"999", 3}};
            // 71 is prime, so stepping by 37 meets each key from 0 to 70 once in every 71 rows: 0,
            // 37, 3, 40 and so on. Three rounds give each key three players, and so each key
            // without a contest is expected three times.
            for (int i = 0; i < 71 * 3; ++i) {
                const int key = (i * 37) % 71;
                t.players->addRow({intValue(100 + i), intValue(key)});
                // Must match the contests added above and the three from Tournament; a key missing
                // here would be expected as an orphan although it has a contest.
                const bool held = key == 1 || key == 2 || key == 4 || (key >= 10 && key <= 60 && key % 5 == 0);
                if (!held) ++expected[std::to_string(key)];
            }
            sql::Session s(t.db);
            std::map<std::string, int> counts;
            for (const auto& id : firstColumn(sql::run(s, kOrphanPlayers))) ++counts[id];
            EXPECT_EQ(counts, expected);
            // The query returns 174 orphans: 57 missing keys three times each, and the three rows
            // of 999. One lookup for each of them would go well past this limit.
            EXPECT_LT(t.db.log.lookups, 100);  // answered by the map
        }
}

// Keys that do not come grouped from an index would hide some rows of a key from the lookups, so
// that a join would report rows without a partner that has one: the statement fails instead.
TEST(AccessModule, LookupMapRefusesAKeyFoundInTwoPlaces) {
    Tournament t;
    t.contests->keyIndexColumn(0);
    // Makes the index hand out its keys in the order of the rows instead of sorted, which breaks
    // the grouping the map depends on.
    t.contests->keysInRowOrder = true;
    // The contests' keys are now 1, 2, 4, 1 in row order, so the two rows of key 1 are apart.
    t.contests->addRow({intValue(1), intValue(7), textValue("again")});
    // The map is built only after a few lookups, so the join needs enough outer rows to get that
    // far.
    for (int i = 0; i < 40; ++i) t.players->addRow({intValue(100 + i), intValue(i)});
    sql::Session s(t.db);
    try {
        sql::run(s, kOrphanPlayers);
        // FAIL records the failure and returns from the test; it does not throw, so the catch
        // below cannot take it for the expected error.
        FAIL() << "the join ran on a map with a key in two places";
    } catch (const sql::Error& e) {
        EXPECT_NE(std::string(e.what()).find("gives one key in two places"), std::string::npos) << e.what();
    }
}

// Three deleted rows must share one begin and one commit, which is what lets a refusal undo them
// together.
TEST(AccessModule, DeleteRunsAsOneEngineStatement) {
    Tournament t;
    sql::Session s(t.db);
    auto r = sql::run(s, "DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = 1");
    EXPECT_EQ(r.changes, 3);
    EXPECT_EQ(t.db.log.begins, 1);
    EXPECT_EQ(t.db.log.commits, 1);
    EXPECT_EQ(t.db.log.rollbacks, 0);
    EXPECT_EQ(t.players->liveRows(), 3u);
    // Nothing matches: still one clean statement, nothing deleted.
    EXPECT_EQ(sql::run(s, "DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = 1").changes, 0);
    // Leaves open whether a delete that matches nothing begins an engine statement or how it ends
    // it, but one that was begun must also be ended.
    EXPECT_EQ(t.db.log.begins, t.db.log.commits + t.db.log.rollbacks);
}

// A begin belongs to a change; reading alone must not open one.
TEST(AccessModule, QueriesTouchNoEngineStatement) {
    Tournament t;
    sql::Session s(t.db);
    sql::run(s, "SELECT * FROM PointLeague");
    EXPECT_EQ(t.db.log.begins, 0);
}

TEST(AccessModule, RefusalPartWayRollsBackTheWholeStatement) {
    // Three rows match the delete, so the refusal falls on the first, the middle and the last of
    // them in turn.
    for (int refused : {1, 2, 3}) {
        SCOPED_TRACE(refused);
        Tournament t;
        t.db.refuseDeleteNumber = refused;
        sql::Session s(t.db);
        try {
            sql::run(s, "DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = 1");
            FAIL() << "the refusal was not reported";
        } catch (const sql::Error& e) {
            // The error must carry the table's name in front of the engine's own reason.
            EXPECT_NE(std::string(e.what()).find("PointLeaguePlayer: The record cannot be deleted"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(t.db.log.commits, 0);
        EXPECT_EQ(t.db.log.rollbacks, 1);
        // When the third delete is refused two rows have already gone, and the rollback has to
        // bring them back to make six again.
        EXPECT_EQ(t.players->liveRows(), 6u);
        // The session stays usable for the next statement.
        t.db.refuseDeleteNumber = 0;
        // Setting the number back to 0 switched the refusal off. This deletes the other three
        // players, and the single commit counted below is its own.
        EXPECT_EQ(sql::run(s, "DELETE FROM PointLeaguePlayer WHERE PointLeagueContestID = 999").changes, 3);
        EXPECT_EQ(t.db.log.commits, 1);
    }
}

// Covers new rows, changed rows and rows copied from the table itself; each must fail with a
// message that names the table.
TEST(AccessModule, OnlyDeletesChangeRows) {
    const char* statements[] = {
        "INSERT INTO PointLeague VALUES (9, 'x')",
        "UPDATE PointLeague SET PointLeague = 'x' WHERE PointLeagueID = 1",
        "INSERT INTO PointLeague SELECT * FROM PointLeague",
    };
    for (const char* statement : statements) {
        SCOPED_TRACE(statement);
        Tournament t;
        sql::Session s(t.db);
        try {
            sql::run(s, statement);
            FAIL() << "not refused";
        } catch (const sql::Error& e) {
            EXPECT_NE(std::string(e.what()).find("PointLeague: read-only except deletes"), std::string::npos)
                << e.what();
        }
        // Only commits are checked, so an engine statement may have been begun before the refusal
        // as long as nothing of it stays.
        EXPECT_EQ(t.db.log.commits, 0);
        EXPECT_EQ(t.leagues->liveRows(), 2u);
        // The row count would show an insert but not an update, so the first league's name is
        // checked as well.
        EXPECT_EQ(t.leagues->slots()[0]->at(1).s, "Vinter");
    }
}

TEST(AccessModule, RefusesWhatWouldChangeSchemaSettingsOrTransactions) {
    // Besides schema, settings and transactions, the list holds texts with more than one
    // statement, refused even when both only read, and texts with no statement in them at all.
    const char* statements[] = {
        "DROP TABLE PointLeague",
        "CREATE TABLE t(x)",
        "CREATE TEMP TABLE t(x)",
        "ALTER TABLE PointLeague RENAME TO x",
        "PRAGMA writable_schema = 1",
        "BEGIN",
        "ATTACH DATABASE '/tmp/x.db' AS x",
        "SELECT 1; DROP TABLE PointLeague",
        "SELECT 1; SELECT 2",
        "",
        "   ",
        "-- only a comment",
    };
    for (const char* statement : statements) {
        SCOPED_TRACE(statement);
        Tournament t;
        sql::Session s(t.db);
        EXPECT_THROW(sql::run(s, statement), sql::Error);
        // Run in the same session, this shows that the refusal left both the connection and the
        // table usable.
        EXPECT_EQ(sql::run(s, "SELECT count(*) FROM PointLeague").rows.at(0).at(0).i, 2);
        EXPECT_EQ(t.db.log.begins, 0);
    }
    Tournament t;
    sql::Session s(t.db);
    // A closing semicolon or a comment after the statement is not a second statement, so the rule
    // of one statement must let both pass.
    EXPECT_NO_THROW(sql::run(s, "SELECT 1;"));
    EXPECT_NO_THROW(sql::run(s, "SELECT 1; -- trailing comment\n"));
}

TEST(AccessModule, ErrorsNameTheMissingTableOrColumn) {
    Tournament t;
    sql::Session s(t.db);
    struct Case {
        const char* statement;
        const char* message;
    };
    // The quoted case matters because SQLite by default takes a double-quoted name that matches no
    // column as a string, and the query would then return the text ContestURL for each row instead
    // of failing.
    const Case cases[] = {
        {"SELECT ContestURL FROM PointLeagueContest", "no such column: ContestURL"},
        {"SELECT \"ContestURL\" FROM PointLeagueContest", "no such column: ContestURL"},
        {"SELECT * FROM Nowhere", "no such table: Nowhere"},
        {"DELETE FROM Nowhere WHERE x = 1", "no such table: Nowhere"},
        {"SELEKT 1", "syntax error"},
    };
    for (const auto& c : cases) {
        try {
            sql::run(s, c.statement);
            // ADD_FAILURE, unlike FAIL, goes on to the remaining cases.
            ADD_FAILURE() << c.statement;
        } catch (const sql::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(AccessModule, AnUnreadableTableHidesNoOtherAndSaysWhy) {
    Tournament t;
    // Set before the session is opened, so that the session meets the two tables as unreadable
    // from the start. SQLite reserves names that begin with sqlite_, which makes the second one
    // unfit for a table in any case.
    t.db.unreadable = {"Broken", "sqlite_master2"};
    sql::Session s(t.db);
    EXPECT_EQ(sql::run(s, "SELECT count(*) FROM PointLeaguePlayer").rows.at(0).at(0).i, 6);
    try {
        sql::run(s, "SELECT * FROM Broken");
        FAIL();
    } catch (const sql::Error& e) {
        // The message has to hold both SQLite's complaint and the reason the table could not be
        // read; the first alone would suggest that the file has no such table.
        std::string m = e.what();
        EXPECT_NE(m.find("no such table: Broken"), std::string::npos) << m;
        EXPECT_NE(m.find("points past the end"), std::string::npos) << m;
    }
}

TEST(AccessModule, ReadOnlySessionRefusesDeletesSayingWhy) {
    Tournament t;
    // The second argument makes the session read-only, and its text is the reason given when a
    // delete is refused.
    sql::Session s(t.db, "the file cannot be written");
    try {
        sql::run(s, "DELETE FROM PointLeague WHERE PointLeagueID = 1");
        FAIL();
    } catch (const sql::Error& e) {
        std::string m = e.what();
        EXPECT_NE(m.find("read-only"), std::string::npos) << m;
        EXPECT_NE(m.find("the file cannot be written"), std::string::npos) << m;
    }
    // The refusal comes before any engine statement is begun, so there is nothing to roll back.
    EXPECT_EQ(t.db.log.begins, 0);
    EXPECT_EQ(t.leagues->liveRows(), 2u);
    EXPECT_EQ(sql::run(s, "SELECT * FROM PointLeague").rows.size(), 2u);
}

TEST(AccessModule, ResultIsCompleteWhenReturned) {
    Tournament t;
    sql::Session s(t.db);
    // The rows are counted only after the delete below has emptied the table, so the result must
    // hold its own rows and not read them from the table when asked.
    auto before = sql::run(s, "SELECT * FROM PointLeaguePlayer");
    sql::run(s, "DELETE FROM PointLeaguePlayer");
    EXPECT_EQ(before.rows.size(), 6u);
    EXPECT_EQ(sql::run(s, "SELECT * FROM PointLeaguePlayer").rows.size(), 0u);
}

// A table whose integer columns hold NULLs, negatives, duplicates and the ends of their ranges; with
// key indexes (K ascending, B descending) or without any.
struct KeyedTable {
    FakeDatabase db;
    FakeTable* t;
    explicit KeyedTable(bool keyIndexes) {
        t = &db.addTable("T", {column("Id", ColumnType::Long), column("K", ColumnType::Long),
                               column("Name", ColumnType::Text), column("B", ColumnType::BigInt)});
        // Id is indexed in both variants, so the two differ only in their key indexes and a
        // difference in results can come only from those.
        t->indexColumn(0);
        if (keyIndexes) {
            t->keyIndexColumn(1, true);
            t->keyIndexColumn(3, false);
        }
        // K holds 5 three times, -1 twice and NULL twice. The lowest 32-bit value is written as a
        // subtraction because 2147483648 does not fit in an int.
        const std::optional<std::int64_t> ks[] = {5, std::nullopt, -1, 0, 2147483647, 5, -2147483647 - 1, std::nullopt,
                                                  3, -1,           5,  12};
        const std::optional<std::int64_t> bs[] = {std::nullopt, INT64_MIN, 7, -7, INT64_MAX, 7, 0,
                                                  std::nullopt, 1,         2, 3,  -1};
        // Names run from n12 down to n1 as the ids go up, so rows in Id order are not in Name
        // order.
        for (int i = 0; i < 12; ++i)
            t->addRow({intValue(i + 1), ks[i] ? intValue(*ks[i]) : nullValue(), textValue("n" + std::to_string(12 - i)),
                       bs[i] ? intValue(*bs[i], ColumnType::BigInt) : nullValue(ColumnType::BigInt)});
    }
};

// Asks for the plan without running the statement. SQLite names a temporary B-tree in the plan's
// last column when it sorts for itself, but it does so for GROUP BY and DISTINCT as well as for
// ORDER BY.
bool sortsInSQLite(sql::Session& s, const std::string& statement) {
    for (const auto& row : sql::run(s, "EXPLAIN QUERY PLAN " + statement).rows)
        if (row.back().s.find("TEMP B-TREE") != std::string::npos) return true;
    return false;
}

// A statement that reads one integer column walks that column's index and must see exactly the rows
// a scan sees, NULL keys included, in SQL's order: the same results as on a table without the index.
TEST(AccessModule, KeyScansGiveWhatATableScanGives) {
    // Keys means that the log must show at least one key scan, Other that it must show none.
    enum class Walk { Keys, Other };
    // Any is for statements where the plan may go either way, and for those that are not answered
    // from the key index.
    enum class Sorter { Yes, No, Any };
    struct Case {
        const char* statement;
        Walk walk;
        Sorter sorter;
        bool ordered;  // the result's order is fixed by the statement
    };
    // SQLite sorts NULL lowest, so K's ascending index already gives ORDER BY K, and the other
    // direction or a moved NULL needs a sort; for the descending index on B it is the reverse. The
    // self-join keeps the seven rows whose K is no Id: both NULLs, both -1s, 0 and the two ends of
    // the range.
    const Case cases[] = {
        {"SELECT K FROM T ORDER BY K", Walk::Keys, Sorter::No, true},
        {"SELECT K FROM T ORDER BY K ASC", Walk::Keys, Sorter::No, true},
        {"SELECT K FROM T ORDER BY K DESC", Walk::Keys, Sorter::Yes, true},
        {"SELECT K FROM T ORDER BY K NULLS LAST", Walk::Keys, Sorter::Yes, true},
        {"SELECT K FROM T ORDER BY K DESC NULLS FIRST", Walk::Keys, Sorter::Yes, true},
        {"SELECT K FROM T ORDER BY K, K DESC", Walk::Keys, Sorter::Any, true},
        {"SELECT K FROM T", Walk::Keys, Sorter::No, false},
        {"SELECT K FROM T WHERE K < 0 ORDER BY K", Walk::Keys, Sorter::No, true},
        {"SELECT K FROM T WHERE K IS NULL", Walk::Keys, Sorter::No, false},
        {"SELECT K FROM T WHERE K IS NOT NULL ORDER BY K", Walk::Keys, Sorter::No, true},
        {"SELECT K + 1 FROM T ORDER BY K", Walk::Keys, Sorter::No, true},
        {"SELECT count(*), count(K), sum(K), min(K), max(K) FROM T", Walk::Keys, Sorter::No, true},
        {"SELECT K, count(*) FROM T GROUP BY K ORDER BY K", Walk::Keys, Sorter::Any, true},
        {"SELECT DISTINCT K FROM T ORDER BY K", Walk::Keys, Sorter::Any, true},
        {"SELECT B FROM T ORDER BY B DESC", Walk::Keys, Sorter::No, true},
        {"SELECT B FROM T ORDER BY B", Walk::Keys, Sorter::Yes, true},
        {"SELECT B FROM T WHERE B > -8 ORDER BY B DESC", Walk::Keys, Sorter::No, true},
        {"SELECT a.K FROM T a LEFT JOIN T b ON b.Id = a.K WHERE b.Id IS NULL ORDER BY a.K", Walk::Keys, Sorter::No,
         true},
        {"SELECT a.K FROM T a LEFT JOIN T b ON b.Id = a.K WHERE b.Id IS NULL ORDER BY a.K DESC", Walk::Keys,
         Sorter::Yes, true},
        // Other columns, or none at all: not from the index.
        {"SELECT K, Name FROM T ORDER BY K, Name", Walk::Other, Sorter::Any, true},
        {"SELECT Name FROM T ORDER BY K, Name", Walk::Other, Sorter::Any, true},
        {"SELECT count(*) FROM T", Walk::Other, Sorter::Any, true},
        {"SELECT K FROM T WHERE K = 5", Walk::Other, Sorter::Any, true},
        {"SELECT Id FROM T ORDER BY Id", Walk::Other, Sorter::Any, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.statement);
        KeyedTable keyed(true), plain(false);
        sql::Session ks(keyed.db), ps(plain.db);
        auto got = cellsOf(sql::run(ks, c.statement));
        auto want = cellsOf(sql::run(ps, c.statement));
        // Without a fixed order the index and the table scan may return rows in different
        // sequence, so both sides are sorted and compared by content only.
        if (!c.ordered) {
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
        }
        EXPECT_EQ(got, want);
        // Read from a database made for this case alone, so the count belongs to this statement.
        EXPECT_EQ(keyed.db.log.keyScans > 0, c.walk == Walk::Keys);
        if (c.sorter != Sorter::Any) {
            EXPECT_EQ(sortsInSQLite(ks, c.statement), c.sorter == Sorter::Yes);
        }
    }
    // The statement's own order: NULL first, negatives before zero, the ends of the range in place.
    KeyedTable keyed(true);
    sql::Session s(keyed.db);
    // Compared with literal values, since the comparison above would also pass if both tables gave
    // the same wrong order.
    EXPECT_EQ(cellsOf(sql::run(s, "SELECT K FROM T ORDER BY K")),
              (std::vector<std::string>{"NULL|", "NULL|", "-2147483648|", "-1|", "-1|", "0|", "3|", "5|", "5|", "5|",
                                        "12|", "2147483647|"}));
}

// Rows found by a key scan are deleted by the row ids it gives, and no other rows go with them.
TEST(AccessModule, DeletesThroughAKeyScanTakeExactlyTheirRows) {
    // The conditions match two rows (2 and 8), three rows (3, 7 and 10) and three rows (3, 5 and
    // 6) by Id. The last one goes through the descending index on B.
    for (const char* statement :
         {"DELETE FROM T WHERE K IS NULL", "DELETE FROM T WHERE K < 0", "DELETE FROM T WHERE B >= 7"}) {
        SCOPED_TRACE(statement);
        KeyedTable keyed(true), plain(false);
        sql::Session ks(keyed.db), ps(plain.db);
        const int changes = sql::run(ks, statement).changes;
        EXPECT_EQ(changes, sql::run(ps, statement).changes);
        // Without this, two deletes that both matched nothing would count as agreement.
        EXPECT_GT(changes, 0);
        EXPECT_GT(keyed.db.log.keyScans, 0);
        const char* all = "SELECT Id, K, Name, B FROM T ORDER BY Id";
        // Compares whole rows in Id order, so a delete that took the right number of rows but the
        // wrong ones would show.
        EXPECT_EQ(cellsOf(sql::run(ks, all)), cellsOf(sql::run(ps, all)));
        // On the keyed table this walks K's index again, so it also shows that the deleted rows no
        // longer turn up there.
        EXPECT_EQ(cellsOf(sql::run(ks, "SELECT K FROM T ORDER BY K")),
                  cellsOf(sql::run(ps, "SELECT K FROM T ORDER BY K")));
    }
}

}  // namespace
}  // namespace vz::testing
