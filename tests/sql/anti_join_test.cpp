// Anti-joins: which texts are taken for one, and that passing over rows with a partner never changes
// a result. Each recognised statement is compared with the same statement made unrecognisable by a
// condition that is always true ("AND 1"), which SQLite alone runs.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_database.h"
#include "result_cells.h"
#include "sql/anti_join.h"
#include "sql/error.h"
#include "sql/statement_runner.h"
#include "sql/stepped_statement.h"

namespace vz::testing {
namespace {

using engine::ColumnType;

enum class Indexes { KeyAscending, KeyDescending, LookupOnly, None };

// A: rows with keys K (NULLs, duplicates, keys with and without a partner); P: the partners, by Id.
struct Pair {
    FakeDatabase db;
    FakeTable* a;
    FakeTable* p;
    explicit Pair(Indexes indexes) {
        a = &db.addTable("A", {column("Id", ColumnType::Long), column("K", ColumnType::Long),
                               column("Name", ColumnType::Text), column("B", ColumnType::BigInt)});
        p = &db.addTable("P", {column("Id", ColumnType::Long), column("Ref", ColumnType::Integer),
                               column("Note", ColumnType::Text)});
        if (indexes == Indexes::KeyAscending || indexes == Indexes::KeyDescending) {
            const bool up = indexes == Indexes::KeyAscending;
            a->keyIndexColumn(1, up);
            p->keyIndexColumn(0, !up);
        } else if (indexes == Indexes::LookupOnly) {
            a->indexColumn(1);
            p->indexColumn(0);
        }
        const std::optional<std::int64_t> ks[] = {5, std::nullopt, 999, 3,    5, 1000, 7, std::nullopt, 999, 3, -4,
                                                  5, 12,           7,   1000, 1, 3,    3};
        for (std::size_t i = 0; i < std::size(ks); ++i)
            a->addRow({intValue(static_cast<std::int64_t>(i + 1)), ks[i] ? intValue(*ks[i]) : nullValue(),
                       textValue(std::string("n").append(std::to_string(i % 4))),
                       intValue(static_cast<std::int64_t>(i % 3), ColumnType::BigInt)});
        for (std::int64_t id : {1, 3, 5, 7, 12, 40})
            p->addRow({intValue(id), id == 40 ? nullValue(ColumnType::Integer) : intValue(id * 2, ColumnType::Integer),
                       textValue(std::string("p").append(std::to_string(id)))});
    }
};

std::string unrecognisable(std::string statement) {
    const auto order = statement.find(" ORDER BY");
    statement.insert(order == std::string::npos ? statement.size() : order, " AND 1");
    return statement;
}

TEST(AntiJoin, RecognisesTheShapeAndNothingElse) {
    struct Case {
        const char* text;
        bool recognised;
        std::size_t outerColumn = 1, innerColumn = 0;  // of A and P when recognised
    };
    const Case cases[] = {
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL ORDER BY A.K", true},
        {"SELECT  A.* FROM  A LEFT JOIN  P ON  A.[K] = P.[Id] WHERE  (((P.Id) Is Null)) ORDER BY  A.K", true},
        {"select a.k from a left outer join p on (p.ID == (A.k)) where p.id isnull;;", true},
        {"SELECT \"A\".K, `A`.Name, Id FROM [A] /* c */ LEFT JOIN P -- c\n ON A.K = P.Id WHERE P.Id IS NULL", true},
        {"SELECT * FROM A LEFT JOIN P ON A.Id = P.Ref WHERE P.Ref IS NULL ORDER BY A.Id DESC, Name ASC", true, 0, 1},
        // Aliases: a table with one goes by it alone, as SQLite resolves names.
        {"SELECT x.K FROM A x LEFT JOIN P ON x.K = P.Id WHERE P.Id IS NULL", true},
        {"SELECT x.K FROM A AS x LEFT JOIN P AS y ON y.Id = x.K WHERE y.Id IS NULL ORDER BY x.K", true},
        {"SELECT [x].K, y.* FROM A AS \"x\" LEFT OUTER JOIN P [Y] ON (X.K = y.Id) WHERE ((Y.Id IS NULL))", true},
        {"SELECT P.K FROM A AS P LEFT JOIN P AS A ON P.K = A.Id WHERE A.Id IS NULL", true},
        {"SELECT * FROM A AS p LEFT JOIN P AS a ON a.Ref = p.Id WHERE a.Ref IS NULL", true, 0, 1},
        {"SELECT A.K FROM A x LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL", false},
        {"SELECT x.K FROM A x LEFT JOIN P y ON x.K = P.Id WHERE y.Id IS NULL", false},
        {"SELECT x.K FROM A x LEFT JOIN P y ON x.K = y.Id WHERE P.Id IS NULL", false},
        {"SELECT x.K FROM A x LEFT JOIN P X ON x.K = x.Id WHERE x.Id IS NULL", false},
        {"SELECT A.K FROM A LEFT JOIN P A ON A.K = A.Id WHERE A.Id IS NULL", false},
        {"SELECT P.K FROM A P LEFT JOIN P ON P.K = P.Id WHERE P.Id IS NULL", false},
        {"SELECT x.K FROM A x LEFT JOIN A y ON x.K = y.Id WHERE y.Id IS NULL", false},
        {"SELECT x.K FROM A AS x y LEFT JOIN P ON x.K = P.Id WHERE P.Id IS NULL", false},
        {"SELECT x.K FROM A AS LEFT JOIN P ON x.K = P.Id WHERE P.Id IS NULL", false},
        {"SELECT key.K FROM A AS key LEFT JOIN P ON key.K = P.Id WHERE P.Id IS NULL", false},
        {"SELECT x.K FROM A AS 'x' LEFT JOIN P ON x.K = P.Id WHERE P.Id IS NULL", false},
        {"SELECT x.K FROM A x INDEXED BY i LEFT JOIN P ON x.K = P.Id WHERE P.Id IS NULL", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NOT NULL", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id NOTNULL", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Ref IS NULL", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Note IS NULL", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE A.K IS NULL", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id AND 1 WHERE P.Id IS NULL", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL OR A.K = 5", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K IS P.Id WHERE P.Id IS NULL", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K < P.Id WHERE P.Id IS NULL", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = A.Id WHERE P.Id IS NULL", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.Name = P.Note WHERE P.Note IS NULL", false},
        {"SELECT A.K FROM A JOIN P ON A.K = P.Id WHERE P.Id IS NULL", false},
        {"SELECT A.K FROM A CROSS JOIN P ON A.K = P.Id WHERE P.Id IS NULL", false},
        {"SELECT A.K FROM A LEFT JOIN A ON A.K = A.Id WHERE A.Id IS NULL", false},
        {"SELECT A.K FROM main.A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL", false},
        {"SELECT A.K FROM A LEFT JOIN Q ON A.K = Q.Id WHERE Q.Id IS NULL", false},
        {"SELECT DISTINCT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL", false},
        {"SELECT A.K + 1 FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL", false},
        {"SELECT count(*) FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL ORDER BY A.K NULLS LAST", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL LIMIT 3", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL GROUP BY A.K", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL; SELECT 1", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL /* open", false},
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL UNION SELECT 1", false},
        // "Key" is a keyword SQLite takes for a name only where nothing else fits.
        {"SELECT A.K FROM A LEFT JOIN P ON A.K = P.Key WHERE P.Key IS NULL", false},
        {"DELETE FROM A WHERE K IS NULL", false},
    };
    Pair pair(Indexes::KeyAscending);
    const std::vector<std::string> names = pair.db.tableNames();
    const sql::TableAt at = [&](std::size_t i) -> const engine::Table* { return pair.db.table(names[i]); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto got = sql::recognizeAntiJoin(c.text, names, at);
        ASSERT_EQ(got.has_value(), c.recognised);
        if (!got) continue;
        EXPECT_EQ(got->outerTable, 0u);
        EXPECT_EQ(got->innerTable, 1u);
        EXPECT_EQ(got->outerColumn, c.outerColumn);
        EXPECT_EQ(got->innerColumn, c.innerColumn);
    }
}

// Statements with aliases run as SQLite runs them: the same result as SQLite alone, whether taken for
// the anti-join or not (names SQLite cannot resolve fail as they do without it).
TEST(AntiJoin, AliasedStatementsGiveWhatSqliteAloneGives) {
    struct Case {
        const char* text;
        bool recognised;
    };
    const Case cases[] = {
        {"SELECT x.K, x.Name FROM A x LEFT JOIN P ON x.K = P.Id WHERE P.Id IS NULL ORDER BY x.K", true},
        {"SELECT y.*, x.* FROM A AS x LEFT JOIN P AS y ON y.Id = x.K WHERE y.Id IS NULL", true},
        {"SELECT P.K, A.Note FROM A AS P LEFT JOIN P AS A ON P.K = A.Id WHERE A.Id IS NULL ORDER BY P.K DESC", true},
        // P goes by A: A.K is A's column (P has none), so SQLite resolves it; this does not try.
        {"SELECT A.K FROM A LEFT JOIN P A ON A.K = A.Ref WHERE A.Ref IS NULL ORDER BY A.K", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Pair pair(Indexes::KeyAscending);
        sql::Session s(pair.db);
        EXPECT_EQ(s.antiJoinOf(c.text).has_value(), c.recognised);
        const auto got = cellsOf(sql::run(s, c.text));
        EXPECT_EQ(got, cellsOf(sql::run(s, unrecognisable(c.text))));
        EXPECT_FALSE(got.empty());
    }
    Pair pair(Indexes::KeyAscending);
    sql::Session s(pair.db);
    for (const char* wrong : {"SELECT A.K FROM A x LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL",
                              "SELECT x.K FROM A x LEFT JOIN P X ON x.K = x.Id WHERE x.Id IS NULL"}) {
        SCOPED_TRACE(wrong);
        EXPECT_FALSE(s.antiJoinOf(wrong));
        EXPECT_THROW(sql::run(s, wrong), sql::Error);
    }
}

// Every kind of walk of the outer table (its key index either way, a lookup index only, a scan), with
// NULL keys, duplicates and keys with and without partners, and inner tables walked by key or row.
TEST(AntiJoin, PassingOverPartneredRowsChangesNoResult) {
    const char* statements[] = {
        "SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL ORDER BY A.K",
        "SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL ORDER BY A.K DESC",
        "SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL",
        "SELECT A.* FROM A LEFT JOIN P ON P.Id = A.K WHERE P.Id IS NULL ORDER BY A.K",
        "SELECT A.Name, P.Note, A.Id FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL ORDER BY A.Name",
        "SELECT * FROM A LEFT JOIN P ON A.B = P.Id WHERE P.Id IS NULL ORDER BY B DESC",
        "SELECT A.Id FROM A LEFT JOIN P ON A.Id = P.Ref WHERE P.Ref IS NULL ORDER BY A.Id",
        "SELECT P.Id FROM P LEFT JOIN A ON P.Id = A.K WHERE A.K IS NULL ORDER BY P.Id",
    };
    for (Indexes indexes : {Indexes::KeyAscending, Indexes::KeyDescending, Indexes::LookupOnly, Indexes::None}) {
        for (const char* statement : statements) {
            SCOPED_TRACE(std::string(statement) + " / indexes " + std::to_string(static_cast<int>(indexes)));
            Pair pair(indexes);
            sql::Session s(pair.db);
            ASSERT_TRUE(s.antiJoinOf(statement));
            ASSERT_FALSE(s.antiJoinOf(unrecognisable(statement)));
            const auto got = cellsOf(sql::run(s, statement));
            EXPECT_EQ(got, cellsOf(sql::run(s, unrecognisable(statement))));
            EXPECT_FALSE(got.empty());
        }
    }
}

// SQLite sees only the rows without a partner: the inner table is asked about those alone.
TEST(AntiJoin, InnerTableIsAskedOnlyAboutRowsWithoutAPartner) {
    const char* statement = "SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL ORDER BY A.K";
    Pair pair(Indexes::LookupOnly);
    sql::Session s(pair.db);
    EXPECT_EQ(cellsOf(sql::run(s, statement)),
              (std::vector<std::string>{"NULL|", "NULL|", "-4|", "999|", "999|", "1000|", "1000|"}));
    EXPECT_EQ(pair.db.log.lookups, 5);  // -4, 999 twice, 1000 twice; NULL keys are never looked up
    pair.db.log = {};
    sql::run(s, unrecognisable(statement));
    EXPECT_GT(pair.db.log.lookups, 10);
}

// Rows deleted while the query is stepped: from then on every row is handed to SQLite again, so rows
// whose partner went appear as they do without the anti-join.
TEST(AntiJoin, DeletesWhileSteppingEndThePassingOver) {
    for (Indexes indexes : {Indexes::KeyAscending, Indexes::None}) {
        SCOPED_TRACE(static_cast<int>(indexes));
        auto stepped = [&](const std::string& statement) {
            Pair pair(indexes);
            sql::Session s(pair.db);
            sql::SteppedStatement query(s, statement);
            std::vector<std::string> rows;
            while (query.step()) {
                rows.push_back(query.text(0));
                if (rows.size() == 2) sql::run(s, "DELETE FROM P WHERE Id IN (7, 12)");
            }
            return rows;
        };
        // Without ORDER BY, so no sorter takes every row before the first step returns.
        const std::string statement = "SELECT A.K FROM A LEFT JOIN P ON A.K = P.Id WHERE P.Id IS NULL";
        const auto got = stepped(statement);
        EXPECT_EQ(got, stepped(unrecognisable(statement)));
        EXPECT_NE(std::find(got.begin(), got.end(), "12"), got.end());
    }
}

// T: names in several spellings that Access deems equal (case, accents' case, ß and ss, spaces at the
// end), NULLs and duplicates; U: the partners. Columns by kind of key: Name and Code text of the
// General order with an index on each alone (in the direction asked for), Note a Memo of that order
// with one, Plain text of that order without one, Old and Old97 text of General 97 with one, Lang
// text of another language's order with one, N and Num whole numbers.
struct TextPair {
    FakeDatabase db;
    FakeTable* t;
    FakeTable* u;
    explicit TextPair(bool ascending = true) {
        const engine::TextSortOrder general{engine::TextCollation::General};
        const engine::TextSortOrder general97{engine::TextCollation::General97};
        t = &db.addTable(
            "T", {column("Id", ColumnType::Long), column("Name", ColumnType::Text), column("Plain", ColumnType::Text),
                  column("Old", ColumnType::Text), column("Lang", ColumnType::Text), column("N", ColumnType::Long)});
        u = &db.addTable("U", {column("Id", ColumnType::Long), column("Code", ColumnType::Text),
                               column("Note", ColumnType::Memo), column("Plain", ColumnType::Text),
                               column("Old97", ColumnType::Text), column("Num", ColumnType::Long)});
        // Lang has none of the orders whose keys the engine makes.
        for (std::size_t c : {1, 2, 3}) t->textOrder(c, c == 3 ? general97 : general);
        for (std::size_t c : {1, 2, 3, 4}) u->textOrder(c, c == 4 ? general97 : general);
        t->textKeyIndexColumn(1, ascending);
        t->textKeyIndexColumn(3, ascending);
        t->textKeyIndexColumn(4, ascending);
        u->textKeyIndexColumn(1, !ascending);
        u->textKeyIndexColumn(2, ascending);
        u->textKeyIndexColumn(4, !ascending);
        t->keyIndexColumn(5);
        const std::optional<std::string> names[] = {"Åse",   "åse",     std::nullopt, "ASE",  "Straße", "STRASSE",
                                                    "co-op", "coop",    "ab ",        "ab",   "",       "zed",
                                                    "Ase",   "strasse", std::nullopt, "Coop", "ÅSE",    "x"};
        for (std::size_t i = 0; i < std::size(names); ++i) {
            const Value name = names[i] ? textValue(*names[i]) : nullValue(ColumnType::Text);
            t->addRow({intValue(static_cast<std::int64_t>(i + 1)), name, name, name, name,
                       intValue(static_cast<std::int64_t>(i % 5))});
        }
        const std::optional<std::string> codes[] = {"åse", "strasse", "COOP", std::nullopt, "ab", "Zed", "y"};
        for (std::size_t i = 0; i < std::size(codes); ++i) {
            const Value code = codes[i] ? textValue(*codes[i]) : nullValue(ColumnType::Text);
            Value note = code;
            note.type = ColumnType::Memo;
            u->addRow({intValue(static_cast<std::int64_t>(i + 1)), code, note, code, code,
                       intValue(static_cast<std::int64_t>(i))});
        }
    }
};

// Text is matched by key only where both columns have their keys made in one sort order and an
// index on each that a key walk can use; otherwise the statement runs as SQLite alone runs it.
TEST(AntiJoin, TextIsMatchedByKeyOnlyInOneKnownSortOrderWithIndexes) {
    using Keys = sql::AntiJoin::Keys;
    struct Case {
        const char* on;
        std::optional<Keys> keys;  // nullopt: not recognised
    };
    const Case cases[] = {
        {"T.Name = U.Code", Keys::Text},    {"U.Code = T.Name", Keys::Text},
        {"T.Name = U.Note", Keys::Text},     // Text and Memo of one order
        {"T.Old = U.Old97", Keys::Text},     // General 97 on both sides
        {"T.Name = U.Old97", std::nullopt},  // two sort orders
        {"T.Old = U.Code", std::nullopt},    // two sort orders
        {"T.Plain = U.Code", std::nullopt},  // no index on the outer column
        {"T.Name = U.Plain", std::nullopt},  // no index on the inner column
        {"T.Lang = U.Code", std::nullopt},   // keys the engine does not make
        {"T.Name = U.Num", std::nullopt},    // text and a whole number
        {"T.N = U.Code", std::nullopt},      // a whole number and text
        {"T.N = U.Num", Keys::WholeNumber},
    };
    TextPair pair;
    const std::vector<std::string> names = pair.db.tableNames();
    const sql::TableAt at = [&](std::size_t i) -> const engine::Table* { return pair.db.table(names[i]); };
    for (const Case& c : cases) {
        std::string inner = c.on;
        inner = inner.substr(inner.find("U."));
        inner = inner.substr(0, inner.find(' '));
        const std::string text =
            std::string("SELECT T.* FROM T LEFT JOIN U ON ") + c.on + " WHERE " + inner + " IS NULL";
        SCOPED_TRACE(text);
        const auto got = sql::recognizeAntiJoin(text, names, at);
        ASSERT_EQ(got.has_value(), c.keys.has_value());
        if (got) {
            EXPECT_EQ(got->keys, *c.keys);
        }
        sql::Session s(pair.db);
        EXPECT_EQ(cellsOf(sql::run(s, text)), cellsOf(sql::run(s, unrecognisable(text))));
    }
}

// Passing over rows whose text has a partner under Access's comparison ('Åse' and 'åse', 'Straße' and
// 'STRASSE', 'ab ' and 'ab') changes no result, with the indexes in either direction, and SQLite sees
// only the rows without one: the inner table is read once for each of them.
TEST(AntiJoin, PassingOverRowsWithTextPartnersChangesNoResult) {
    const char* statements[] = {
        "SELECT T.Id, T.Name FROM T LEFT JOIN U ON T.Name = U.Code WHERE U.Code IS NULL",
        "SELECT T.* FROM T LEFT JOIN U ON U.Code = T.Name WHERE U.Code IS NULL ORDER BY T.Name, T.Id",
        "SELECT t.Name, u.* FROM T AS t LEFT JOIN U AS u ON t.Name = u.Code WHERE u.Code IS NULL ORDER BY t.Name DESC",
        "SELECT * FROM T LEFT JOIN U ON T.Name = U.Note WHERE U.Note IS NULL ORDER BY T.Id DESC",
        "SELECT a.Old FROM T a LEFT JOIN U b ON a.Old = b.Old97 WHERE b.Old97 IS NULL ORDER BY a.Old",
        "SELECT U.Code FROM U LEFT JOIN T ON U.Code = T.Name WHERE T.Name IS NULL",
    };
    for (bool ascending : {true, false}) {
        for (const char* statement : statements) {
            SCOPED_TRACE(std::string(statement) + (ascending ? " / ascending" : " / descending"));
            TextPair pair(ascending);
            sql::Session s(pair.db);
            ASSERT_TRUE(s.antiJoinOf(statement));
            const sql::Result alone = sql::run(s, unrecognisable(statement));
            const DriveLog before = pair.db.log;
            const sql::Result walked = sql::run(s, statement);
            const DriveLog walk = pair.db.log;
            EXPECT_EQ(cellsOf(walked), cellsOf(alone));
            EXPECT_EQ(walked.columnNames, alone.columnNames);
            EXPECT_FALSE(walked.rows.empty());
            // Both indexes walked once; then the outer table's pass, and the inner table's for each
            // row without a partner, each such row one line of the result.
            EXPECT_EQ(walk.textKeyScans - before.textKeyScans, 2);
            EXPECT_EQ(walk.scans - before.scans, 1 + static_cast<int>(walked.rows.size()));
            EXPECT_EQ(before.textKeyScans, 0);
        }
    }
    // The orphans under Access's comparison: none of the spellings of 'åse', 'strasse', 'coop', 'ab'
    // or 'zed', but the ring and the hyphen count.
    TextPair pair;
    sql::Session s(pair.db);
    EXPECT_EQ(cellsOf(sql::run(s, "SELECT T.Name FROM T LEFT JOIN U ON T.Name = U.Code WHERE U.Code IS NULL")),
              (std::vector<std::string>{"NULL|", "ASE|", "co-op|", "|", "Ase|", "NULL|", "x|"}));
}

// Rows of the inner table deleted while a text query is stepped: from then on every row is handed to
// SQLite again.
TEST(AntiJoin, DeletesWhileSteppingEndThePassingOverOfText) {
    auto stepped = [](const std::string& statement) {
        TextPair pair;
        sql::Session s(pair.db);
        sql::SteppedStatement query(s, statement);
        std::vector<std::string> rows;
        while (query.step()) {
            rows.push_back(query.text(0));
            if (rows.size() == 1) sql::run(s, "DELETE FROM U WHERE Id IN (1, 3)");
        }
        return rows;
    };
    const std::string statement = "SELECT T.Name FROM T LEFT JOIN U ON T.Name = U.Code WHERE U.Code IS NULL";
    const auto got = stepped(statement);
    EXPECT_EQ(got, stepped(unrecognisable(statement)));
    // 'ÅSE' and 'Coop' come after the delete, which took their partners.
    EXPECT_NE(std::find(got.begin(), got.end(), "ÅSE"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "Coop"), got.end());
}

}  // namespace
}  // namespace vz::testing
