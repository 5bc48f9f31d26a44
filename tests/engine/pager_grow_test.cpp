// A statement that adds pages at the file's end: the file grows only with a commit, and a rollback,
// a failed write or a crash at any write leaves it at its old size, byte for byte, also when some
// added pages were written out early and others not yet, leaving a gap.
#include <gtest/gtest.h>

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

constexpr std::uint32_t kPages = 12;
constexpr std::uint32_t kAdded = 10;

std::uint8_t addedByte(std::uint32_t n, std::uint32_t i) { return std::uint8_t(n * 13 + i * 7 + 1); }

// Changes pages 2..7 and adds ten pages, filling each. Under a budget of four pages, added pages
// are written out early, the second one added last of all: the file then has a gap of zeros where
// it will go.
void growingStatement(Pager& pg) {
    pg.setStatementBudget(4 * kPage);
    for (std::uint32_t n = 2; n < 8; ++n) {
        pg.writablePage(n)[n] ^= 0xa5;
        pg.pageFinished(n);
    }
    std::vector<std::uint32_t> added;
    for (std::uint32_t k = 0; k < kAdded; ++k) added.push_back(pg.appendPage());
    for (std::uint32_t n : added) {
        std::uint8_t* w = pg.writablePage(n);
        for (std::uint32_t i = 0; i < kPage; i += 3) w[i] = addedByte(n, i);
        if (n != added[1]) pg.pageFinished(n);
    }
}

std::vector<std::uint8_t> afterGrowingStatement(std::vector<std::uint8_t> b) {
    for (std::uint32_t n = 2; n < 8; ++n) b[n * kPage + n] ^= 0xa5;
    const std::uint32_t first = static_cast<std::uint32_t>(b.size() / kPage);
    b.resize(b.size() + std::size_t(kAdded) * kPage);
    for (std::uint32_t n = first; n < first + kAdded; ++n)
        for (std::uint32_t i = 0; i < kPage; i += 3) b[n * kPage + i] = addedByte(n, i);
    return b;
}

}  // namespace

TEST(PagerGrow, AddedPagesJoinTheFileAtTheCommitOnly) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const auto before = makeFile(db, 7, kPages);
    const auto after = afterGrowingStatement(before);
    Pager pg(db, OpenMode::ReadWrite);
    pg.setPageSize(kPage);
    pg.begin();
    EXPECT_EQ(pg.appendPage(), kPages);
    EXPECT_EQ(pg.pageCount(), kPages + 1);
    EXPECT_EQ(pg.page(kPages).u32(0), 0u) << "an added page starts as zeros";
    pg.rollback();
    EXPECT_EQ(pg.pageCount(), kPages);
    EXPECT_EQ(readAll(db), before);
    {
        const Pager::ReadScope scope(pg);
        EXPECT_THROW(pg.page(kPages), CorruptError) << "the page went with the statement";
    }

    pg.begin();
    growingStatement(pg);
    EXPECT_GT(pg.pagesWrittenEarly(), 0u);
    EXPECT_EQ(image(pg), after) << "the statement reads its added pages, in memory or in the file";
    pg.commit();
    EXPECT_EQ(readAll(db), after);
    EXPECT_EQ(pg.pageCount(), kPages + kAdded);
    Pager reader(db, OpenMode::ReadOnly);
    reader.setPageSize(kPage);
    EXPECT_EQ(image(reader), after);

    // In a batch, whose statements are undone one by one in memory, a statement undone alone takes
    // the pages it added with it, and the batch's end brings the others to the file.
    pg.beginBatch();
    pg.begin();
    const std::uint32_t kept = pg.appendPage();
    pg.writablePage(kept)[5] = 0x42;
    pg.commit();
    pg.begin();
    EXPECT_EQ(pg.appendPage(), kept + 1);
    pg.writablePage(kept + 1)[5] = 0x43;
    pg.rollback();
    EXPECT_EQ(pg.pageCount(), kept + 1);
    pg.begin();
    EXPECT_EQ(pg.appendPage(), kept + 1) << "the number is free again";
    pg.rollback();
    EXPECT_EQ(readAll(db), after) << "nothing reaches the file before the batch ends";
    pg.endBatch();
    std::vector<std::uint8_t> grown = after;
    grown.resize(grown.size() + kPage);
    grown[std::size_t(kept) * kPage + 5] = 0x42;
    EXPECT_EQ(readAll(db), grown);
    EXPECT_EQ(pg.pageCount(), kept + 1);
}

