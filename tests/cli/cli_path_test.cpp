// A database whose path holds letters beyond ASCII and blanks: the name reaches the engine as typed,
// on Windows through the UTF-16 command line, and the database opens, is cleaned and checks.
#include <gtest/gtest.h>

#include "cli_process.h"

namespace vz::clitest {
namespace {

struct PathCase {
    const char* folder;  // UTF-8
    const char* file;
};

TEST(CliPath, ADatabaseUnderANameBeyondAsciiOpensCleansAndChecks) {
    const PathCase cases[] = {
        {"\xC3\x85se/Turnering", "ZKT.mdb"},                                        // Åse/Turnering
        {"Sommer-cup \xC3\x86\xC3\x98\xC3\x85/M\xC3\xB8te 2", "Z\xC3\xA6t.accdb"},  // Sommer-cup ÆØÅ/Møte 2, Zæt
        {"\xE2\x82\xAC \xCE\xB1\xCE\xB2\xCE\xB3", "a b.mdb"},                       // € αβγ
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.folder);
        const std::string file = c.file;
        const bool accdb = file.size() > 6 && file.compare(file.size() - 6, 6, ".accdb") == 0;
        const fs::path source = fixtures() / "zkt" / "orphans" / (accdb ? "V2010.accdb" : "V2003.mdb");
        fixture::TempDir temp(c.folder);
        const fs::path db = temp.dir / engine::pathFromUtf8(c.file);
        fs::copy_file(source, db);
        fs::permissions(db, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
        const std::string path = engine::utf8Of(db);

        const Outcome before = runCli({"orphans", path});
        ASSERT_EQ(before.exitCode, 0) << before.err;
        EXPECT_EQ(before.out.rfind("orphanContests\torphanPlayers\n", 0), 0u) << before.out;
        EXPECT_NE(before.out.find("\n2\t5\n"), std::string::npos) << before.out;

        const Outcome clean = runCli({"clean", path, "--yes"});
        ASSERT_EQ(clean.exitCode, 0) << clean.err;
        const Outcome after = runCli({"orphans", path});
        ASSERT_EQ(after.exitCode, 0) << after.err;
        EXPECT_NE(after.out.find("\n0\t0\n"), std::string::npos) << after.out;

        const Outcome check = runCli({"check", path});
        EXPECT_EQ(check.exitCode, 0) << check.err;
        EXPECT_EQ(check.out, "OK\n") << check.out;
        // Errors name the file as it was given.
        const Outcome missing = runCli({"clean", path + ".missing", "--yes"});
        EXPECT_EQ(missing.exitCode, 1);
        EXPECT_NE(missing.err.find(path + ".missing"), std::string::npos) << missing.err;
    }
}

}  // namespace
}  // namespace vz::clitest
