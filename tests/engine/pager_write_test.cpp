// The pager's write side: a statement reaches the file whole or not at all, other writers of ours
// are waited for, Access's lock file keeps it from writing, read-only files stay untouched, and the
// journal does not outlive the opening that made it.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "common/stop_at_write.h"
#include "engine/base/error.h"
#include "engine/os/file.h"
#include "engine/pager/access_lock_file.h"
#include "engine/pager/pager.h"
#include "held_lock.h"
#include "pager_test_support.h"

namespace fs = std::filesystem;
using namespace vz::engine;
using namespace vz::test;
using namespace vz::pagertest;

namespace {

// Changes pages 2, 5 and 7 in one statement.
void changeThreePages(Pager& pg) {
    for (std::uint32_t n : {2u, 5u, 7u}) {
        std::uint8_t* w = pg.writablePage(n);
        for (std::uint32_t i = 0; i < kPage; i += 7) w[i] = std::uint8_t(w[i] ^ 0x5a);
    }
}

}  // namespace

TEST(PagerWrite, CommitWritesChangedPagesAndRemovesJournal) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    auto before = makeFile(db);
    {
        Pager pg(db, OpenMode::ReadWrite);
        pg.setPageSize(kPage);
        pg.begin();
        changeThreePages(pg);
        EXPECT_EQ(pg.dirtyPageCount(), 3u);
        EXPECT_EQ(readAll(db), before) << "nothing reaches the file before commit";
        pg.commit();
        EXPECT_FALSE(pg.inTransaction());
        EXPECT_EQ(pg.lastCommitSyncs(), 3) << "journal, folder (a new journal file), database";
        EXPECT_EQ(byteAt(pg, 2, 0), std::uint8_t(before[2 * kPage] ^ 0x5a));
        // The next statement writes the same journal file again: its name is already durable.
        pg.begin();
        changeThreePages(pg);
        pg.commit();
        EXPECT_EQ(pg.lastCommitSyncs(), 2) << "journal, database";
        EXPECT_EQ(byteAt(pg, 2, 0), before[2 * kPage]);
    }
    EXPECT_EQ(readAll(db), before) << "two statements that undo each other";
    {
        Pager pg(db, OpenMode::ReadWrite);
        pg.setPageSize(kPage);
        pg.begin();
        changeThreePages(pg);
        pg.commit();
    }
    auto after = readAll(db);
    EXPECT_NE(after, before);
    for (std::size_t i = 0; i < after.size(); ++i) {
        std::size_t n = i / kPage;
        bool changed = (n == 2 || n == 5 || n == 7) && (i % kPage) % 7 == 0;
        ASSERT_EQ(after[i], changed ? std::uint8_t(before[i] ^ 0x5a) : before[i]) << i;
    }
    EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
}

TEST(PagerWrite, RollbackAndReadOnlyOpenNeverWrite) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    auto before = makeFile(db);
    {
        Pager pg(db, OpenMode::ReadWrite);
        pg.setPageSize(kPage);
        pg.begin();
        changeThreePages(pg);
        pg.rollback();
        EXPECT_EQ(byteAt(pg, 5, 0), before[5 * kPage]);
        EXPECT_THROW(pg.writablePage(5), StateError);
        EXPECT_THROW(pg.page(5), StateError) << "pages are read within a statement only";
        pg.begin();
        EXPECT_THROW(pg.writablePage(0), Error) << "the header page is never written";
        pg.rollback();
    }
    {
        Pager pg(db, OpenMode::ReadOnly);
        pg.setPageSize(kPage);
        EXPECT_THROW(pg.begin(), ReadOnlyError);
    }
    EXPECT_EQ(readAll(db), before);
    EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
}