TEST(PagerGrow, RollbackAndAFailedWriteCutTheFileBack) {
    struct FailTenthWrite : FaultInjector {
        int writes = 0;
        void beforeIo(const char*) override {}
        bool ioFails(const char* what) override { return std::string(what) == "database-write" && ++writes == 10; }
    };
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const auto before = makeFile(db, 8, kPages);
    Pager pg(db, OpenMode::ReadWrite);
    pg.setPageSize(kPage);
    pg.begin();
    growingStatement(pg);
    ASSERT_GT(fs::file_size(db), before.size()) << "added pages were written early";
    pg.rollback();
    EXPECT_EQ(readAll(db), before);
    EXPECT_EQ(image(pg), before);

    FailTenthWrite fail;
    pg.setFaultInjector(&fail);
    pg.begin();
    EXPECT_THROW(
        {
            growingStatement(pg);
            pg.commit();
        },
        IoFailedError);
    EXPECT_FALSE(pg.inTransaction());
    EXPECT_EQ(readAll(db), before);
    EXPECT_EQ(image(pg), before);

    pg.setFaultInjector(nullptr);
    pg.begin();
    growingStatement(pg);
    pg.commit();
    EXPECT_EQ(readAll(db), afterGrowingStatement(before));
}

// Stopped at every write and sync: reopened, the file is exactly before or after; a read-only
// opening of the cut-off file sees the state before without reading the added pages or writing.
// Also on an RC4-encoded file, whose added pages are stored encoded like the others.
TEST(PagerGrow, CrashAtAnyWriteLeavesTheOldSizeOrTheWholeStatement) {
    for (const std::uint32_t key : {0u, 0x5eed1234u}) {
        SCOPED_TRACE("page key " + std::to_string(key));
        TempDir t;
        const fs::path db = t.dir / "a.mdb";
        const auto before = makeFile(db, 9, kPages);
        std::vector<std::uint8_t> after;
        long points = 0;
        {
            StopAtWrite counter;
            Pager pg(db, OpenMode::ReadWrite);
            pg.setPageSize(kPage);
            pg.setPageKey(key);
            pg.setFaultInjector(&counter);
            const auto decodedBefore = image(pg);
            pg.begin();
            growingStatement(pg);
            pg.commit();
            points = counter.calls();
            after = readAll(db);
            ASSERT_EQ(image(pg), afterGrowingStatement(decodedBefore));
            if (key == 0) {
                ASSERT_EQ(after, afterGrowingStatement(before));
            }
        }
        bool sawBefore = false, sawAfter = false, sawLonger = false;
        for (long k = 0; k < points; ++k) {
            SCOPED_TRACE("stopped at I/O call " + std::to_string(k) + " of " + std::to_string(points));
            writeAll(db, before);
            {
                StopAtWrite stop(k);
                Pager pg(db, OpenMode::ReadWrite);
                pg.setPageSize(kPage);
                pg.setPageKey(key);
                pg.setFaultInjector(&stop);
                EXPECT_THROW(
                    {
                        pg.begin();
                        growingStatement(pg);
                        pg.commit();
                    },
                    SimulatedCrash);
            }
            const auto cutOff = readAll(db);
            sawLonger |= cutOff.size() > before.size() && cutOff != after;
            {
                Pager ro(db, OpenMode::ReadOnly);
                ro.setPageSize(kPage);  // read as stored: the bytes compare with the file's
                const std::vector<std::uint8_t> seen = image(ro);
                EXPECT_TRUE(seen == before || seen == after);
            }
            EXPECT_EQ(readAll(db), cutOff) << "a read-only opening writes nothing";
            { Pager rw(db, OpenMode::ReadWrite); }
            const auto now = readAll(db);
            EXPECT_TRUE(now == before || now == after);
            sawBefore |= now == before;
            sawAfter |= now == after;
            EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
        }
        EXPECT_TRUE(sawBefore);
        EXPECT_TRUE(sawAfter);
        EXPECT_TRUE(sawLonger) << "some stop left the file longer than before, with the statement unfinished";
    }
}
