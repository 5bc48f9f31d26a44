// A confirmed deletion runs its whole sequence: an interrupt or a termination request that comes
// while the statements run takes effect only after the last one, and a reader of the output that
// goes away stops nothing. The database always ends in the complete expected state.
#include <gtest/gtest.h>

#include <csignal>

#include "cli_process.h"
#include "dump_compare.h"

namespace vz::clitest {
namespace {

const fs::path kFolder = fixtures() / "zkt" / "orphans";

void expectDumpEquals(const FixtureCopy& copy, const fs::path& expected) {
    const Outcome dump = runCli({"dump", copy.path()});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    auto e = testing::parseJson(readBytes(expected));
    auto a = testing::parseJson(dump.out);
    // Same file name and format on both sides: the copy keeps the fixture's name.
    for (const auto& d : testing::compareDumps(e, a)) ADD_FAILURE() << d;
}

struct Case {
    const char* what;
    std::vector<std::string> args;  // the file goes in at position 1
    const char* expected;           // after-operation dump of V2000
    int signal;
};

TEST(CliInterrupt, ASignalDuringTheStatementsWaitsForTheWholeSequence) {
    const Case cases[] = {
        {"Ctrl+C in delete-league",
         {"delete-league", "", "1", "--yes", "--show-statements"},
         "V2000.after_B.json",
         SIGINT},
        {"termination in clean", {"clean", "", "--yes", "--show-statements"}, "V2000.after_A.json", SIGTERM},
        {"hang-up in delete-contest",
         {"delete-contest", "", "2", "--yes", "--show-statements"},
         "V2000.after_C.json",
         SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FixtureCopy copy(kFolder / "V2000.mdb");
        auto args = c.args;
        args[1] = copy.path();
        bool sent = false;
        const Outcome o = runCli(args, {}, [&](pid_t pid, const std::string& out) {
            // The first statement is on its way: the sequence has begun.
            if (!sent && out.find("DELETE FROM") != std::string::npos) {
                ::kill(pid, c.signal);
                sent = true;
            }
        });
        ASSERT_TRUE(sent) << o.out << o.err;
        // Either the signal ended it after the sequence, or the sequence was already over.
        EXPECT_TRUE(o.signal == c.signal || o.exitCode == 0) << "exit " << o.exitCode << ", signal " << o.signal;
        EXPECT_NE(o.out.find("Deleted"), std::string::npos) << "the summary comes before the signal: " << o.out;
        expectDumpEquals(copy, kFolder / c.expected);
    }
}

TEST(CliInterrupt, AClosedOutputDoesNotCutTheSequenceShort) {
    FixtureCopy copy(kFolder / "V2000.mdb");
    const Outcome o = runCli({"clean", copy.path(), "--yes", "--show-statements"}, {}, {}, true);
    EXPECT_EQ(o.signal, 0);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    expectDumpEquals(copy, kFolder / "V2000.after_A.json");
}

}  // namespace
}  // namespace vz::clitest