// Every point at which a crash can stop a commit: the file afterwards, once reopened, is exactly
// the state before or the state after the statement.
TEST(PagerWrite, CrashAtEveryWriteLeavesBeforeOrAfter) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    auto before = makeFile(db);
    std::vector<std::uint8_t> after;
    long points = 0;
    {
        StopAtWrite counter;
        Pager pg(db, OpenMode::ReadWrite);
        pg.setPageSize(kPage);
        pg.setFaultInjector(&counter);
        pg.begin();
        changeThreePages(pg);
        pg.commit();
        points = counter.calls();
        after = readAll(db);
    }
    writeAll(db, before);
    ASSERT_GE(points, 9);  // records, header, sync, folder; three pages, sync; the journal set aside
    bool sawBefore = false, sawAfter = false;
    for (long k = 0; k < points; ++k) {
        SCOPED_TRACE("stopped at I/O call " + std::to_string(k));
        writeAll(db, before);
        {
            StopAtWrite stop(k);
            Pager pg(db, OpenMode::ReadWrite);
            pg.setPageSize(kPage);
            pg.setFaultInjector(&stop);
            pg.begin();
            changeThreePages(pg);
            EXPECT_THROW(pg.commit(), std::runtime_error);
            EXPECT_THROW(pg.begin(), BrokenError) << "a crashed pager must not write again";
            EXPECT_THROW(image(pg), BrokenError) << "nor read what it may no longer know";
        }
        // A read-only open sees the whole state without touching the file.
        auto onDisk = readAll(db);
        {
            Pager ro(db, OpenMode::ReadOnly);
            ro.setPageSize(kPage);
            const std::vector<std::uint8_t> seen = image(ro);
            EXPECT_TRUE(seen == before || seen == after);
        }
        EXPECT_EQ(readAll(db), onDisk);
        { Pager rw(db, OpenMode::ReadWrite); }
        auto now = readAll(db);
        EXPECT_TRUE(now == before || now == after);
        sawBefore |= now == before;
        sawAfter |= now == after;
        EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
    }
    EXPECT_TRUE(sawBefore);
    EXPECT_TRUE(sawAfter);
}

TEST(PagerWrite, JournalOfAnotherFileIsLeftAloneAndBlocksWriting) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const fs::path other = t.dir / "b.mdb";
    auto before = makeFile(db, 1);
    makeFile(other, 2);
    // A complete journal of b.mdb, moved beside a.mdb.
    {
        // The journal is whole and durable; the first page of the file is about to change.
        StopAtWrite stop = StopAtWrite::atFirst("database-write");
        Pager pg(other, OpenMode::ReadWrite);
        pg.setPageSize(kPage);
        pg.setFaultInjector(&stop);
        pg.begin();
        changeThreePages(pg);
        EXPECT_THROW(pg.commit(), std::runtime_error);
        ASSERT_EQ(stop.seen().back(), "database-write");
    }
    fs::rename(Pager::journalPath(other), Pager::journalPath(db));
    auto journalBytes = readAll(Pager::journalPath(db));
    for (int garble = 0; garble < 3; ++garble) {
        SCOPED_TRACE(garble);
        if (garble == 1) {  // truncated
            auto j = journalBytes;
            j.resize(j.size() - 100);
            writeAll(Pager::journalPath(db), j);
        } else if (garble == 2) {  // not a journal at all
            writeAll(Pager::journalPath(db), std::vector<std::uint8_t>(50, 'x'));
        }
        auto jBefore = readAll(Pager::journalPath(db));
        Pager pg(db, OpenMode::ReadWrite);
        pg.setPageSize(kPage);
        EXPECT_NE(pg.journalNote().find("left alone"), std::string::npos) << pg.journalNote();
        try {
            pg.begin();
            ADD_FAILURE() << "writing must be refused while the journal is there";
        } catch (const JournalInTheWayError& e) {
            EXPECT_NE(std::string(e.what()).find("-journal"), std::string::npos) << e.what();
        }
        EXPECT_EQ(readAll(db), before);
        EXPECT_EQ(readAll(Pager::journalPath(db)), jBefore);
    }
    fs::remove(Pager::journalPath(db));
    Pager pg(db, OpenMode::ReadWrite);
    pg.setPageSize(kPage);
    EXPECT_TRUE(pg.journalNote().empty());
    pg.begin();
    pg.rollback();
}

