// The statements and the questions word for word, and the rule for what may go into them.
#include <gtest/gtest.h>

#include "data/ado.h"
#include "data/statements.h"

namespace vz::data {
namespace {

// The texts are compared character by character, including the double blanks after words such as
// FROM and WHERE. The length is a second check, against the same slip being made in both copies of
// a text. The league delete counts 50 characters with its marker and both double blanks; with
// single blanks it would be 48.
TEST(Statements, TemplatesAreWordForWordWithTheirLengths) {
    struct Case {
        std::string_view held;
        const char* text;
        std::size_t length;
    };
    const Case cases[] = {
        {kLeagueListQuery, "SELECT  PointLeagueID, PointLeague FROM  PointLeague ORDER BY  PointLeagueID", 76},
        {kContestListQuery,
         "SELECT  PointLeagueContestID, PointLeagueID, ContestDate, ContestName, ContestSession, ContestSegment, "
         "ContestURL FROM  PointLeagueContest WHERE  PointLeagueID = %s ORDER BY  PointLeagueContestID",
         195},
        {kOrphanContestQuery,
         "SELECT  PointLeagueContest.* FROM  PointLeagueContest LEFT JOIN  PointLeague ON  "
         "PointLeagueContest.[PointLeagueID] = PointLeague.[PointLeagueID] WHERE  (((PointLeague.PointLeagueID) Is "
         "Null)) ORDER BY  PointLeagueContest.PointLeagueID",
         235},
        {kOrphanPlayerQuery,
         "SELECT  PointLeaguePlayer.PointLeagueContestID FROM  PointLeaguePlayer LEFT JOIN  PointLeagueContest ON  "
         "PointLeaguePlayer.[PointLeagueContestID] = PointLeagueContest.[PointLeagueContestID] WHERE  "
         "(((PointLeagueContest.PointLeagueContestID) Is Null)) ORDER BY  PointLeaguePlayer.PointLeagueContestID",
         299},
        {kDeletePlayersCommand, "DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = %s", 63},
        {kDeleteContestCommand, "DELETE FROM  PointLeagueContest WHERE  PointLeagueContestID = %s", 64},
        {kDeleteLeagueContestsCommand, "DELETE FROM  PointLeagueContest WHERE  PointLeagueID = %s", 57},
        {kDeleteLeagueCommand, "DELETE FROM  PointLeague WHERE  PointLeagueID = %s", 50},
        {kDeleteNullLinkPlayersCommand, "DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID Is Null", 66},
        {kLeagueDeletionQuestion, "Bekreft at Fjorske %s %s skal slettes", 37},
        {kContestDeletionQuestion, "Bekreft at turnering %s %s skal slettes fra Fjorsken", 52},
        {kOrphanQuestion, "Databasen inneholder turnering og/eller spillere uten anker. Bekreft opprydning (anbefales)",
         91},
    };
    for (const auto& c : cases) {
        // One side is a string_view, so this compares the characters and not two pointers.
        EXPECT_EQ(c.held, c.text);
        EXPECT_EQ(c.held.size(), c.length) << c.text;
    }
}

// A key is one optional minus followed by at least one ASCII digit and nothing else: no plus sign,
// blanks, separators or digits of other scripts. Size is not limited, so the 30-digit number
// passes although no 64-bit integer could hold it. The rule matters because the key becomes part
// of the statement's text.
TEST(Statements, OnlyAWholeNumberInDecimalIsAKey) {
    struct Case {
        std::string key;
        bool accepted;
    };
    // The two entries with a NUL give their length as 2, since a string made from the bare literal
    // would end at the NUL and "7\0" would become the accepted key "7". Literals are split where
    // an escape would otherwise take in the digit after it: "\0" directly followed by 7 reads as
    // the one octal escape \07.
    const Case cases[] = {
        {"7", true},
        {"-3", true},
        {"0", true},
        {"-0", true},
        {"007", true},
        {"2147483647", true},
        {"-2147483648", true},
        {"123456789012345678901234567890", true},
        {"", false},
        {"-", false},
        {" 7", false},
        {"7 ", false},
        {"\t7", false},
        {"7\n", false},
        {"+7", false},
        {"--7", false},
        {"7-", false},
        {"7.0", false},
        {"7,0", false},
        {"1e3", false},
        {"0x10", false},
        {"1;DROP TABLE PointLeague", false},
        {"1 OR 1=1", false},
        {"'7'", false},
        {"\xEF\xBC\x90", false},  // fullwidth digit zero
        {"\xD9\xA3", false},      // Arabic-Indic digit three
        {"\xE2\x88\x92"
         "7",
         false},                         // minus sign U+2212
        {std::string("7\0", 2), false},  // embedded NUL
        {std::string("\0"
                     "7",
                     2),
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isDecimalKey(c.key), c.accepted) << "key [" << c.key << "]";
        if (c.accepted) {
            // An accepted key goes in as it is spelled, so "007" gives "PointLeagueID = 007" with
            // its zeros kept.
            EXPECT_EQ(buildStatement(kDeleteLeagueCommand, c.key),
                      "DELETE FROM  PointLeague WHERE  PointLeagueID = " + c.key);
        } else {
            // The builder has to refuse the same keys as isDecimalKey, so a caller that does not
            // check first still gets no statement.
            EXPECT_THROW(buildStatement(kDeleteLeagueCommand, c.key), Error) << "key [" << c.key << "]";
        }
    }
}

// Leading zeros and the sign of a zero do not count, so "007" equals "7" and "-0" equals "0". Text
// that is not a key equals nothing, not even itself, as the pairs of empty texts and of lone minus
// signs show. The 21-digit pair is beyond 64 bits, so the comparison cannot depend on converting
// to such an integer.
TEST(Statements, KeysCompareByTheirValue) {
    struct Case {
        const char *a, *b;
        bool same;
    };
    const Case cases[] = {
        {"7", "7", true},     {"007", "7", true}, {"-0", "0", true},
        {"-007", "-7", true}, {"7", "-7", false}, {"7", "70", false},
        {"", "", false},      {"7 ", "7", false}, {"1e1", "10", false},
        {"00", "0", true},    {"-", "-", false},  {"123456789012345678901", "123456789012345678901", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(sameKey(c.a, c.b), c.same) << c.a << " " << c.b;
        // Swapping the two keys must not change the answer.
        EXPECT_EQ(sameKey(c.b, c.a), c.same) << c.b << " " << c.a;
    }
}

TEST(Statements, BuildingPutsTheKeyInPlaceOfTheMarker) {
    // Here the marker stands in the middle, so the ORDER BY after it has to survive the
    // replacement.
    EXPECT_EQ(buildStatement(kContestListQuery, "7"),
              "SELECT  PointLeagueContestID, PointLeagueID, ContestDate, ContestName, ContestSession, ContestSegment, "
              "ContestURL FROM  PointLeagueContest WHERE  PointLeagueID = 7 ORDER BY  PointLeagueContestID");
    EXPECT_EQ(buildStatement(kDeletePlayersCommand, "-3"),
              "DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = -3");
    // Templates without a marker come back unchanged.
    EXPECT_EQ(buildStatement(kLeagueListQuery), std::string(kLeagueListQuery));
    EXPECT_EQ(buildStatement(kOrphanPlayerQuery), std::string(kOrphanPlayerQuery));
}

// An empty key and a malformed one get different messages. FAIL leaves the whole test, so if the
// first refusal does not come, the second is not tried.
TEST(Statements, RefusalSaysWhatWasWrong) {
    try {
        buildStatement(kDeleteContestCommand, "");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("empty"), std::string::npos) << e.what();
    }
    try {
        buildStatement(kDeleteContestCommand, "1;DROP");
        FAIL();
    } catch (const Error& e) {
        // The message quotes the refused key, so the user can see which text was wrong.
        EXPECT_NE(std::string(e.what()).find("'1;DROP' is not a whole number"), std::string::npos) << e.what();
    }
}

// Unlike statements, questions are only shown to the user, so the id is not held to the key rule:
// an empty text and "%s" both go in.
TEST(Statements, QuestionsTakeIdAndNameAsTheyAre) {
    struct Case {
        std::string_view question;
        const char *id, *name, *asked;
    };
    const Case cases[] = {
        {kLeagueDeletionQuestion, "7", "Sommer-cup ÆØÅ", "Bekreft at Fjorske 7 Sommer-cup ÆØÅ skal slettes"},
        {kContestDeletionQuestion, "12", "Runde 1", "Bekreft at turnering 12 Runde 1 skal slettes fra Fjorsken"},
        // Nothing current: the two empty texts leave three blanks.
        {kLeagueDeletionQuestion, "", "", "Bekreft at Fjorske   skal slettes"},
        // A marker inside the id or the name is text, not a marker.
        {kLeagueDeletionQuestion, "%s", "50 %s off", "Bekreft at Fjorske %s 50 %s off skal slettes"},
    };
    // Both markers must be found in the template itself. Replacing one after the other in the
    // growing text would put the name into the id's own "%s" and give "Fjorske 50 %s off %s skal
    // slettes".
    for (const Case& c : cases) EXPECT_EQ(buildQuestion(c.question, c.id, c.name), c.asked);
}

// The path is appended to "Data Source=" with no quoting or escaping, and a "%s" in it is not
// treated as a marker.
TEST(Statements, ConnectionStringTakesThePathUnchanged) {
    EXPECT_EQ(buildConnectionString("/data/ZKT.mdb"), "Data Source=/data/ZKT.mdb");
    EXPECT_EQ(buildConnectionString("/my data/a;b 'c\" %s.mdb"), "Data Source=/my data/a;b 'c\" %s.mdb");
}

}  // namespace
}  // namespace vz::data
