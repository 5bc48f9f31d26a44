// The large tournament fixture (320,910 player rows, 3-level indexes) dumps to exactly its
// expected JSON. Kept out of the sanitizer run for its size; compared line by line.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "dump_compare.h"
#include "engine/database.h"
#include "engine/dump/dump.h"

namespace fs = std::filesystem;
using namespace vz::engine;

namespace {

const fs::path kLarge = fs::path(VEZEDIRI_FIXTURES) / "zkt/large";

// Splits at each '\n' and keeps empty lines between others, but a final newline adds none:
// "a\n\nb\n" gives "a", "", "b".
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < s.size()) {
        std::size_t nl = s.find('\n', start);
        // An unterminated last line runs to the end of the text; start then passes s.size() and
        // the loop ends.
        if (nl == std::string::npos) nl = s.size();
        out.push_back(s.substr(start, nl - start));
        start = nl + 1;
    }
    return out;
}

class LargeFixture : public ::testing::TestWithParam<const char*> {};

TEST_P(LargeFixture, MatchesExpectedDump) {
    const fs::path db = kLarge / GetParam();
    auto database = Database::open(db, OpenMode::ReadOnly);
    std::ostringstream out;
    writeDump(*database, out);
    const std::string expected = vz::testing::readFileOrGzip((kLarge / (db.stem().string() + ".json.gz")).string());
    const std::string actual = out.str();
    // Equal dumps end here, so the split into lines is paid for only on a mismatch.
    if (actual == expected) return;
    auto e = lines(expected), a = lines(actual);
    // Not an ASSERT: when the counts differ, the loop below still shows where the dumps part.
    EXPECT_EQ(e.size(), a.size());
    int shown = 0;
    // One inserted line shifts all that follow, so reporting stops after ten differences.
    for (std::size_t i = 0; i < std::min(e.size(), a.size()) && shown < 10; ++i)
        if (e[i] != a[i]) {
            ADD_FAILURE() << "line " << i + 1 << "\nexpected: " << e[i].substr(0, 300)
                          << "\nactual:   " << a[i].substr(0, 300);
            ++shown;
        }
}

INSTANTIATE_TEST_SUITE_P(Formats, LargeFixture, ::testing::Values("V2000.mdb", "V2016.accdb"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                             // gtest allows no dot in a test name, so "V2000.mdb" becomes "V2000".
                             return fs::path(param.param).stem().string();
                         });

}  // namespace
