// The pager's read side: pages read on demand within statements, a statement that begins after
// another program changed the file reads the new contents, a file shortened, replaced or removed
// while open gives a clear error (never a crash), and a journal cut off mid-statement is read in
// place of the file by an opening that does not write.
#include <gtest/gtest.h>

#include "common/stop_at_write.h"
#include "engine/base/error.h"
#include "pager_test_support.h"

using namespace vz::engine;
using namespace vz::pagertest;

TEST(PagerRead, PagesAreReadWithinStatementsOnly) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const auto bytes = makeFile(db, 3, 40);
    Pager pg(db, OpenMode::ReadOnly);
    pg.setPageSize(kPage);
    EXPECT_EQ(pg.pageCount(), 40u);
    EXPECT_THROW(pg.page(1), StateError);
    EXPECT_EQ(image(pg), bytes);
    const Pager::ReadScope scope(pg);
    EXPECT_THROW(pg.page(40), CorruptError);
}

TEST(PagerRead, AStatementAfterAnotherProgramsChangeReadsTheNewContents) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    auto bytes = makeFile(db, 3, 40);
    Pager pg(db, OpenMode::ReadOnly);
    pg.setPageSize(kPage);
    int reloads = 0;
    pg.setReloadHook([&] { ++reloads; });
    EXPECT_EQ(byteAt(pg, 30, 7), bytes[30 * kPage + 7]);
    bytes[30 * kPage + 7] ^= 0xff;
    writeAll(db, bytes);  // another program, in place
    EXPECT_EQ(byteAt(pg, 30, 7), bytes[30 * kPage + 7]);
    EXPECT_GE(reloads, 1);
    // Within a statement the pages stay as the statement found them.
    const Pager::ReadScope scope(pg);
    const PageRef held = pg.page(30);
    const std::uint8_t was = held.u8(7);
    bytes[30 * kPage + 7] ^= 0xff;
    writeAll(db, bytes);
    EXPECT_EQ(pg.page(30).u8(7), was);
    EXPECT_EQ(held.u8(7), was);
}

TEST(PagerRead, FileShortenedReplacedOrRemovedWhileOpen) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const auto bytes = makeFile(db, 3, 64);
    Pager pg(db, OpenMode::ReadOnly);
    pg.setPageSize(kPage);
    {  // shortened while a statement reads it: its next read of a page now gone says so
        const Pager::ReadScope scope(pg);
        EXPECT_EQ(pg.page(1).u8(0), bytes[kPage]);
        EXPECT_EQ(pg.page(2).u8(0), bytes[2 * kPage]);
        EXPECT_EQ(pg.page(3).u8(0), bytes[3 * kPage]);  // a walk forward reads ahead
        fs::resize_file(db, 10 * kPage);
        EXPECT_EQ(pg.page(4).u8(0), bytes[4 * kPage]) << "it was read ahead already";
        try {
            (void)pg.page(50);
            ADD_FAILURE() << "a page past the new end was read";
        } catch (const FileChangedError& e) {
            EXPECT_NE(std::string(e.what()).find("became shorter"), std::string::npos) << e.what();
        }
    }
    {  // the next statement reads the file as it is now
        const Pager::ReadScope scope(pg);
        EXPECT_EQ(pg.pageCount(), 10u);
        EXPECT_THROW(pg.page(50), CorruptError);
    }
    // Replaced: the next statement reads the new file.
    const fs::path other = t.dir / "b.mdb";
    const auto otherBytes = makeFile(other, 4, 12);
    replaceFile(other, db);
    EXPECT_EQ(image(pg), otherBytes);
    // Removed: a statement under way goes on with what it opened; the next one is refused.
    {
        const Pager::ReadScope scope(pg);
        removeWhileOpen(db);
        EXPECT_EQ(pg.page(11).u8(3), otherBytes[11 * kPage + 3]);
    }
    try {
        image(pg);
        ADD_FAILURE() << "a removed file was read";
    } catch (const FileChangedError& e) {
        EXPECT_NE(std::string(e.what()).find("removed or renamed"), std::string::npos) << e.what();
    }
}

TEST(PagerRead, PagesStayWhileHeldHoweverTheCacheTurnsOver) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const std::uint32_t pages = 4000;  // 16 MB: four times the cache
    const auto bytes = makeFile(db, 5, pages);
    Pager pg(db, OpenMode::ReadOnly);
    pg.setPageSize(kPage);
    const Pager::ReadScope scope(pg);
    const PageRef first = pg.page(1);
    for (std::uint32_t n = 0; n < pages; ++n)
        ASSERT_EQ(pg.page(n).u32(100), ByteView(bytes.data(), bytes.size()).u32(std::size_t(n) * kPage + 100)) << n;
    EXPECT_TRUE(std::equal(first.data(), first.data() + kPage, bytes.data() + kPage));
}

TEST(PagerRead, ACutOffStatementIsReadAsBeforeUntilAWritingOpeningUndoesIt) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const auto before = makeFile(db);
    {
        // Two of the three pages reach the file, then the process dies.
        int written = 0;
        struct AfterTwoPages : FaultInjector {
            int& written;
            explicit AfterTwoPages(int& w) : written(w) {}
            void beforeIo(const char* what) override {
                if (std::string(what) == "database-write" && written++ == 2) throw vz::test::SimulatedCrash();
            }
        } crash(written);
        Pager pg(db, OpenMode::ReadWrite);
        pg.setPageSize(kPage);
        pg.setFaultInjector(&crash);
        pg.begin();
        for (std::uint32_t n : {2u, 5u, 7u}) pg.writablePage(n)[0] ^= 0xff;
        EXPECT_THROW(pg.commit(), vz::test::SimulatedCrash);
    }
    const auto cutOff = readAll(db);
    ASSERT_NE(cutOff, before);
    ASSERT_TRUE(fs::exists(Pager::journalPath(db)));
    {
        Pager ro(db, OpenMode::ReadOnly);
        ro.setPageSize(kPage);
        EXPECT_EQ(image(ro), before);
        EXPECT_NE(ro.journalNote().find("undoes it the next time the database is opened for changes"),
                  std::string::npos)
            << ro.journalNote();
        EXPECT_EQ(ro.journalNote().find("cannot be written"), std::string::npos) << ro.journalNote();
    }
    EXPECT_EQ(readAll(db), cutOff) << "an opening for reading changes nothing";
    {
        Pager rw(db, OpenMode::ReadWrite);
        EXPECT_NE(rw.journalNote().find("was undone"), std::string::npos) << rw.journalNote();
    }
    EXPECT_EQ(readAll(db), before);
    EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
}
