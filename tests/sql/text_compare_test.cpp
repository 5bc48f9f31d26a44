// Text in SQL compares as Access compares it: by the index keys of the column's sort order, so
// equality, order, IN and joins agree with Access, and with the engine's relationships.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sql/session.h"
#include "sql/statement_runner.h"

namespace vz::testing {
namespace {

namespace fs = std::filesystem;

std::string textOf(const sql::Cell& c) { return c.kind == sql::Cell::Kind::Integer ? std::to_string(c.i) : c.s; }

// Cell [0][0] of a one-row result, as text.
std::string single(sql::Session& session, const std::string& statement) {
    const sql::Result r = sql::run(session, statement);
    if (r.rows.size() != 1 || r.rows[0].empty()) throw std::runtime_error("not one value: " + statement);
    return textOf(r.rows[0][0]);
}

std::string literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

}  // namespace

// Pairs of texts under the three collations a text column may be declared with: equal, before or
// after, as the keys of that sort order give them.
TEST(TextCompare, PairsCompareAsTheirKeys) {
    auto db = engine::Database::open(fs::path(VEZEDIRI_FIXTURES) / "edge/text-key-case-cascade-V2010.accdb",
                                     engine::OpenMode::ReadOnly);
    sql::Session session(*db);
    struct Case {
        const char* a;
        const char* b;
        const char* relation;  // under ACCESS_GENERAL_97, ACCESS_GENERAL_LEGACY, ACCESS_GENERAL
    };
    const Case cases[] = {
        {"abc", "ABC", "==="},    {"Åse", "åse", "==="},        {"ÆØÅ", "æøå", "==="}, {"Ärger", "äRGER", "==="},
        {"a", "á", "<<<"},        {"á", "ab", "<<<"},           {"å", "z", "<<<"},     {"ø", "p", "><<"},
        {"ß", "ss", "==="},       {"Straße", "Strasse", "==="}, {"ab ", "ab", "==="},  {"a b", "ab", "<<<"},
        {"co-op", "coop", "<>>"}, {"it's", "its", "<>>"},       {"10", "9", "<<<"},    {"", "a", "<<<"},
    };
    const char* collations[] = {"ACCESS_GENERAL_97", "ACCESS_GENERAL_LEGACY", "ACCESS_GENERAL"};
    for (const Case& c : cases) {
        for (int o = 0; o < 3; ++o) {
            SCOPED_TRACE(std::string(collations[o]) + ": '" + c.a + "' " + c.relation[o] + " '" + c.b + "'");
            const std::string cmp =
                single(session, "SELECT CASE WHEN x = y THEN '=' WHEN x < y THEN '<' ELSE '>' END FROM (SELECT " +
                                    literal(c.a) + " COLLATE " + collations[o] + " AS x, " + literal(c.b) + " AS y)");
            EXPECT_EQ(cmp, std::string(1, c.relation[o]));
        }
    }
}

// A text column of the file: '=' and IN find 'Åse' by 'åse', a join relates the two tables' texts
// as the relationship does, and ORDER BY follows the keys. Joining with SQLite's own NOCASE would
// find neither.
TEST(TextCompare, ColumnsOfTheFileUseTheirSortOrder) {
    auto db = engine::Database::open(fs::path(VEZEDIRI_FIXTURES) / "edge/text-key-case-cascade-V2010.accdb",
                                     engine::OpenMode::ReadOnly);
    sql::Session session(*db);
    EXPECT_EQ(single(session, "SELECT count(*) FROM P WHERE Kode = 'åse'"), "1");
    EXPECT_EQ(single(session, "SELECT count(*) FROM P WHERE Kode IN ('ÅSE', 'x')"), "1");
    EXPECT_EQ(single(session, "SELECT count(*) FROM P WHERE Kode = 'Ase'"), "0") << "an accent still counts";
    EXPECT_EQ(single(session, "SELECT count(*) FROM P JOIN C ON P.Kode = C.PKode"), "1");
    EXPECT_EQ(single(session, "SELECT count(*) FROM P JOIN C ON P.Kode = C.PKode COLLATE NOCASE"), "0");
    EXPECT_EQ(single(session,
                     "SELECT group_concat(v, ',') FROM (SELECT v FROM (SELECT 'b' AS v UNION ALL SELECT "
                     "'Å' UNION ALL SELECT 'a') ORDER BY v COLLATE ACCESS_GENERAL)"),
              "a,Å,b");
    EXPECT_EQ(single(session, "SELECT count(*) FROM P WHERE Kode < 'b' AND Kode > 'a'"), "1");
}

}  // namespace vz::testing
