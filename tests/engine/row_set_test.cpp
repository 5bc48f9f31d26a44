// The check's compact set of rows: only rows of its own pages are members, each once, and a walk
// gives them in row id order.
#include <gtest/gtest.h>

#include <vector>

#include "engine/index/row_set.h"

namespace vz::engine {
namespace {

TEST(RowSet, HoldsRowsOfItsPagesOnceAndWalksThemInOrder) {
    RowSet set({90, 7, 90, 300});  // any order, repeats count once
    EXPECT_EQ(set.pages(), (std::vector<std::uint32_t>{7, 90, 300}));
    const std::vector<RowId> rows{{300, 0}, {7, 255}, {90, 64}, {7, 0}, {90, 63}, {300, 128}};
    for (RowId r : rows) EXPECT_TRUE(set.insert(r));
    EXPECT_TRUE(set.insert({7, 0}));  // already there: still one member
    EXPECT_EQ(set.size(), rows.size());
    EXPECT_FALSE(set.insert({8, 0}));  // not one of its pages
    EXPECT_FALSE(set.contains({8, 0}));
    EXPECT_FALSE(set.contains({7, 1}));
    EXPECT_TRUE(set.contains({7, 255}));
    std::vector<RowId> walked;
    set.forEach([&](RowId r) { walked.push_back(r); });
    EXPECT_EQ(walked, (std::vector<RowId>{{7, 0}, {7, 255}, {90, 63}, {90, 64}, {300, 0}, {300, 128}}));
    EXPECT_EQ(RowSet().size(), 0u);
}

}  // namespace
}  // namespace vz::engine
