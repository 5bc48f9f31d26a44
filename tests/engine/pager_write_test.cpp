// The pager's write side: a statement reaches the file whole or not at all, other writers and
// Access's lock file keep it from writing, and read-only files stay untouched.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/pager/access_lock_file.h"
#include "engine/pager/pager.h"

namespace fs = std::filesystem;
using namespace vz::engine;

namespace {

constexpr std::uint32_t kPage = 4096;

std::vector<std::uint8_t> readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeAll(const fs::path& p, const std::vector<std::uint8_t>& b) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

struct TempDir {
    fs::path dir;
    TempDir() {
        char tmpl[] = "/tmp/vz-pager-XXXXXX";
        dir = ::mkdtemp(tmpl);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, ec);
        fs::remove_all(dir, ec);
    }
};

// A file of 8 pages of pseudo-random bytes: enough for the pager, which does not read the format.
std::vector<std::uint8_t> makeFile(const fs::path& p, unsigned seed = 1) {
    std::vector<std::uint8_t> b(8 * kPage);
    std::mt19937 rng(seed);
    for (auto& x : b) x = std::uint8_t(rng());
    writeAll(p, b);
    return b;
}

// Changes pages 2, 5 and 7 in one statement.
void changeThreePages(Pager& pg) {
    for (std::uint32_t n : {2u, 5u, 7u}) {
        std::uint8_t* w = pg.writablePage(n);
        for (std::uint32_t i = 0; i < kPage; i += 7) w[i] = std::uint8_t(w[i] ^ 0x5a);
    }
}

struct StopAt : FaultInjector {
    int stopAt;
    int calls = 0;
    std::vector<std::string> seen;
    explicit StopAt(int n) : stopAt(n) {}
    void beforeIo(const char* what) override {
        seen.emplace_back(what);
        if (calls++ == stopAt) throw std::runtime_error("crash");
    }
};

// Runs fn in a child process that signals once it holds what it takes, then waits to be killed.
struct Child {
    pid_t pid = -1;
    template <class F> explicit Child(F fn) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            int ok = fn() ? 1 : 0;
            char c = char(ok);
            if (::write(fds[1], &c, 1) != 1) _exit(2);
            ::pause();
            _exit(0);
        }
        ::close(fds[1]);
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c != 1) throw std::runtime_error("child could not take its lock");
        ::close(fds[0]);
    }
    ~Child() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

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
        EXPECT_EQ(pg.page(2).u8(0), std::uint8_t(before[2 * kPage] ^ 0x5a));
    }
    auto after = readAll(db);
    EXPECT_NE(after, before);
    for (std::size_t i = 0; i < after.size(); ++i) {
        std::size_t n = i / kPage;
        bool changed = (n == 2 || n == 5 || n == 7) && (i % kPage) % 7 == 0;
        ASSERT_EQ(after[i], changed ? std::uint8_t(before[i] ^ 0x5a) : before[i]) << i;
    }
    EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
    EXPECT_FALSE(fs::exists(fs::path(Pager::journalPath(db)) += ".tmp"));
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
        EXPECT_EQ(pg.page(5).u8(0), before[5 * kPage]);
        EXPECT_THROW(pg.writablePage(5), Error);
        pg.begin();
        EXPECT_THROW(pg.writablePage(0), Error) << "the header page is never written";
        pg.rollback();
    }
    {
        Pager pg(db, OpenMode::ReadOnly);
        pg.setPageSize(kPage);
        EXPECT_THROW(pg.begin(), Error);
    }
    EXPECT_EQ(readAll(db), before);
}

