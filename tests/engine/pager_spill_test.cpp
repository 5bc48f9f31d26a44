// A statement larger than its memory budget: the pages it is done with reach the file before its
// commit, yet the statement stays whole or absent, for a reader of ours, after a rollback, and
// after a crash at any of its writes.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "common/stop_at_write.h"
#include "engine/base/error.h"
#include "engine/pager/pager.h"
#include "pager_test_support.h"

namespace fs = std::filesystem;
using namespace vz::engine;
using namespace vz::test;
using namespace vz::pagertest;

namespace {

constexpr std::uint32_t kPages = 24;

// Changes pages 2..21, each finished once changed, except page 3, which is changed again at the
// end; a budget of four pages makes the statement write pages out early more than once.
void bigStatement(Pager& pg) {
    pg.setStatementBudget(4 * kPage);
    for (std::uint32_t n = 2; n < kPages - 2; ++n) {
        std::uint8_t* w = pg.writablePage(n);
        for (std::uint32_t i = 0; i < kPage; i += 5) w[i] = std::uint8_t(w[i] + n);
        if (n != 3) pg.pageFinished(n);
    }
    pg.writablePage(3)[1] ^= 0xff;
}

std::vector<std::uint8_t> afterBigStatement(std::vector<std::uint8_t> b) {
    for (std::uint32_t n = 2; n < kPages - 2; ++n)
        for (std::uint32_t i = 0; i < kPage; i += 5) b[n * kPage + i] = std::uint8_t(b[n * kPage + i] + n);
    b[3 * kPage + 1] ^= 0xff;
    return b;
}

}  // namespace

TEST(PagerSpill, FinishedPagesReachTheFileEarlyAndTheCommitMakesThemWhole) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const auto before = makeFile(db, 3, kPages);
    const auto after = afterBigStatement(before);
    Pager pg(db, OpenMode::ReadWrite);
    pg.setPageSize(kPage);
    Pager reader(db, OpenMode::ReadOnly);
    reader.setPageSize(kPage);
    reader.setBusyTimeout(std::chrono::milliseconds(50));
    pg.begin();
    bigStatement(pg);
    EXPECT_GE(pg.pagesWrittenEarly(), 8u);
    EXPECT_LT(pg.dirtyPageCount(), 8u) << "pages written out leave memory";
    EXPECT_NE(readAll(db), before) << "some pages are in the file before the commit";
    EXPECT_EQ(image(pg), after) << "the statement reads its own pages, in memory or in the file";
    EXPECT_THROW(image(reader), BusyError) << "no reader of ours may see the half-written file";
    EXPECT_THROW(pg.writablePage(2), StateError) << "a page written out is never changed again";
    pg.commit();
    EXPECT_EQ(readAll(db), after);
    EXPECT_EQ(image(reader), after);
    pg.begin();
    pg.writablePage(2)[0] ^= 1;  // a new statement may change it again
    pg.rollback();
}

TEST(PagerSpill, RollbackPutsBackWhatWasWrittenEarly) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const auto before = makeFile(db, 4, kPages);
    Pager pg(db, OpenMode::ReadWrite);
    pg.setPageSize(kPage);
    pg.begin();
    bigStatement(pg);
    ASSERT_GT(pg.pagesWrittenEarly(), 0u);
    pg.rollback();
    EXPECT_EQ(readAll(db), before);
    EXPECT_EQ(image(pg), before);
    // The pager goes on: the same statement again, committed.
    pg.begin();
    bigStatement(pg);
    pg.commit();
    EXPECT_EQ(readAll(db), afterBigStatement(before));
}

// Stopped at every write and sync of the statement, early write-outs included: reopened, the file
// is the state before or after, and a read-only opening sees the same without writing.
TEST(PagerSpill, CrashAtAnyWriteLeavesBeforeOrAfter) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const auto before = makeFile(db, 5, kPages);
    const auto after = afterBigStatement(before);
    long points = 0;
    {
        StopAtWrite counter;
        Pager pg(db, OpenMode::ReadWrite);
        pg.setPageSize(kPage);
        pg.setFaultInjector(&counter);
        pg.begin();
        bigStatement(pg);
        pg.commit();
        points = counter.calls();
        ASSERT_EQ(readAll(db), after);
    }
    ASSERT_GE(points, 30);
    bool sawBefore = false, sawAfter = false;
    for (long k = 0; k < points; ++k) {
        SCOPED_TRACE("stopped at I/O call " + std::to_string(k));
        writeAll(db, before);
        {
            StopAtWrite stop(k);
            Pager pg(db, OpenMode::ReadWrite);
            pg.setPageSize(kPage);
            pg.setFaultInjector(&stop);
            EXPECT_THROW(
                {
                    pg.begin();
                    bigStatement(pg);
                    pg.commit();
                },
                SimulatedCrash);
            EXPECT_THROW(pg.begin(), BrokenError);
        }
        {
            Pager ro(db, OpenMode::ReadOnly);
            ro.setPageSize(kPage);
            const std::vector<std::uint8_t> seen = image(ro);
            EXPECT_TRUE(seen == before || seen == after);
        }
        { Pager rw(db, OpenMode::ReadWrite); }
        const auto now = readAll(db);
        EXPECT_TRUE(now == before || now == after);
        sawBefore |= now == before;
        sawAfter |= now == after;
        EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
    }
    EXPECT_TRUE(sawBefore);
    EXPECT_TRUE(sawAfter);
}

// A write of the file that fails during an early write-out ends the statement with every page
// put back, and the pager goes on.
TEST(PagerSpill, FailedEarlyWriteEndsTheStatementWithTheFileAsBefore) {
    struct FailSixthWrite : FaultInjector {
        int writes = 0;
        void beforeIo(const char*) override {}
        bool ioFails(const char* what) override { return std::string(what) == "database-write" && ++writes == 6; }
    };
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const auto before = makeFile(db, 6, kPages);
    Pager pg(db, OpenMode::ReadWrite);
    pg.setPageSize(kPage);
    FailSixthWrite fail;
    pg.setFaultInjector(&fail);
    pg.begin();
    try {
        bigStatement(pg);
        ADD_FAILURE() << "the failed write was not reported";
    } catch (const IoFailedError& e) {
        EXPECT_NE(std::string(e.what()).find("The change was undone."), std::string::npos) << e.what();
    }
    EXPECT_FALSE(pg.inTransaction());
    EXPECT_EQ(readAll(db), before);
    EXPECT_EQ(image(pg), before);
    pg.setFaultInjector(nullptr);
    pg.begin();
    bigStatement(pg);
    pg.commit();
    EXPECT_EQ(readAll(db), afterBigStatement(before));
}
