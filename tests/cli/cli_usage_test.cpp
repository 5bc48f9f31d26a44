// The command line's contract with scripts: exit status 0 / 1 / 2, errors on standard error, the
// list commands' tab-separated output, the statements each deletion runs in order, and that a
// deletion nobody confirmed, or one naming an unknown id, leaves the file byte for byte as it was.
#include <gtest/gtest.h>

#include <algorithm>

#include "cli_process.h"

namespace vz::clitest {
namespace {

// Builds the path of the original fixture. Tests that delete work on a FixtureCopy of it and use
// the original afterwards to compare bytes. Without a second argument the file is V2007.accdb.
fs::path zkt(const std::string& scenario, const std::string& file = "V2007.accdb") {
    return fixtures() / "zkt" / scenario / file;
}

// Splits at \n and keeps blank lines inside the text, which the orphans test needs to find its
// blocks: "a\n\nb\n" gives "a", "", "b". A newline at the very end adds no empty last line, and
// text after the last newline still counts as a line. A \r stays part of its line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

// ---- Bad usage ---------------------------------------------------------------------------------

struct UsageCase {
    // Goes into SCOPED_TRACE, so that a failing row of the table is named in the report.
    const char* what;
    std::vector<std::string> args;  // "FILE" stands for a fixture copy
};

// The deleting commands in the table mostly carry --yes, so it is the argument check that must
// stop them and not a missing confirmation.
TEST(CliUsage, BadUsageExitsWithTwoOnStandardErrorAndChangesNothing) {
    const UsageCase cases[] = {
        {"no command", {}},
        {"unknown command", {"frobnicate", "FILE"}},
        {"clean without a file", {"clean"}},
        {"clean with two files", {"clean", "FILE", "FILE"}},
        {"delete-league without an id", {"delete-league", "FILE", "--yes"}},
        {"delete-league with a text id", {"delete-league", "FILE", "one", "--yes"}},
        {"delete-league with a fraction", {"delete-league", "FILE", "1.0", "--yes"}},
        {"delete-league with an id and a statement", {"delete-league", "FILE", "1 OR 1=1", "--yes"}},
        {"delete-contest with an unknown option", {"delete-contest", "FILE", "1", "--force"}},
        {"delete-contest with two ids", {"delete-contest", "FILE", "1", "2", "--yes"}},
        {"delete-rows with an unknown option",
         {"delete-rows", "FILE", "PointLeaguePlayer", "PointLeagueContestID", "3", "--force"}},
        {"delete-rows with two values", {"delete-rows", "FILE", "PointLeaguePlayer", "PointLeagueContestID", "3", "4"}},
        {"sql with an unknown option", {"sql", "FILE", "DELETE FROM PointLeaguePlayer", "--force"}},
        {"sql with two statements", {"sql", "FILE", "DELETE FROM PointLeaguePlayer", "SELECT 1", "--yes"}},
        {"contests without a league", {"contests", "FILE"}},
        {"leagues with --yes", {"leagues", "FILE", "--yes"}},
        {"--version with an argument", {"--version", "x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureCopy copy(zkt("orphans"));
        std::vector<std::string> args = c.args;
        // Replaces every "FILE", since one row passes it twice. The copy's path exists only at run
        // time, so the table cannot hold it.
        for (auto& a : args)
            if (a == "FILE") a = copy.path();
        const Outcome o = runCli(args);
        EXPECT_EQ(o.exitCode, 2);
        EXPECT_TRUE(o.out.empty()) << o.out;
        EXPECT_NE(o.err.find("sage"), std::string::npos) << o.err;  // "Usage:" or "usage"
        // Compared inside EXPECT_TRUE so that a mismatch reports a plain false instead of printing
        // two whole database files.
        EXPECT_TRUE(readBytes(copy.file) == readBytes(zkt("orphans")));
    }
}

TEST(CliUsage, HelpAndVersionSucceedOnStandardOutput) {
    const Outcome help = runCli({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* command :
         {"leagues FILE", "contests FILE LEAGUEID", "orphans FILE", "clean FILE", "delete-league FILE ID",
          "delete-contest FILE ID", "delete-rows FILE TABLE COLUMN VALUE [--yes]", "sql FILE STATEMENT [--csv] [--yes]",
          "--yes", "--version"})
        EXPECT_NE(help.out.find(command), std::string::npos) << command;

    // Without --help this command line lacks its file and id and would be bad usage with status 2.
    // The help option must therefore be handled before the arguments are checked.
    const Outcome commandHelp = runCli({"delete-league", "--help"});
    EXPECT_EQ(commandHelp.exitCode, 0);
    EXPECT_NE(commandHelp.out.find("delete-league FILE ID"), std::string::npos) << commandHelp.out;

    const Outcome version = runCli({"--version"});
    EXPECT_EQ(version.exitCode, 0);
#ifdef VEZEDIRI_CLI_VERSION_RESOURCE
    // VEZEDIRI_VERSION has to be a string literal, because it is joined to its neighbours at
    // compile time. Builds without the version resource expect the word Unknown in its place.
    EXPECT_EQ(version.out, "vezediri-cli " VEZEDIRI_VERSION "\n");
#else
    EXPECT_EQ(version.out, "vezediri-cli Unknown\n");
#endif
    EXPECT_TRUE(version.err.empty());
}

// ---- Errors --------------------------------------------------------------------------------------

TEST(CliErrors, UnknownIdsAreClearErrorsThatDeleteNothing) {
    // Contest 4 does have a row in this fixture, as the orphans list shows, but its league is gone
    // and delete-contest must treat it like an id that does not exist. Id 999 is the reverse case:
    // player rows refer to it but no contest has it. Each deletion has --yes, so the refusal comes
    // from the lookup and not from the prompt.
    const UsageCase cases[] = {
        {"league", {"delete-league", "FILE", "3", "--yes"}},
        {"negative league", {"delete-league", "FILE", "-1", "--yes"}},
        {"contest", {"delete-contest", "FILE", "6", "--yes"}},
        {"contest of a missing contest's player rows", {"delete-contest", "FILE", "999", "--yes"}},
        {"orphan contest", {"delete-contest", "FILE", "4", "--yes"}},
        {"contests of a missing league", {"contests", "FILE", "40"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureCopy copy(zkt("orphans"));
        std::vector<std::string> args = c.args;
        // Every row here keeps the file at index 1 and the id at index 2, and the check on the
        // error text below reads args[2]. A new row must keep that order.
        args[1] = copy.path();
        const Outcome o = runCli(args);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_TRUE(o.out.empty()) << o.out;
        // rfind with position 0 can match only at the start, so this asks for the program's name
        // as a prefix and not just somewhere in the text.
        EXPECT_EQ(o.err.rfind("vezediri-cli: ", 0), 0u) << o.err;
        EXPECT_NE(o.err.find(args[2]), std::string::npos) << "names the id: " << o.err;
        EXPECT_TRUE(readBytes(copy.file) == readBytes(zkt("orphans")));
    }
}

TEST(CliErrors, FilesThatCannotBeOpenedAreErrorsAndStayAsTheyWere) {
    {
        const fs::path missing = fs::temp_directory_path() / "vz-cli-no-such-file.mdb";
        const Outcome o = runCli({"clean", missing.string(), "--yes"});
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_NE(o.err.find("no such database file"), std::string::npos) << o.err;
        EXPECT_FALSE(fs::exists(missing)) << "opening must not create the file";
    }
    // The message for an encrypted file is left open. What counts is status 1, some text on
    // standard error and an untouched file.
    for (const char* name : {"pwd-jet4.mdb", "db2007-enc.accdb"}) {
        SCOPED_TRACE(name);
        const fs::path source = fixtures() / "access" / "encrypted" / name;
        FixtureCopy copy(source);
        const Outcome o = runCli({"clean", copy.path(), "--yes"});
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_FALSE(o.err.empty());
        EXPECT_TRUE(readBytes(copy.file) == readBytes(source));
    }
    // Not a tournament database: the queries name tables it does not have.
    const fs::path general = fixtures() / "access" / "V2010" / "testV2010.accdb";
    FixtureCopy copy(general);
    const Outcome o = runCli({"delete-league", copy.path(), "1", "--yes"});
    EXPECT_EQ(o.exitCode, 1);
    // The error must carry the table name that the failed query asked for, so that the user can
    // see what kind of file was expected.
    EXPECT_NE(o.err.find("PointLeague"), std::string::npos) << o.err;
    EXPECT_TRUE(readBytes(copy.file) == readBytes(general));
}

TEST(CliErrors, AFileThatCannotBeWrittenRefusesEveryDeletionAndStaysAsItWas) {
    const std::vector<std::vector<std::string>> deletions = {
        {"clean", "FILE", "--yes"}, {"delete-league", "FILE", "1", "--yes"}, {"delete-contest", "FILE", "2", "--yes"}};
    // Taken by value, because args[1] is overwritten with the path of this round's copy.
    for (auto args : deletions) {
        SCOPED_TRACE(args[0]);
        FixtureCopy copy(zkt("orphans", "V2000.mdb"));
        // Clears the write bit for owner, group and others alike and leaves the read bits, so the
        // file still opens and it is the deletion that has to be refused.
        fs::permissions(copy.file, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        args[1] = copy.path();
        const Outcome o = runCli(args);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_NE(o.err.find("read-only"), std::string::npos) << o.err;
        // The file name has to be repeated: zkt() alone gives V2007.accdb, while this copy was
        // made from V2000.mdb.
        EXPECT_TRUE(readBytes(copy.file) == readBytes(zkt("orphans", "V2000.mdb")));
    }
}

// ---- Lists ---------------------------------------------------------------------------------------

TEST(CliLists, LeaguesAndContestsAreTheListQueriesRows) {
    // The list commands run on the fixtures themselves, without a copy, so they must stay free of
    // writes.
    const Outcome leagues = runCli({"leagues", zkt("basic", "V2000.mdb").string()});
    EXPECT_EQ(leagues.exitCode, 0) << leagues.err;
    EXPECT_EQ(leagues.out, "PointLeagueID\tPointLeague\n1\tVinter\n2\tHøst\n7\tSommer-cup ÆØÅ\n");

    const Outcome contests = runCli({"contests", zkt("basic", "V2016.accdb").string(), "7"});
    EXPECT_EQ(contests.exitCode, 0) << contests.err;
    const auto rows = lines(contests.out);
    ASSERT_EQ(rows.size(), 4u) << contests.out;
    EXPECT_EQ(rows[0],
              "PointLeagueContestID\tPointLeagueID\tContestDate\tContestName\tContestSession\t"
              "ContestSegment\tContestURL");
    for (std::size_t i = 1; i < rows.size(); ++i) {
        // Six tabs separate seven columns. An unescaped tab in a contest's name would raise the
        // count.
        EXPECT_EQ(std::count(rows[i].begin(), rows[i].end(), '\t'), 6) << rows[i];
        // Three characters from the first tab on are the whole second field with both its
        // separators, so a league id such as 70 would not pass for 7.
        EXPECT_EQ(rows[i].substr(rows[i].find('\t'), 3), "\t7\t") << rows[i];
    }
    // The 24 characters are "1", "7" and the 19-character date, each followed by a tab.
    EXPECT_EQ(rows[1].substr(0, 24), "1\t7\t2023-06-03T00:00:00\t") << "dates in ISO 8601";
    EXPECT_EQ(rows[2].substr(0, 2), "3\t");
    EXPECT_EQ(rows[3].substr(0, 2), "7\t");

    const Outcome csv = runCli({"leagues", zkt("basic", "V2000.mdb").string(), "--csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    EXPECT_EQ(csv.out, "PointLeagueID,PointLeague\r\n1,Vinter\r\n2,Høst\r\n7,Sommer-cup ÆØÅ\r\n");

    // League 2 exists but has no contests, which is a success with an empty list. An unknown
    // league id is an error with status 1, as the table of unknown ids has it.
    const Outcome none = runCli({"contests", zkt("basic").string(), "2"});
    EXPECT_EQ(none.exitCode, 0);
    EXPECT_EQ(lines(none.out).size(), 1u) << "only the header: " << none.out;
}

TEST(CliLists, OrphansGiveBothCountsAndBothQueriesRows) {
    const Outcome o = runCli({"orphans", zkt("orphans", "V2003.mdb").string()});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    const auto l = lines(o.out);
    // Three blocks parted by blank lines: counts with header (2), blank, contests with header (1 +
    // 2), blank, players with header (1 + 5), which makes 13. The fixed indexes below depend on
    // this layout, hence ASSERT and not EXPECT.
    ASSERT_EQ(l.size(), 13u) << o.out;
    EXPECT_EQ(l[0], "orphanContests\torphanPlayers");
    EXPECT_EQ(l[1], "2\t5");
    EXPECT_EQ(l[2], "");
    EXPECT_EQ(l[3].substr(0, 35), "PointLeagueContestID\tPointLeagueID\t");
    // Both orphan contests share their league id, the query's only sort key.
    std::vector<std::string> orphanContests = {l[4].substr(0, l[4].find('\t', l[4].find('\t') + 1)),
                                               l[5].substr(0, l[5].find('\t', l[5].find('\t') + 1))};
    // Sorted as text, so "10\t40" comes before "4\t40". The expected list is written in that
    // order.
    std::sort(orphanContests.begin(), orphanContests.end());
    EXPECT_EQ(orphanContests, (std::vector<std::string>{"10\t40", "4\t40"}));
    EXPECT_EQ(l[6], "");
    EXPECT_EQ(std::vector<std::string>(l.begin() + 7, l.end()),
              (std::vector<std::string>{"PointLeagueContestID", "999", "999", "999", "1000", "1000"}));

    const Outcome csv = runCli({"orphans", zkt("orphans", "V2003.mdb").string(), "--csv"});
    EXPECT_EQ(csv.exitCode, 0) << csv.err;
    // The first 37 characters are the counts block with the blank line that closes it: 30 for the
    // header line, 5 for "2,5" and 2 for the empty line.
    EXPECT_EQ(csv.out.substr(0, 37), "orphanContests,orphanPlayers\r\n2,5\r\n\r\n");
    // The last 53 characters are the players block, taken from the end because the length of the
    // contest rows before it is not fixed here. It starts with the line end of the last contest
    // row and the blank line.
    EXPECT_EQ(csv.out.substr(csv.out.size() - 53),
              "\r\n\r\nPointLeagueContestID\r\n999\r\n999\r\n999\r\n1000\r\n1000\r\n");

    // An empty link reads \N, never as a blank line that would look like the end of a block.
    const Outcome nulls = runCli({"orphans", zkt("null_links", "V2010.accdb").string()});
    EXPECT_EQ(nulls.exitCode, 0) << nulls.err;
    const auto n = lines(nulls.out);
    // The same three blocks with a single row each: 2 + 1 + 2 + 1 + 2 = 8. Index 4 is the contest
    // whose league link is empty and index 7 the player row whose contest link is empty.
    ASSERT_EQ(n.size(), 8u) << nulls.out;
    EXPECT_EQ(n[1], "1\t1");
    EXPECT_EQ(n[4].substr(0, 5), "6\t\\N\t") << n[4];
    EXPECT_EQ(n[6], "PointLeagueContestID");
    EXPECT_EQ(n[7], "\\N");
}

// ---- The statements, in order --------------------------------------------------------------------

std::vector<std::string> statementsOf(const std::string& out) {
    // Keeps only lines that start with the delete text, so other output between the statements
    // does not matter. The two spaces after FROM are part of the match: a statement written with
    // one space would be dropped here and show up as missing.
    std::vector<std::string> s;
    for (const auto& l : lines(out))
        if (l.rfind("DELETE FROM  ", 0) == 0) s.push_back(l);
    return s;
}

// Players go before their contest, so that stopping between the two statements leaves a contest
// without players and not players without a contest.
std::vector<std::string> deleteContest(const std::string& id) {
    return {"DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = " + id,
            "DELETE FROM  PointLeagueContest WHERE  PointLeagueContestID = " + id};
}

TEST(CliStatements, EachDeletionRunsTheWindowsStatementsFromTheLeavesUp) {
    {
        SCOPED_TRACE("delete-league: each listed contest in contest id order, then the rest, then the league");
        FixtureCopy copy(zkt("orphans"));
        const Outcome o = runCli({"delete-league", copy.path(), "1", "--yes", "--show-statements"});
        ASSERT_EQ(o.exitCode, 0) << o.err;
        std::vector<std::string> expected;
        // Two statements for each of the four contests and two for the league make ten in all, and
        // the comparison fails on an extra one as well as on a different order.
        for (const char* id : {"2", "5", "8", "9"})
            for (auto& s : deleteContest(id)) expected.push_back(s);
        expected.push_back("DELETE FROM  PointLeagueContest WHERE  PointLeagueID = 1");
        expected.push_back("DELETE FROM  PointLeague WHERE  PointLeagueID = 1");
        EXPECT_EQ(statementsOf(o.out), expected);
    }
    {
        SCOPED_TRACE("delete-league of a league without contests: only the two league commands");
        FixtureCopy copy(zkt("basic"));
        const Outcome o = runCli({"delete-league", copy.path(), "2", "--yes", "--show-statements"});
        ASSERT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(statementsOf(o.out),
                  (std::vector<std::string>{"DELETE FROM  PointLeagueContest WHERE  PointLeagueID = 2",
                                            "DELETE FROM  PointLeague WHERE  PointLeagueID = 2"}));
    }
    {
        SCOPED_TRACE("delete-contest");
        FixtureCopy copy(zkt("orphans"));
        const Outcome o = runCli({"delete-contest", copy.path(), "7", "-y", "--show-statements"});
        ASSERT_EQ(o.exitCode, 0) << o.err;
        EXPECT_EQ(statementsOf(o.out), deleteContest("7"));
    }
    {
        SCOPED_TRACE("clean: orphan contests, then one delete per orphan player row");
        FixtureCopy copy(zkt("orphans"));
        const Outcome o = runCli({"clean", copy.path(), "--yes", "--show-statements"});
        ASSERT_EQ(o.exitCode, 0) << o.err;
        // The two orphan contests tie on the query's sort key (their league id), so either may come first.
        std::vector<std::string> expected = deleteContest("4");
        for (auto& s : deleteContest("10")) expected.push_back(s);
        auto actual = statementsOf(o.out);
        // When contest 10 came first, the four leading statements are its pair and then contest
        // 4's. Rotating by two swaps the pairs but keeps the order inside each, so a contest
        // deleted before its players still fails. The size check keeps the iterators in range when
        // fewer statements were run.
        if (actual.size() >= 4 && actual[0].find("= 10") != std::string::npos)
            std::rotate(actual.begin(), actual.begin() + 2, actual.begin() + 4);
        // The ids repeat because the command runs once per orphan row. The first delete for 999
        // already matches all three rows, and the two after it find nothing left, which must not
        // count as an error.
        for (const char* id : {"999", "999", "999", "1000", "1000"})
            expected.push_back(std::string("DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = ") + id);
        EXPECT_EQ(actual, expected);
    }
    {
        SCOPED_TRACE("clean with empty links: the contest by its own id, the player row through Is Null");
        FixtureCopy copy(zkt("null_links"));
        const Outcome o = runCli({"clean", copy.path(), "--yes", "--show-statements"});
        ASSERT_EQ(o.exitCode, 0) << o.err;
        // Only contest 6's league link is empty. Its own id is present, so the usual pair of
        // statements reaches it.
        std::vector<std::string> expected = deleteContest("6");
        // "= NULL" matches no row in SQL, so an empty link has to be tested with Is Null.
        expected.push_back("DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID Is Null");
        EXPECT_EQ(statementsOf(o.out), expected);
    }
    {
        SCOPED_TRACE("clean without orphans: nothing asked, nothing run");
        FixtureCopy copy(zkt("basic"));
        // Run without --yes on purpose: status 0 shows that an empty list of orphans ends the
        // command before any confirmation is needed.
        const Outcome o = runCli({"clean", copy.path(), "--show-statements"});
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_TRUE(statementsOf(o.out).empty());
        EXPECT_EQ(o.err.find("Bekreft"), std::string::npos) << o.err;
        EXPECT_TRUE(readBytes(copy.file) == readBytes(zkt("basic")));
    }
}

}  // namespace
}  // namespace vz::clitest
