// The small pieces of the command line that decide on their own: what counts as a yes and when the
// progress count shows.
#include <gtest/gtest.h>

#include <sstream>

#include "progress_line.h"
#include "prompt.h"

namespace vz::cli {
namespace {

// isYes ignores letter case and drops blanks and a carriage return at the ends only, so "yes \r"
// agrees while "y es" and "y\ty" do not.
TEST(CliUnits, OnlyYAndYesAgree) {
    for (const char* yes : {"y", "Y", "yes", "YES", "Yes", "  y", "yes \r"}) EXPECT_TRUE(isYes(yes)) << yes;
    for (const char* no : {"", " ", "n", "no", "ye", "yess", "y es", "ja", "ok", "1", "y\ty"})
        EXPECT_FALSE(isYes(no)) << no;
}

TEST(CliUnits, ANoAtEndOfInputAndAnAnswerAreReadFromTheChannel) {
    struct Case {
        const char* input;
        bool terminal, assumeYes, expected;
    };
    const Case cases[] = {
        {"", true, false, false},                                      // end of input
        {"y\n", true, false, true},   {"n\ny\n", true, false, false},  // only the first line answers
        {"y\n", false, false, false},                                  // no terminal: not even read
        {"", false, true, true},                                       // --yes
    };
    for (const auto& c : cases) {
        std::istringstream in(c.input);
        std::ostringstream out;
        EXPECT_EQ(confirmDeletion("Q?", c.assumeYes, {in, out, c.terminal}), c.expected) << c.input;
        // The waiting "y\n" would have been a yes, so a read position still at 0 shows it was left
        // in the stream and not read and then ignored.
        if (!c.terminal && !c.assumeYes) {
            EXPECT_EQ(in.tellg(), 0) << "nothing may be read without a terminal";
        }
        if (c.assumeYes) {
            EXPECT_TRUE(out.str().empty());
        }
    }
}

TEST(CliUnits, ProgressShowsOnlyOnATerminalForLongRunsAndEndsItsLine) {
    {
        std::ostringstream out;
        {
            ProgressLine p(out, true, "x");
            // The total is ShownFrom - 1, the longest run that must still print nothing on a
            // terminal.
            for (int i = 1; i < ProgressLine::ShownFrom; ++i) p(i, ProgressLine::ShownFrom - 1);
        }
        EXPECT_TRUE(out.str().empty());
    }
    {
        std::ostringstream out;
        {
            ProgressLine p(out, false, "x");
            for (int i = 1; i <= 500; ++i) p(i, 500);
        }
        EXPECT_TRUE(out.str().empty());
    }
    std::ostringstream out;
    {
        ProgressLine p(out, true, "cleaning");
        for (int i = 1; i <= 500; ++i) p(i, 500);
    }
    const std::string shown = out.str();
    // The expected text is 32 characters from \r to \n, so a last match at size() - 32 means the
    // output ends with it. The block above has closed by then, so whatever the destructor writes
    // is included.
    EXPECT_EQ(shown.rfind("\rcleaning: 500 of 500 deletions\n"), shown.size() - 32) << shown;
    // A redraw starts with a carriage return, so counting them counts redraws: 500 steps must
    // share fewer than 20.
    EXPECT_LT(std::count(shown.begin(), shown.end(), '\r'), 20) << "redrawn for every step";
}

}  // namespace
}  // namespace vz::cli
