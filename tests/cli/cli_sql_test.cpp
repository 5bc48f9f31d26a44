// vezediri-cli sql: one statement on a database file, rows or a count on standard output, errors on
// standard error with exit code 1.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "cli_process.h"
#include "common/json.h"

namespace vz::clitest {
namespace {

// The left join keeps players without a matching contest, with nulls in the contest's columns, and
// the WHERE picks just those. A player whose own contest id is null matches no contest either, so
// it is listed as well.
const char* const kOrphanPlayers =
    "SELECT  PointLeaguePlayer.PointLeagueContestID FROM  PointLeaguePlayer LEFT JOIN  PointLeagueContest ON  "
    "PointLeaguePlayer.[PointLeagueContestID] = PointLeagueContest.[PointLeagueContestID] WHERE  "
    "(((PointLeagueContest.PointLeagueContestID) Is Null)) ORDER BY  PointLeaguePlayer.PointLeagueContestID";

// A copy in a folder whose name holds a blank, a semicolon and quotes.
struct Copy : fixture::Copy {
    explicit Copy(const fs::path& source) : fixture::Copy(source, "my data; 'x'") {}
};

TEST(CliSql, QueryPrintsHeaderThenRows) {
    const fs::path db = fixtures() / "zkt/null_links/V2007.accdb";
    Outcome o =
        runCli({"sql", db.string(), "SELECT  PointLeagueID, PointLeague FROM  PointLeague ORDER BY  PointLeagueID"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_EQ(o.out, "PointLeagueID\tPointLeague\n1\tVinter\n2\tHøst\n7\tSommer-cup ÆØÅ\n");
    o = runCli({"sql", db.string(), kOrphanPlayers});
    // The one orphan here has a null contest id, shown as \N, so it can't be mistaken for an empty
    // text.
    EXPECT_EQ(o.out, "PointLeagueContestID\n\\N\n");
    o = runCli({"sql", db.string(),
                "SELECT PointLeagueContestID, ContestDate FROM PointLeagueContest WHERE PointLeagueID = 2"});
    // League 2 has no contests: a query without rows still prints its header.
    EXPECT_EQ(o.out, "PointLeagueContestID\tContestDate\n");
}

TEST(CliSql, DeletePrintsHowManyRows) {
    const Copy dir(fixtures() / "zkt/orphans/V2000.mdb");
    const std::string db = dir.file.string();
    struct Case {
        const char* statement;
        const char* out;
    };
    // The cases share one copy and depend on their order: the first takes the 3 rows of contest
    // 999, so the same statement then finds 0. The last one covers the singular "1 row".
    const Case cases[] = {
        {"DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = 999", "3 rows deleted\n"},
        {"DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = 999", "0 rows deleted\n"},
        {"DELETE FROM  PointLeague WHERE  PointLeagueID = 2", "1 row deleted\n"},
    };
    for (const auto& c : cases) {
        // runCli offers no terminal, so without --yes the deletion would be taken as refused.
        const Outcome o = runCli({"sql", db, c.statement, "--yes"});
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.out, c.out) << c.statement;
    }
    // Of the orphans, only the two rows of contest 1000 remain. The rows of 999 are gone, and
    // deleting league 2 has added no orphan players.
    EXPECT_EQ(runCli({"sql", db, kOrphanPlayers}).out, "PointLeagueContestID\n1000\n1000\n");
}

TEST(CliSql, FailuresGoToStandardError) {
    const Copy dir(fixtures() / "zkt/missing_column/V2016.accdb");
    const std::string db = dir.file.string();
    // Taken before the first case, since all cases but the one with the missing file work on this
    // same copy; the comparison after the loop then covers them together.
    const std::string before = readBytes(db);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* inError;
    };
    // Exit code 1 stands for a statement or file that was refused, 2 for a wrong command line. The
    // UPDATE carries --yes to show that confirming does not widen what may be written.
    const Case cases[] = {
        {{"sql", db, "SELECT ContestURL FROM PointLeagueContest"}, 1, "no such column: ContestURL"},
        {{"sql", db, "UPDATE PointLeague SET PointLeague = 'x'", "--yes"}, 1, "read-only except deletes"},
        {{"sql", db, "DROP TABLE PointLeague"}, 1, "only queries and DELETE statements"},
        // Refused before anything is asked or run, confirmed or not.
        {{"sql", db, "DELETE FROM PointLeague WHERE PointLeagueID = 1; DELETE FROM PointLeague"}, 1, "one statement"},
        {{"sql", db, "DELETE FROM PointLeague WHERE PointLeagueID = 1; DELETE FROM PointLeague", "--yes"},
         1,
         "one statement"},
        {{"sql", (dir.dir / "missing.mdb").string(), "SELECT 1"}, 1, "missing.mdb"},
        {{"sql", db}, 2, "Usage"},
    };
    for (const auto& c : cases) {
        const Outcome o = runCli(c.args);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.args.back();
        EXPECT_EQ(o.err.find("[y/N]"), std::string::npos) << o.err;
        // Without a terminal a question leaves this text instead of "[y/N]", so both are looked
        // for to prove that nothing was asked.
        EXPECT_EQ(o.err.find("no terminal"), std::string::npos) << "asked: " << o.err;
        EXPECT_NE(o.err.find(c.inError), std::string::npos) << o.err;
        EXPECT_TRUE(o.out.empty()) << o.out;
    }
    EXPECT_EQ(readBytes(db), before);
}

TEST(CliSql, ValuesComeInOneFormForScripts) {
    struct Case {
        const char* file;
        const char* statement;
        bool csv;
        const char* out;
    };
    // Tab-separated output writes null as \N and a tab inside a value as \t. CSV leaves null empty
    // and writes an empty text as "", which keeps the two apart; it quotes a value holding a comma
    // or a quote, doubles the quote, leaves a tab as it is and ends lines with CR LF. A stored
    // yes/no column reads true or false, while the computed 2 > 1 reads 1.
    const Case cases[] = {
        {"access/V2010/testV2010.accdb", "SELECT * FROM Table1", false,
         "A\tB\tC\tD\tE\tF\tG\tH\tI\n"
         "a\tb\t0\t0\t0\t0\t1981-12-12T00:00:00\t0\tfalse\n"
         "abcdefg\thijklmnop\t2\t222\t333333333\t444.555\t1974-09-21T00:00:00\t3.5\ttrue\n"},
        {"access/V2010/calcFieldTestV2010.accdb",
         "SELECT ID, MonthlySalary, IsRich, AllNames, WeeklySalary, FloatTest FROM Table1 WHERE ID IN (2, 4) ORDER "
         "BY ID",
         true,
         "ID,MonthlySalary,IsRich,AllNames,WeeklySalary,FloatTest\r\n"
         "2,-0.0833,false,\"Simpson, Bart=Simpson, Bart\",-0.0192307692307692,0.0035889593\r\n"
         "4,8.3333,false,\"User, Test=User, Test\",1.92307692307692,1.27413e-10\r\n"},
        {"access/V2019/extDateTestV2019.accdb", "SELECT ID, DateExt, DateNormal FROM Table1 WHERE ID IN (5, 6, 8)",
         false,
         "ID\tDateExt\tDateNormal\n5\t\\N\t\\N\n6\t2021-06-14T22:45:12.345678900\t2021-06-14T22:45:12\n"
         "8\t0100-06-14T12:45:00.123456700\t0100-06-14T12:45:00\n"},
        {"access/V2019/extDateTestV2019.accdb", "SELECT ID, DateExt FROM Table1 WHERE ID = 5", true,
         "ID,DateExt\r\n5,\r\n"},
        {"zkt/null_links/V2007.accdb", "SELECT 1.5 AS x, 'a\tb' AS \"t,1\", NULL AS n, x'00ff' AS b, 2 > 1 AS yes",
         false, "x\tt,1\tn\tb\tyes\n1.5\ta\\tb\t\\N\t00ff\t1\n"},
        {"zkt/null_links/V2007.accdb",
         "SELECT 1.5 AS x, 'a\tb' AS \"t,1\", NULL AS n, x'00ff' AS b, '' AS e, 'say \"hi\"' AS q", true,
         "x,\"t,1\",n,b,e,q\r\n1.5,a\tb,,00ff,\"\",\"say \"\"hi\"\"\"\r\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"sql", (fixtures() / c.file).string(), c.statement};
        if (c.csv) args.push_back("--csv");
        const Outcome o = runCli(args);
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(o.out, c.out) << c.statement;
    }
}

TEST(CliSql, OptionsAndStatementsAreToldApart) {
    const std::string db = (fixtures() / "zkt/null_links/V2007.accdb").string();
    EXPECT_EQ(runCli({"sql", "--csv", db, "SELECT 1 AS a, 2 AS b"}).out, "a,b\r\n1,2\r\n") << "options stand anywhere";
    EXPECT_EQ(runCli({"sql", db, "-- why\nSELECT 1 AS a"}).out, "a\n1\n") << "a leading comment is no option";
    // The text --csv is run as SQL here and fails with 1; read as an option it would have switched
    // the format, and an unknown option would give 2.
    EXPECT_EQ(runCli({"sql", db, "--", "--csv"}).exitCode, 1) << "after --, a statement";
    EXPECT_EQ(runCli({"sql", db, "SELECT 1 AS a", "--yes"}).out, "a\n1\n") << "--yes is harmless on a query";
    // A misspelled option must stop the command, not pass as a further statement or be ignored.
    const Outcome wrong = runCli({"sql", db, "SELECT 1", "--cvs"});
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_NE(wrong.err.find("unknown option '--cvs'"), std::string::npos) << wrong.err;
}

// The JSON value of a dump as the tab-separated field of the same value reads.
bool sameValue(const testing::Json& dumped, const std::string& field) {
    using K = testing::Json::Kind;
    // The kind of the dumped value decides how the field must be spelled. Arrays and objects match
    // no field, so they end in the default.
    switch (dumped.kind) {
    case K::Null:
        return field == "\\N";
    case K::Bool:
        return field == (dumped.b ? "true" : "false");
    case K::Number:
        // Numbers are compared by value because the two outputs may spell one number differently,
        // as 1.50 and 1.5 would be.
        return std::strtod(dumped.text.c_str(), nullptr) == std::strtod(field.c_str(), nullptr);
    case K::String:
        // A text with one of these characters is escaped in the field and would not equal the
        // dumped text. It counts as a mismatch rather than being unescaped here.
        return dumped.text.find_first_of("\t\n\r\\") == std::string::npos && dumped.text == field;
    default:
        return false;
    }
}

std::vector<std::string> splitFields(const std::string& line) {
    std::vector<std::string> fields;
    std::istringstream in(line);
    // getline yields no field after a final tab: "a\t" gives one field, "a\t\t" gives two, the
    // second empty. A caller that must keep an empty last field has to append a tab.
    for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
    return fields;
}

TEST(CliSql, ALargeTableStreamsEveryRowWithTheDumpsValues) {
    const std::string db = (fixtures() / "zkt/large/V2000.mdb").string();
    const Outcome tsv = runCli({"sql", db, "SELECT * FROM PointLeaguePlayer"});
    ASSERT_EQ(tsv.exitCode, 0) << tsv.err;
    const Outcome dump = runCli({"dump", db, "PointLeaguePlayer"});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;

    // Keying the rows by their first column lets the dump be compared without both commands giving
    // the rows in the same order.
    std::map<std::string, std::vector<std::string>> streamed;  // by the first column's text
    std::istringstream lines(tsv.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "PointLeaguePlayerID\tPointLeagueContestID\tPlayerName\tMemberNo\tPoints\tRank");
    while (std::getline(lines, line)) {
        auto fields = splitFields(line);
        // This has to be an ASSERT: the comparison below indexes six fields of each stored row.
        ASSERT_EQ(fields.size(), 6u) << line;
        // emplace refuses a key that is already there, so a row streamed twice fails here instead
        // of vanishing in the map.
        ASSERT_TRUE(streamed.emplace(fields[0], fields).second) << "twice: " << line;
    }
    ASSERT_EQ(streamed.size(), 320910u);

    std::istringstream dumped(dump.out);
    std::size_t rows = 0;
    while (std::getline(dumped, line)) {
        // In the dump a row is one line that starts with eight blanks and a bracket; other lines,
        // such as names, are passed over.
        if (line.rfind("        [", 0) != 0) continue;
        // The comma between rows is not part of the row's own JSON array and must go before
        // parsing; the last row has none.
        if (line.back() == ',') line.pop_back();
        const testing::Json values = testing::parseJson(line);
        ASSERT_EQ(values.items.size(), 6u) << line;
        const auto it = streamed.find(values.items[0].text);
        ASSERT_NE(it, streamed.end()) << line;
        for (std::size_t c = 0; c < 6; ++c)
            ASSERT_TRUE(sameValue(values.items[c], it->second[c])) << line << " column " << c;
        ++rows;
    }
    // The loop finds each dumped row among the streamed ones; equal counts also catch streamed
    // rows that the dump lacks.
    EXPECT_EQ(rows, streamed.size());

    // Nothing in this table needs quotes, so its CSV is the same fields with other separators, a
    // missing value empty.
    ASSERT_EQ(tsv.out.find_first_of(",\""), std::string::npos);
    const Outcome csv = runCli({"sql", db, "SELECT * FROM PointLeaguePlayer", "--csv"});
    ASSERT_EQ(csv.exitCode, 0) << csv.err;
    std::string expected;
    std::istringstream again(tsv.out);
    while (std::getline(again, line)) {
        // The added tab keeps an empty last column, which splitFields would otherwise drop,
        // leaving the expected line one comma short.
        const auto fields = splitFields(line + "\t");
        for (std::size_t c = 0; c < fields.size(); ++c)
            expected += (c ? "," : "") + (fields[c] == "\\N" ? "" : fields[c]);
        expected += "\r\n";
    }
    // Compared as a plain bool, so that a difference does not print two texts of 320910 rows.
    EXPECT_TRUE(csv.out == expected);
}

}  // namespace
}  // namespace vz::clitest
