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

}  // namespace
}  // namespace vz::testing
