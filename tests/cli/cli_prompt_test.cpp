// Every deletion asks first, naming what it deletes (as the window's question does, for the
// tournament deletions), and goes on only on "y" or "yes" typed at a terminal or on --yes; no
// terminal and no --yes is a no, said clearly.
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

// ---- Deleting rows of any table: delete-rows, and a DELETE through sql -----------------------------

// The player rows of contest 3 (8 of the 47), the same way through each command.
struct RowDeletion {
    const char* what;
    std::vector<std::string> args;  // the file goes in at position 1
    std::string question;           // up to the file's name, which follows in quotes
    const char* deleted;            // standard output once done
};

const char* const kWithDelete =
    "WITH c AS (SELECT 3 AS id) DELETE FROM PointLeaguePlayer WHERE PointLeagueContestID IN (SELECT id FROM c)";

const RowDeletion kRowDeletions[] = {
    {"delete-rows",
     {"delete-rows", "", "PointLeaguePlayer", "PointLeagueContestID", "3"},
     "Delete every row of 'PointLeaguePlayer' whose PointLeagueContestID is 3 from '",
     "8\n"},
    {"sql DELETE",
     {"sql", "", "DELETE FROM PointLeaguePlayer WHERE PointLeagueContestID = 3"},
     "Run \"DELETE FROM PointLeaguePlayer WHERE PointLeagueContestID = 3\" on '",
     "8 rows deleted\n"},
    // Writing, though its first word is not DELETE.
    {"sql WITH ... DELETE",
     {"sql", "", kWithDelete},
     std::string("Run \"") + kWithDelete + "\" on '",
     "8 rows deleted\n"},
};

// Which rows the file holds: contest 3's players gone or not, and how many rows in all.
std::string playerRows(const FixtureCopy& copy) {
    return runCli({"sql", copy.path(),
                   "SELECT SUM(PointLeagueContestID = 3) AS contest3, COUNT(*) AS players FROM PointLeaguePlayer"})
        .out;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

TEST(CliPrompt, RowDeletionsAskLikeEveryOtherDeletion) {
    enum class Way { Typed, NoTerminal, Option };
    struct Answer {
        const char* how;
        Way way;
        const char* given;  // typed at the terminal, waiting on the pipe, or the option
        bool deletes;
    };
    const Answer answers[] = {
        {"y typed", Way::Typed, "y", true},
        {"n typed", Way::Typed, "n", false},
        {"Enter alone", Way::Typed, "", false},
        {"end of input (Ctrl+D)", Way::Typed, "\x04", false},
        {"no terminal, a yes waiting on the pipe", Way::NoTerminal, "y\n", false},
        {"no terminal, nothing on the pipe", Way::NoTerminal, "", false},
        {"--yes", Way::Option, "--yes", true},
        {"-y", Way::Option, "-y", true},
    };
    for (const auto& d : kRowDeletions) {
        for (const auto& a : answers) {
            SCOPED_TRACE(std::string(d.what) + ", " + a.how);
#ifdef _WIN32
            if (a.way == Way::Typed) continue;  // a terminal is a pseudo-terminal here, which only POSIX offers
#endif
            FixtureCopy copy(orphansDb());
            const std::vector<std::string> args = withFile(d.args, copy);
            const std::string question = d.question + copy.path() + "'?";
            Outcome o;
            std::string said;  // what the person or the script is told
            switch (a.way) {
            case Way::Typed:
#ifndef _WIN32
                o = runCliAtTerminal(args, a.given);
                EXPECT_NE(o.out.find(question + " [y/N] "), std::string::npos) << o.out;
                said = o.out;
#endif
                break;
            case Way::NoTerminal:
                o = runCli(args, a.given);
                EXPECT_NE(o.err.find(question + "\n"), std::string::npos) << o.err;
                EXPECT_NE(o.err.find("no terminal to confirm on, taken as no (give --yes to confirm)"),
                          std::string::npos)
                    << o.err;
                said = o.err;
                break;
            case Way::Option: {
                std::vector<std::string> confirmed = args;
                confirmed.push_back(a.given);
                o = runCli(confirmed);
                EXPECT_EQ(o.err, "") << "nothing is asked";
                EXPECT_EQ(o.out, d.deleted);
                said = o.out;
                break;
            }
            }
            if (a.deletes) {
                EXPECT_EQ(o.exitCode, 0) << said;
                std::string shown = d.deleted;  // a terminal ends its lines with CR LF
                shown.insert(shown.size() - 1, "\r");
                EXPECT_TRUE(endsWith(said, a.way == Way::Typed ? shown : d.deleted)) << said;
                EXPECT_EQ(playerRows(copy), "contest3\tplayers\n0\t39\n");
            } else {
                EXPECT_EQ(o.exitCode, 1) << said;
                EXPECT_NE(said.find("vezediri-cli: not confirmed; nothing deleted"), std::string::npos) << said;
                EXPECT_EQ(o.out.find(d.deleted), std::string::npos) << o.out;
                EXPECT_TRUE(readBytes(copy.file) == readBytes(orphansDb())) << "a no must leave the file byte for byte";
            }
        }
    }
}

// A query changes nothing, so it asks nothing, even where someone could answer.
#ifndef _WIN32
TEST(CliPrompt, AQueryNeverAsks) {
    FixtureCopy copy(orphansDb());
    const Outcome o = runCliAtTerminal({"sql", copy.path(), "SELECT COUNT(*) AS n FROM PointLeague"}, "n");
    EXPECT_EQ(o.exitCode, 0) << o.out;
    EXPECT_EQ(o.out, "n\r\n3\r\n");
}
#endif

}  // namespace
}  // namespace vz::clitest
