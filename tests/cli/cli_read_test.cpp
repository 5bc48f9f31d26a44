// dump and tables as scripts use them: the dump on standard output is the expected JSON byte for
// byte, named tables only, tab-separated table lists, and errors / bad usage on standard error.
#include <gtest/gtest.h>

#include "cli_process.h"

namespace vz::clitest {
namespace {

// The expected text stands beside each database under the same name with the extension .json, and
// the whole output must equal it, line ends included.
TEST(CliRead, DumpPrintsTheExpectedJson) {
    for (const char* file :
         {"zkt/null_links/V2003.mdb", "access/V1997/testV1997.mdb", "access/V2019/extDateTestV2019.accdb"}) {
        SCOPED_TRACE(file);
        const fs::path db = fixtures() / file;
        const Outcome o = runCli({"dump", db.string()});
        EXPECT_EQ(o.exitCode, 0) << o.err;
        EXPECT_TRUE(o.err.empty()) << o.err;
        // replace_extension changes the path it is called on, so it works on a temporary copy of
        // the const db: testV1997.mdb gives testV1997.json. Comparing inside EXPECT_TRUE keeps a
        // mismatch from printing both dumps.
        EXPECT_TRUE(o.out == readBytes(fs::path(db).replace_extension(".json"))) << "dump differs";
    }
}

TEST(CliRead, DumpOfNamedTablesHasOnlyThoseSortedByName) {
    const fs::path db = fixtures() / "zkt/basic/V2010.accdb";
    // The names are given in reverse order and one of them in lower case, so neither the order nor
    // the spelling of the arguments may decide what comes out.
    const Outcome o = runCli({"dump", db.string(), "pointleagueplayer", "PointLeague"});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    // The closing quote belongs to the search: without it, PointLeague would also be found at the
    // start of PointLeaguePlayer.
    const auto league = o.out.find("\"name\": \"PointLeague\"");
    const auto player = o.out.find("\"name\": \"PointLeaguePlayer\"");
    EXPECT_NE(league, std::string::npos);
    EXPECT_NE(player, std::string::npos);
    // A missing player table would give npos, which is larger than every position, so this line
    // proves the order only together with the two checks above.
    EXPECT_LT(league, player);
    EXPECT_EQ(o.out.find("\"name\": \"PointLeagueContest\""), std::string::npos);

    const Outcome missing = runCli({"dump", db.string(), "NoSuchTable"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.err, "vezediri-cli: The table 'NoSuchTable' does not exist.\n");
}

TEST(CliRead, TablesListsUserTablesWithStoredRowCounts) {
    const Outcome o = runCli({"tables", (fixtures() / "zkt/orphans/V2000.mdb").string()});
    EXPECT_EQ(o.exitCode, 0) << o.err;
    // Equality with the whole output also fails if a system table slips into the list.
    EXPECT_EQ(o.out, "PointLeague\t3\nPointLeagueContest\t9\nPointLeaguePlayer\t47\n");
}

TEST(CliRead, ErrorsAndBadUsage) {
    const fs::path missing = fs::temp_directory_path() / "vz-cli-read-missing.mdb";
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string errStart;
    };
    // This file exists but is no database, so it reaches the format check, which a missing file
    // does not.
    const fs::path notDb = fixtures() / "README.md";
    const Case cases[] = {
        {{"dump"}, 2, "vezediri-cli: dump needs a database file"},
        {{"tables"}, 2, "vezediri-cli: tables needs exactly one database file"},
        {{"tables", notDb.string(), notDb.string()}, 2, "vezediri-cli: tables needs exactly one database file"},
        {{"dump", "--bogus"}, 2, "vezediri-cli: unknown option '--bogus'"},
        {{"dump", missing.string()}, 1, "vezediri-cli: Could not find file '" + missing.string() + "'."},
        {{"tables", notDb.string()}, 1, "vezediri-cli: Unrecognized database format '" + notDb.string() + "'."},
        {{"dump", (fixtures() / "access/encrypted/pwd-jet4.mdb").string()}, 1, "vezediri-cli: Not a valid password."},
    };
    for (const Case& c : cases) {
        // The first case has a single argument, so args[1] may be read only after the size check.
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        const Outcome o = runCli(c.args);
        EXPECT_EQ(o.exitCode, c.exitCode);
        EXPECT_TRUE(o.out.empty()) << o.out;
        // rfind from position 0 tests for a prefix, so more text, such as usage help, may follow
        // the message.
        EXPECT_EQ(o.err.rfind(c.errStart, 0), 0u) << o.err;
    }
    // A failed dump must not create the file it was asked to read.
    EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace vz::clitest
