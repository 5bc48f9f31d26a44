// Batches: several statements reach the file in one commit. Each statement stays atomic and sees
// the ones before it; a failing one is undone alone; nothing reaches the file before the batch's
// commit, unless its pages outgrow the budget; a crash leaves the file before or after the batch.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "common/stop_at_write.h"
#include "engine/base/error.h"
#include "engine/pager/pager.h"
#include "pager_test_support.h"

namespace fs = std::filesystem;
using namespace vz::engine;
using vz::test::StopAtWrite;
using namespace vz::pagertest;

namespace {

void flip(Pager& pg, std::uint32_t page, std::size_t offset) {
    std::uint8_t* w = pg.writablePage(page);
    w[offset] = std::uint8_t(w[offset] ^ 0xff);
}

// Three statements of a batch: page 2 byte 0; page 2 byte 1 and page 5 byte 0; page 7 byte 0 and
// page 2 byte 2, rolled back. Leaves the batch pending. Growing, the second statement also adds a
// page (byte 0 set) and so does the third, rolled back.
void threeStatements(Pager& pg, bool grow = false) {
    pg.beginBatch();
    pg.begin();
    flip(pg, 2, 0);
    pg.commit();
    pg.begin();
    flip(pg, 2, 1);
    flip(pg, 5, 0);
    if (grow) flip(pg, pg.appendPage(), 0);
    pg.commit();
    pg.begin();
    flip(pg, 7, 0);
    if (grow) flip(pg, pg.appendPage(), 0);
    flip(pg, 2, 2);
    pg.rollback();
}

std::vector<std::uint8_t> withBatch(std::vector<std::uint8_t> b, bool grow = false) {
    for (std::size_t at : {2 * kPage, 2 * kPage + 1, 5 * kPage}) b[at] = std::uint8_t(b[at] ^ 0xff);
    if (grow) {
        b.resize(b.size() + kPage);
        b[b.size() - kPage] = 0xff;
    }
    return b;
}

}  // namespace

TEST(PagerBatch, StatementsSeeEachOtherAndReachTheFileTogether) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const auto before = makeFile(db);
    const auto after = withBatch(before);
    Pager pg(db, OpenMode::ReadWrite);
    pg.setPageSize(kPage);
    threeStatements(pg);
    EXPECT_TRUE(pg.hasPending());
    EXPECT_FALSE(pg.inTransaction());
    EXPECT_EQ(image(pg), after) << "the batch's statements, without the one rolled back";
    EXPECT_EQ(readAll(db), before) << "nothing in the file before the batch's commit";
    {
        Pager other(db, OpenMode::ReadWrite);
        other.setPageSize(kPage);
        other.setBusyTimeout(std::chrono::milliseconds(50));
        EXPECT_EQ(image(other), before) << "another opening reads the file as it was";
        EXPECT_THROW(other.begin(), BusyError) << "and cannot write while the batch holds the writer's lock";
    }
    EXPECT_THROW(pg.beginBatch(), StateError) << "batches do not nest";
    pg.endBatch();
    EXPECT_FALSE(pg.hasPending());
    EXPECT_FALSE(pg.inBatch());
    EXPECT_EQ(pg.lastCommitSyncs(), 3) << "one commit: journal, folder (a new journal), database";
    EXPECT_EQ(readAll(db), after);
    // After the batch, statements commit one by one again.
    pg.begin();
    flip(pg, 3, 0);
    pg.commit();
    EXPECT_EQ(readAll(db)[3 * kPage], std::uint8_t(before[3 * kPage] ^ 0xff));
}

TEST(PagerBatch, EmptyOrUndoneBatchWritesNothingAndLetsOthersWrite) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const auto before = makeFile(db);
    Pager pg(db, OpenMode::ReadWrite);
    pg.setPageSize(kPage);
    pg.beginBatch();
    pg.endBatch();
    pg.beginBatch();
    pg.begin();
    flip(pg, 4, 0);
    pg.rollback();
    EXPECT_FALSE(pg.hasPending()) << "nothing pending: the writer's lock is given up";
    Pager other(db, OpenMode::ReadWrite);
    other.setPageSize(kPage);
    other.setBusyTimeout(std::chrono::milliseconds(50));
    other.begin();
    other.rollback();
    pg.begin();
    pg.commit();  // a statement that changed nothing
    EXPECT_FALSE(pg.hasPending());
    pg.endBatch();
    EXPECT_EQ(pg.lastCommitSyncs(), 0);
    EXPECT_EQ(readAll(db), before);
    EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
}