// The next two need a second process of ours (on Windows the tests of two openings in one process
// stand in for them).
#ifndef _WIN32
TEST(PagerWrite, WriterHeldPastTheBusyTimeoutIsRefused) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    auto before = makeFile(db);
    Child holder([&] {
        static Pager* pg = new Pager(db, OpenMode::ReadWrite);  // lives until the child is killed
        pg->setPageSize(kPage);
        pg->begin();
        return true;
    });
    Pager pg(db, OpenMode::ReadWrite);  // reading is not blocked by a writer that has not committed
    pg.setPageSize(kPage);
    EXPECT_EQ(image(pg), before);
    pg.setBusyTimeout(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    try {
        pg.begin();
        ADD_FAILURE() << "second writer was let in";
    } catch (const BusyError& e) {
        EXPECT_NE(std::string(e.what()).find("being changed by another program"), std::string::npos) << e.what();
    }
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200)) << "it waits first";
    EXPECT_FALSE(pg.inTransaction());
    EXPECT_EQ(readAll(db), before);
}

// A writer of ours that finds another one in a statement waits for it to end, then goes on from
// what that statement left: the pages it changes are the new ones.
TEST(PagerWrite, SecondWriterWaitsForTheFirstAndGoesOnFromItsChanges) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    auto before = makeFile(db);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        {
            Pager pg(db, OpenMode::ReadWrite);
            pg.setPageSize(kPage);
            pg.begin();
            changeThreePages(pg);
            const char c = 1;
            if (::write(fds[1], &c, 1) != 1) _exit(2);
            ::usleep(300 * 1000);
            pg.commit();
        }
        _exit(0);
    }
    ::close(fds[1]);
    char c = 0;
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
    ::close(fds[0]);
    {
        Pager pg(db, OpenMode::ReadWrite);
        pg.setPageSize(kPage);
        EXPECT_EQ(byteAt(pg, 2, 0), before[2 * kPage]) << "a statement not committed is not seen";
        const auto start = std::chrono::steady_clock::now();
        pg.begin();
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100)) << "it waited";
        {
            const Pager::ReadScope scope(pg);
            EXPECT_EQ(pg.page(2).u8(0), std::uint8_t(before[2 * kPage] ^ 0x5a)) << "it reads the other's statement";
        }
        pg.writablePage(3)[1] = 0x33;
        pg.commit();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    auto after = readAll(db);
    EXPECT_EQ(after[2 * kPage], std::uint8_t(before[2 * kPage] ^ 0x5a)) << "the first statement stays";
    EXPECT_EQ(after[3 * kPage + 1], 0x33);
    EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
}
#endif

// Two openings in one process are two writers like any others.
TEST(PagerWrite, WriterInThisProcessExcludesAnotherOpening) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    auto before = makeFile(db);
    Pager a(db, OpenMode::ReadWrite), b(db, OpenMode::ReadWrite);
    a.setPageSize(kPage);
    b.setPageSize(kPage);
    b.setBusyTimeout(std::chrono::milliseconds(50));
    EXPECT_EQ(byteAt(b, 5, 0), before[5 * kPage]);
    a.begin();
    EXPECT_THROW(b.begin(), BusyError);
    changeThreePages(a);
    a.commit();
    // b read the file before a's statement: it goes on from a's pages, never from its own old ones.
    b.begin();
    EXPECT_EQ(b.writablePage(5)[0], std::uint8_t(before[5 * kPage] ^ 0x5a));
    b.writablePage(5)[1] = 0x11;
    b.commit();
    auto after = readAll(db);
    EXPECT_EQ(after[5 * kPage], std::uint8_t(before[5 * kPage] ^ 0x5a));
    EXPECT_EQ(after[5 * kPage + 1], 0x11);
    EXPECT_EQ(after[7 * kPage], std::uint8_t(before[7 * kPage] ^ 0x5a));
}

