// A repair of the large fixture's two player indexes (320,910 rows, three levels), both torn, cut
// off at any of a spread of its writes and syncs as a crash would cut it: the file, once reopened,
// is exactly as before the repair or as after it, never between. A small statement budget makes
// the new trees reach the file in parts before the commit, as a repair of a large file does. Kept
// out of the sanitizer run for its size.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "common/stop_at_write.h"
#include "delete_support.h"
#include "engine/index/index_page.h"
#include "engine/index/index_tree.h"

using namespace vz::engine;
using namespace vz::test;

namespace {

// What a write cut off halfway leaves: the later half of the page's entries zeroed.
void tear(DatabaseImpl& db, const IndexPage& page) {
    const std::size_t from = (page.spans.front().offset + page.usedBytes) / 2;
    std::uint8_t* w = db.pager().writablePage(page.number);
    std::fill(w + from, w + db.traits().pageSize, std::uint8_t(0));
}

}  // namespace

// Small enough that the new trees go to the file in several parts before the commit.
constexpr std::size_t kSmallBudget = 256 * 1024;

TEST(Repair, CutOffAnywhereLeavesTheFileBeforeOrAfter) {
    const fs::path source = fixtures() / "zkt/large/V2016.accdb";
    TempCopy damaged(source);
    {
        DatabaseImpl db(damaged.file, OpenMode::ReadWrite);
        db.pager().begin();
        TableImpl* players = db.anyTable("PointLeaguePlayer");
        for (std::size_t i = 0; i < players->def().physicalIndexes.size(); ++i) {
            IndexCursor c(db.pager(), db.traits(), players->def().physicalIndexes[i].firstPage);
            ASSERT_TRUE(c.first());
            for (int k = 0; k < 3; ++k) ASSERT_TRUE(c.nextLeafEntry());  // a leaf a little way in
            tear(db, c.leaf());
        }
        db.pager().commit();
    }
    const std::string before = readText(damaged.file);
    std::string after;
    long points = 0, firstEarlyWrite = 0, afterFirstWriteOut = 0;
    {
        TempCopy copy(damaged.file);
        StopAtWrite counter;
        auto db = Database::open(copy.file, OpenMode::ReadWrite);
        ASSERT_EQ(db->planRepair().rebuilds.size(), 2u);
        impl(*db).pager().setFaultInjector(&counter);
        impl(*db).pager().setStatementBudget(kSmallBudget);
        db->repair();
        points = counter.calls();
        EXPECT_GT(impl(*db).pager().pagesWrittenEarly(), 100u);
        // Also stopped at the first page written early, and just after that write-out, when every
        // page the journal names holds what the repair wrote.
        const std::vector<std::string>& seen = counter.seen();
        const auto firstWrite = std::find(seen.begin(), seen.end(), "database-write");
        ASSERT_NE(firstWrite, seen.end());
        const auto next = std::find(firstWrite, seen.end(), "journal-write");
        ASSERT_NE(next, seen.end());
        firstEarlyWrite = static_cast<long>(firstWrite - seen.begin());
        afterFirstWriteOut = static_cast<long>(next - seen.begin());
        db.reset();
        after = readText(copy.file);
        ASSERT_NE(after, before);
        auto reopened = Database::open(copy.file, OpenMode::ReadOnly);
        EXPECT_TRUE(reopened->check().problems.empty()) << joined(reopened->check().problems);
    }
    std::vector<long> stops{0, points - 1, firstEarlyWrite, afterFirstWriteOut};
    std::mt19937 rng(29);
    for (int i = 0; i < 10; ++i) stops.push_back(std::uniform_int_distribution<long>(0, points - 1)(rng));
    bool sawBefore = false, sawAfter = false;
    for (long k : stops) {
        SCOPED_TRACE("stopped at I/O call " + std::to_string(k) + " of " + std::to_string(points));
        TempCopy copy(damaged.file);
        {
            StopAtWrite stop(k);
            auto db = Database::open(copy.file, OpenMode::ReadWrite);
            impl(*db).pager().setFaultInjector(&stop);
            impl(*db).pager().setStatementBudget(kSmallBudget);
            EXPECT_THROW(db->repair(), std::runtime_error);
        }
        { auto db = Database::open(copy.file, OpenMode::ReadWrite); }  // plays a journal back
        const std::string now = readText(copy.file);
        EXPECT_TRUE(now == before || now == after);
        sawBefore |= now == before;
        sawAfter |= now == after;
        EXPECT_FALSE(fs::exists(Pager::journalPath(copy.file)));
    }
    EXPECT_TRUE(sawBefore);
    EXPECT_TRUE(sawAfter);
}