// A batch whose changed pages pass the budget writes them at the statement that passes it, and goes
// on: what is written is whole statements only.
TEST(PagerBatch, PagesPastTheBudgetAreWrittenAtThatStatement) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    auto expected = makeFile(db);
    Pager pg(db, OpenMode::ReadWrite);
    pg.setPageSize(kPage);
    pg.setBatchBudget(2 * kPage);  // two changed pages
    pg.beginBatch();
    auto statement = [&](std::initializer_list<std::uint32_t> pages) {
        pg.begin();
        for (std::uint32_t n : pages) {
            flip(pg, n, 9);
            expected[n * kPage + 9] = std::uint8_t(expected[n * kPage + 9] ^ 0xff);
        }
        pg.commit();
    };
    const auto untouched = readAll(db);
    statement({1, 2});
    EXPECT_TRUE(pg.hasPending());
    EXPECT_EQ(readAll(db), untouched);
    statement({3});
    EXPECT_FALSE(pg.hasPending()) << "three pages pass the budget";
    EXPECT_EQ(readAll(db), expected) << "both statements written, whole";
    const auto written = expected;
    statement({4});
    EXPECT_TRUE(pg.hasPending()) << "the batch goes on";
    EXPECT_EQ(readAll(db), written);
    pg.endBatch();
    EXPECT_EQ(readAll(db), expected);
}

// The commit that ends a batch, stopped at every write and sync: reopened, the file is as before the
// batch or as after it, never in between, also when the batch added a page. A pager that goes with
// its batch pending writes nothing.
TEST(PagerBatch, CrashLeavesTheFileBeforeOrAfterTheWholeBatch) {
    for (const bool grow : {false, true}) {
        SCOPED_TRACE(grow ? "growing" : "in place");
        TempDir t;
        const fs::path db = t.dir / "a.mdb";
        const auto before = makeFile(db);
        const auto after = withBatch(before, grow);
        {
            Pager pg(db, OpenMode::ReadWrite);
            pg.setPageSize(kPage);
            threeStatements(pg, grow);
        }
        EXPECT_EQ(readAll(db), before) << "a batch never ended reaches nothing";
        long points = 0;
        {
            StopAtWrite counter;
            Pager pg(db, OpenMode::ReadWrite);
            pg.setPageSize(kPage);
            pg.setFaultInjector(&counter);
            threeStatements(pg, grow);
            pg.endBatch();
            points = counter.calls();
        }
        ASSERT_EQ(readAll(db), after);
        ASSERT_GE(points, 6);
        for (long k = 0; k < points; ++k) {
            SCOPED_TRACE("stopped at I/O call " + std::to_string(k));
            writeAll(db, before);
            {
                StopAtWrite stop(k);
                Pager pg(db, OpenMode::ReadWrite);
                pg.setPageSize(kPage);
                pg.setFaultInjector(&stop);
                threeStatements(pg, grow);
                try {
                    pg.endBatch();
                } catch (const std::runtime_error&) {}
            }
            { Pager rw(db, OpenMode::ReadWrite); }
            const auto now = readAll(db);
            EXPECT_TRUE(now == before || now == after);
            EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
        }
    }
}

// Another program that writes the file while a batch waits: the batch is refused whole at its
// commit, and the other program's bytes stay.
TEST(PagerBatch, FileChangedByAnotherProgramMeanwhileRefusesTheBatch) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const auto before = makeFile(db);
    Pager pg(db, OpenMode::ReadWrite);
    pg.setPageSize(kPage);
    threeStatements(pg);
    auto changed = before;
    changed[5 * kPage] = std::uint8_t(changed[5 * kPage] + 1);
    writeAll(db, changed);
    EXPECT_THROW(pg.endBatch(), FileChangedError);
    EXPECT_FALSE(pg.inBatch());
    EXPECT_FALSE(pg.hasPending());
    EXPECT_EQ(readAll(db), changed);
    EXPECT_EQ(image(pg), changed) << "the next statement reads the file afresh";
}