// Every point at which a crash can stop a commit: the file afterwards, once reopened, is exactly
// the state before or the state after the statement.
TEST(PagerWrite, CrashAtEveryWriteLeavesBeforeOrAfter) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    auto before = makeFile(db);
    std::vector<std::uint8_t> after;
    int points = 0;
    {
        StopAt counter(-1);
        Pager pg(db, OpenMode::ReadWrite);
        pg.setPageSize(kPage);
        pg.setFaultInjector(&counter);
        pg.begin();
        changeThreePages(pg);
        pg.commit();
        points = counter.calls;
        after = readAll(db);
        writeAll(db, before);
    }
    ASSERT_GE(points, 10);
    bool sawBefore = false, sawAfter = false;
    for (int k = 0; k < points; ++k) {
        SCOPED_TRACE("stopped at I/O call " + std::to_string(k));
        writeAll(db, before);
        {
            StopAt stop(k);
            Pager pg(db, OpenMode::ReadWrite);
            pg.setPageSize(kPage);
            pg.setFaultInjector(&stop);
            pg.begin();
            changeThreePages(pg);
            EXPECT_THROW(pg.commit(), std::runtime_error);
            EXPECT_THROW(pg.begin(), Error) << "a crashed pager must not write again";
        }
        // A read-only open sees the whole state without touching the file.
        auto onDisk = readAll(db);
        {
            Pager ro(db, OpenMode::ReadOnly);
            ro.setPageSize(kPage);
            std::vector<std::uint8_t> seen(ro.fileBytes().data(), ro.fileBytes().data() + ro.fileBytes().size());
            EXPECT_TRUE(seen == before || seen == after);
        }
        EXPECT_EQ(readAll(db), onDisk);
        { Pager rw(db, OpenMode::ReadWrite); }
        auto now = readAll(db);
        EXPECT_TRUE(now == before || now == after);
        sawBefore |= now == before;
        sawAfter |= now == after;
        EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
        EXPECT_FALSE(fs::exists(fs::path(Pager::journalPath(db)) += ".tmp"));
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
        StopAt stop(6);  // after the journal is complete and renamed: stops before the first page
        Pager pg(other, OpenMode::ReadWrite);
        pg.setPageSize(kPage);
        pg.setFaultInjector(&stop);
        pg.begin();
        changeThreePages(pg);
        EXPECT_THROW(pg.commit(), std::runtime_error);
        ASSERT_EQ(stop.seen.back(), "folder-sync");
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
        } catch (const Error& e) {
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

TEST(PagerWrite, SecondWriterIsRefusedWhileFirstHoldsTheLock) {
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
    try {
        pg.begin();
        ADD_FAILURE() << "second writer was let in";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("being changed by another program"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(pg.inTransaction());
    EXPECT_EQ(readAll(db), before);

    // Two openings in one process exclude each other too.
    Pager a(db, OpenMode::ReadWrite), b(db, OpenMode::ReadWrite);
    a.setPageSize(kPage);
    b.setPageSize(kPage);
    EXPECT_THROW(a.begin(), Error);  // the child still holds it
}

TEST(PagerWrite, WriterInThisProcessExcludesAnotherOpening) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    makeFile(db);
    Pager a(db, OpenMode::ReadWrite), b(db, OpenMode::ReadWrite);
    a.setPageSize(kPage);
    b.setPageSize(kPage);
    a.begin();
    EXPECT_THROW(b.begin(), Error);
    changeThreePages(a);
    a.commit();
    // b read the file before a's statement: it must not write over it from its stale image.
    try {
        b.begin();
        ADD_FAILURE() << "stale opening was let in";
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("changed by another program"), std::string::npos) << e.what();
    }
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
            Child holder([&] {
                int fd = ::open(lock.c_str(), O_RDWR);
                struct flock fl {};
                fl.l_type = F_WRLCK;
                fl.l_whence = SEEK_SET;
                fl.l_start = 0x10000000;
                fl.l_len = 1;
                return fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0;
            });
            Pager pg(db, OpenMode::ReadWrite);
            pg.setPageSize(kPage);
            try {
                pg.begin();
                ADD_FAILURE() << "held lock file ignored";
            } catch (const Error& e) {
                EXPECT_NE(std::string(e.what()).find(lock.string()), std::string::npos) << e.what();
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
    Child holder([&] {
        int fd = ::open(lock.c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_RDLCK;
        fl.l_whence = SEEK_SET;
        fl.l_len = 1;
        return fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0;
    });
    EXPECT_THROW(pg.commit(), Error);
    EXPECT_FALSE(pg.inTransaction());
    EXPECT_EQ(readAll(db), before);
    EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
}

TEST(PagerWrite, ReadOnlyFileOrFolderReadsButRefusesWriting) {
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "read-only folder" : "read-only file");
        TempDir t;
        const fs::path db = t.dir / "a.mdb";
        auto before = makeFile(db);
        fs::permissions(folder ? t.dir : db,
                        folder ? fs::perms::owner_read | fs::perms::owner_exec : fs::perms::owner_read);
        Pager pg(db, OpenMode::ReadWrite);
        pg.setPageSize(kPage);
        EXPECT_EQ(pg.page(3).u8(9), before[3 * kPage + 9]);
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
