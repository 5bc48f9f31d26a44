// Every deletion asks first, naming what it deletes as the window's question does, and goes on only
// on "y" or "yes" typed at a terminal or on --yes; no terminal and no --yes is a no, said clearly.
#include <gtest/gtest.h>

#include "cli_process.h"

namespace vz::clitest {
namespace {

fs::path orphansDb() { return fixtures() / "zkt" / "orphans" / "V2010.accdb"; }

struct Deletion {
    const char* what;
    std::vector<std::string> args;  // the file goes in at position 1
    const char* question;
};

const Deletion kDeletions[] = {
    {"clean",
     {"clean", ""},
     "Databasen inneholder turnering og/eller spillere uten anker. Bekreft opprydning (anbefales)"},
    {"delete-league", {"delete-league", "", "7"}, "Bekreft at Fjorske 7 Sommer-cup ÆØÅ skal slettes"},
    {"delete-contest",
     {"delete-contest", "", "3"},
     "Bekreft at turnering 3 Sommer-cup ÆØÅ runde 2 skal slettes fra Fjorsken"},
};

std::vector<std::string> withFile(std::vector<std::string> args, const FixtureCopy& copy) {
    args[1] = copy.path();
    return args;
}

TEST(CliPrompt, WithoutATerminalOrYesNothingIsDeleted) {
    for (const auto& d : kDeletions) {
        SCOPED_TRACE(d.what);
        FixtureCopy copy(orphansDb());
        // Even a "yes" waiting on a pipe is no answer from a person.
        const Outcome o = runCli(withFile(d.args, copy), "yes\n");
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_NE(o.err.find(d.question), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("--yes"), std::string::npos) << o.err;
        EXPECT_NE(o.err.find("nothing deleted"), std::string::npos) << o.err;
        EXPECT_TRUE(readBytes(copy.file) == readBytes(orphansDb()));
    }
}

// A terminal is a pseudo-terminal here, which only POSIX offers.
#ifndef _WIN32
TEST(CliPrompt, AtATerminalOnlyYGoesOn) {
    struct Answer {
        const char* typed;
        bool goesOn;
    };
    const Answer answers[] = {{"n", false},    {"", false}, {"no", false}, {"ja", false},
                              {"yess", false}, {"y", true}, {"yes", true}, {" Yes ", true}};
    for (const auto& d : kDeletions) {
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(d.what) + " answered '" + a.typed + "'");
            FixtureCopy copy(orphansDb());
            const Outcome o = runCliAtTerminal(withFile(d.args, copy), a.typed);
            EXPECT_NE(o.out.find(std::string(d.question) + " [y/N] "), std::string::npos) << o.out;
            const bool unchanged = readBytes(copy.file) == readBytes(orphansDb());
            if (a.goesOn) {
                EXPECT_EQ(o.exitCode, 0) << o.out;
                EXPECT_FALSE(unchanged);
                EXPECT_NE(o.out.find("Deleted"), std::string::npos) << o.out;
            } else {
                EXPECT_EQ(o.exitCode, 1) << o.out;
                EXPECT_TRUE(unchanged) << "a refusal must leave the file byte for byte";
                EXPECT_NE(o.out.find("nothing deleted"), std::string::npos) << o.out;
            }
        }
    }
}

TEST(CliPrompt, TheCleanUpSaysWhatItFoundBeforeAsking) {
    FixtureCopy copy(orphansDb());
    const Outcome o = runCliAtTerminal({"clean", copy.path()}, "n");
    const auto found = o.out.find("Found 2 orphan contest(s) and 5 orphan player row(s).");
    ASSERT_NE(found, std::string::npos) << o.out;
    EXPECT_LT(found, o.out.find("Databasen inneholder")) << o.out;
}
#endif

}  // namespace
}  // namespace vz::clitest