TEST(PagerWrite, HeldAccessLockFileBlocksAndFreeOneDoesNot) {
    struct Case {
        const char* db;
        const char* lock;
    };
    for (Case c : {Case{"a.mdb", "a.ldb"}, Case{"b.accdb", "b.laccdb"}, Case{"c.MDB", "c.ldb"}}) {
        SCOPED_TRACE(c.db);
        TempDir t;
        const fs::path db = t.dir / c.db;
        const fs::path lock = t.dir / c.lock;
        EXPECT_EQ(accessLockFilePath(db), lock);
        auto before = makeFile(db);
        writeAll(lock, std::vector<std::uint8_t>(64, ' '));
        {  // nobody holds it: no obstacle
            Pager pg(db, OpenMode::ReadWrite);
            pg.setPageSize(kPage);
            pg.begin();
            pg.rollback();
        }
        {  // another process locks one byte, far past the end as Access does per user
            HeldLock holder(lock, 0x10000000, 1, true);
            Pager pg(db, OpenMode::ReadWrite);
            pg.setPageSize(kPage);
            try {
                pg.begin();
                ADD_FAILURE() << "held lock file ignored";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find(utf8Of(lock)), std::string::npos) << e.what();
            }
            EXPECT_EQ(readAll(db), before);
        }
    }
}

TEST(PagerWrite, LockFileTakenDuringStatementStopsCommit) {
    TempDir t;
    const fs::path db = t.dir / "a.accdb";
    const fs::path lock = t.dir / "a.laccdb";
    auto before = makeFile(db);
    writeAll(lock, std::vector<std::uint8_t>(64, ' '));
    Pager pg(db, OpenMode::ReadWrite);
    pg.setPageSize(kPage);
    pg.begin();
    changeThreePages(pg);
    HeldLock holder(lock, 0, 1, false);
    EXPECT_THROW(pg.commit(), Error);
    EXPECT_FALSE(pg.inTransaction());
    EXPECT_EQ(readAll(db), before);
    EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
}

TEST(PagerWrite, ReadOnlyFileOrFolderReadsButRefusesWriting) {
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "read-only folder" : "read-only file");
#ifdef _WIN32
        if (folder) continue;  // Windows never enforces a folder's read-only mark (see file_win32.cpp)
#endif
        TempDir t;
        const fs::path db = t.dir / "a.mdb";
        auto before = makeFile(db);
        fs::permissions(folder ? t.dir : db,
                        folder ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_read);
        Pager pg(db, OpenMode::ReadWrite);
        pg.setPageSize(kPage);
        EXPECT_EQ(byteAt(pg, 3, 9), before[3 * kPage + 9]);
        try {
            pg.begin();
            ADD_FAILURE() << "write allowed";
        } catch (const Error& e) {
            EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
        }
        fs::permissions(t.dir, fs::perms::owner_all);
        EXPECT_EQ(readAll(db), before);
        EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
    }
}

// A write of the file that fails as a full or failing disk would fail it, after some of the
// statement's pages reached the file: the pages are put back from the journal, the commit says it
// was undone, and the pager goes on.
TEST(PagerWrite, FailedWriteOfTheFileIsPutBackFromTheJournal) {
    struct FailAtPage : FaultInjector {
        int writes = 0;
        int failAt;
        explicit FailAtPage(int n) : failAt(n) {}
        void beforeIo(const char*) override {}
        bool ioFails(const char* what) override { return std::string(what) == "database-write" && writes++ == failAt; }
    };
    for (int failAt : {0, 2}) {
        SCOPED_TRACE("failing write " + std::to_string(failAt));
        TempDir t;
        const fs::path db = t.dir / "a.mdb";
        const auto before = makeFile(db);
        Pager pg(db, OpenMode::ReadWrite);
        pg.setPageSize(kPage);
        FailAtPage fail(failAt);
        pg.setFaultInjector(&fail);
        pg.begin();
        changeThreePages(pg);
        try {
            pg.commit();
            ADD_FAILURE() << "the failed write was not reported";
        } catch (const IoFailedError& e) {
            EXPECT_NE(std::string(e.what()).find("The change was undone."), std::string::npos) << e.what();
        }
        EXPECT_EQ(readAll(db), before);
        EXPECT_EQ(image(pg), before);
        pg.setFaultInjector(nullptr);
        pg.begin();
        changeThreePages(pg);
        pg.commit();
        EXPECT_EQ(readAll(db)[2 * kPage], std::uint8_t(before[2 * kPage] ^ 0x5a));
    }
}
