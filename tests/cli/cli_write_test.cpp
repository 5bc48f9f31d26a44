// `check` and `delete-rows` as processes: the check's verdict and exit status, deletes that land
// whole, and the refusals that leave a file byte for byte as it was, with a message saying why.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include "cli_process.h"

#include "common/sort_order_patch.h"
#include "common/stop_at_write.h"
#include "engine/database_impl.h"
#include "engine/index/index_check.h"
#include "engine/index/index_delete.h"
#include "engine/os/file.h"
#include "engine/pager/access_lock_file.h"
#include "engine/pager/pager.h"
#include "engine/table/row_delete.h"

using namespace vz::clitest;
namespace eng = vz::engine;

namespace {

// Another program holding what it takes (a writer's statement, a lock on Access's lock file) until
// the object goes.
struct Holder {
    virtual ~Holder() = default;
};

#ifndef _WIN32
// fn runs in a child process that reports once it holds what it takes, and keeps it until killed.
struct ChildHolder : Holder {
    pid_t pid = -1;
    template <class F> explicit ChildHolder(F fn) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            char ok = fn() ? 1 : 0;
            if (::write(fds[1], &ok, 1) != 1) ::_exit(2);
            ::pause();
            ::_exit(0);
        }
        ::close(fds[1]);
        char ok = 0;
        if (::read(fds[0], &ok, 1) != 1 || ok != 1) throw std::runtime_error("the holder could not take its lock");
        ::close(fds[0]);
    }
    ~ChildHolder() override {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

std::unique_ptr<Holder> writerIn(const fs::path& file) {
    return std::make_unique<ChildHolder>([&] {
        static auto* db = eng::Database::open(file, eng::OpenMode::ReadWrite).release();
        db->begin();
        return true;
    });
}

std::unique_ptr<Holder> lockOn(const fs::path& lockFile) {
    return std::make_unique<ChildHolder>([&] {
        int fd = ::open(lockFile.c_str(), O_RDWR);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        fl.l_start = 0x10000000;  // a user's byte, far past the end, as Access locks them
        fl.l_len = 1;
        return fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0;
    });
}
#else
// This test process is the other program: vezediri-cli runs as a process of its own.
struct WriterHolder : Holder {
    std::unique_ptr<eng::Database> db;
};

std::unique_ptr<Holder> writerIn(const fs::path& file) {
    auto h = std::make_unique<WriterHolder>();
    h->db = eng::Database::open(file, eng::OpenMode::ReadWrite);
    h->db->begin();
    return h;
}

struct LockHolder : Holder {
    eng::os::File opening;
};

std::unique_ptr<Holder> lockOn(const fs::path& lockFile) {
    auto h = std::make_unique<LockHolder>();
    h->opening = eng::os::File::open(lockFile, eng::os::Access::ReadWrite);
    // a user's byte, far past the end, as Access locks them
    if (!h->opening.tryLock(0x10000000, 1, eng::os::LockMode::Exclusive))
        throw std::runtime_error("the holder could not take its lock");
    return h;
}
#endif

const fs::path kBasic = fixtures() / "zkt/basic/V2010.accdb";

}  // namespace

TEST(CliWrite, CheckSaysOkOrListsProblems) {
    Outcome ok = runCli({"check", kBasic.string()});
    EXPECT_EQ(ok.exitCode, 0);
    EXPECT_EQ(ok.out, "OK\n");

    Outcome calc = runCli({"check", (fixtures() / "access/V2010/calcFieldTestV2010.accdb").string()});
    EXPECT_EQ(calc.exitCode, 0) << "a stored count Access left too low is a note, not a fault";
    EXPECT_EQ(calc.out.rfind("OK\nnote: table 'Table1' stores a row count of 3 and has 4 live rows.", 0), 0u)
        << calc.out;

    // A row flagged deleted behind the indexes' back: both of its indexes still hold it.
    FixtureCopy copy(kBasic);
    {
        auto db = eng::Database::open(copy.file, eng::OpenMode::ReadWrite);
        auto& d = dynamic_cast<eng::DatabaseImpl&>(*db);
        eng::TableImpl* players = d.anyTable("PointLeaguePlayer");
        auto rows = players->findRows(0, 5);
        ASSERT_EQ(rows.size(), 1u);
        d.pager().begin();
        eng::markRowDeleted(d.pager(), d.traits(), players->def(), rows[0]);
        d.pager().commit();
    }
    Outcome bad = runCli({"check", copy.path()});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out.find("OK"), std::string::npos);
    EXPECT_NE(bad.out.find("PointLeaguePlayer"), std::string::npos) << bad.out;
    EXPECT_NE(bad.out.find("note: table 'PointLeaguePlayer' stores a row count of 34 and has 33"), std::string::npos)
        << bad.out;

    Outcome missing = runCli({"check", (copy.dir / "nothing.mdb").string()});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_NE(missing.err.find("Could not find file"), std::string::npos);
}

// One damaged page makes one line per index, naming the first few rows, and the last line counts
// every row: rows flagged deleted behind the indexes' back (their entries remain), and rows whose
// entries were taken out of an index.
TEST(CliWrite, CheckGroupsTheRowsOfOnePage) {
    FixtureCopy copy(fixtures() / "zkt/deep_index/V2000.mdb");
    std::set<std::string> expected;
    std::size_t problems = 0;
    auto rowsOfFirstPage = [](const eng::TableImpl& t) {
        std::vector<eng::RowId> rows;
        for (auto c = t.scan(); c->next();)
            if (rows.empty() || c->rowId().page == rows.front().page) rows.push_back(c->rowId());
        return rows;
    };
    auto grouped = [](const std::vector<eng::RowId>& rows, const std::string& what) {
        std::string line =
            std::to_string(rows.size()) + " rows of page " + std::to_string(rows.front().page) + " " + what + " (rows ";
        for (std::size_t i = 0; i < 5; ++i) line += (i ? ", " : "") + std::to_string(rows[i].row);
        return line + ", ...)";
    };
    {
        auto db = eng::Database::open(copy.file, eng::OpenMode::ReadWrite);
        auto& d = dynamic_cast<eng::DatabaseImpl&>(*db);
        eng::TableImpl* players = d.anyTable("PointLeaguePlayer");
        eng::TableImpl* contests = d.anyTable("PointLeagueContest");
        const auto deadRows = rowsOfFirstPage(*players);
        const auto unindexed = rowsOfFirstPage(*contests);
        ASSERT_GT(deadRows.size(), 5u);
        ASSERT_GT(unindexed.size(), 5u);
        const eng::PhysicalIndexDef& contestKey = contests->def().physicalIndexes.at(0);
        std::vector<std::vector<eng::Value>> keys;
        for (auto c = contests->rows(unindexed); c->next();) {
            keys.emplace_back();
            for (const eng::IndexColumn& ic : contestKey.columns) keys.back().push_back(c->value(ic.column));
        }
        d.pager().begin();
        for (eng::RowId r : deadRows) eng::markRowDeleted(d.pager(), d.traits(), players->def(), r);
        for (std::size_t i = 0; i < unindexed.size(); ++i)
            ASSERT_TRUE(eng::removeIndexEntry(d.pager(), d.traits(), contests->def(), contestKey, unindexed[i], keys[i],
                                              [](std::uint32_t) {})
                            .found);
        d.pager().commit();
        for (const eng::PhysicalIndexDef& index : players->def().physicalIndexes)
            expected.insert(eng::indexLabel(players->def(), index) + ": " +
                            grouped(deadRows, "have entries but are not live rows of the table"));
        expected.insert(eng::indexLabel(contests->def(), contestKey) + ": " + grouped(unindexed, "have no entry"));
        problems = deadRows.size() * players->def().physicalIndexes.size() + unindexed.size();
    }
    const Outcome bad = runCli({"check", copy.path()});
    EXPECT_EQ(bad.exitCode, 1);
    std::vector<std::string> lines;
    std::istringstream out(bad.out);
    for (std::string line; std::getline(out, line);) lines.push_back(line);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), std::to_string(problems) + " problems");
    std::set<std::string> problemLines;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].rfind("note: ", 0) != 0) problemLines.insert(lines[i]);
    EXPECT_EQ(problemLines, expected) << bad.out;
}

TEST(CliWrite, DeleteRowsDeletesAndCounts) {
    FixtureCopy copy(kBasic);
    Outcome r = runCli({"delete-rows", copy.path(), "PointLeaguePlayer", "PointLeagueContestID", "2", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "3\n");
    Outcome again = runCli({"delete-rows", "--yes", copy.path(), "pointleagueplayer", "pointleaguecontestid", "2"});
    EXPECT_EQ(again.out, "0\n");
    EXPECT_EQ(runCli({"check", copy.path()}).out, "OK\n");

    struct Bad {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    for (const Bad& b : {Bad{{"PointLeaguePlayer", "Nope", "1"}, 2, "No such column 'Nope'"},
                         Bad{{"Nope", "PointLeagueID", "1"}, 2, "No such table 'Nope'"},
                         Bad{{"PointLeaguePlayer", "PlayerName", "1"}, 2, "does not hold whole numbers"},
                         Bad{{"PointLeaguePlayer", "PointLeagueContestID", "1x"}, 2, "not a whole number"}}) {
        const std::string before = readBytes(copy.file);
        std::vector<std::string> args{"delete-rows", copy.path()};
        args.insert(args.end(), b.args.begin(), b.args.end());
        Outcome o = runCli(args);
        EXPECT_EQ(o.exitCode, b.code) << o.err;
        EXPECT_NE(o.err.find(b.says), std::string::npos) << o.err;
        EXPECT_EQ(readBytes(copy.file), before);
    }
}

TEST(CliWrite, RefusalsLeaveTheFileByteForByte) {
    enum class Obstacle { ReadOnlyFile, ReadOnlyFolder, OtherWriter, HeldLockFile };
    struct Case {
        Obstacle what;
        const char* fixture;
        const char* says;
    };
    for (Case c : {Case{Obstacle::ReadOnlyFile, "zkt/basic/V2000.mdb", "is read-only"},
                   Case{Obstacle::ReadOnlyFolder, "zkt/basic/V2016.accdb", "is read-only"},
                   Case{Obstacle::OtherWriter, "zkt/orphans/V2003.mdb", "is being changed by another program"},
                   Case{Obstacle::HeldLockFile, "zkt/orphans/V2007.accdb", ".laccdb' is in use"},
                   Case{Obstacle::HeldLockFile, "zkt/basic/V2000.mdb", ".ldb' is in use"}}) {
        SCOPED_TRACE(c.fixture);
        FixtureCopy copy(fixtures() / c.fixture);
        const fs::path lockFile = eng::accessLockFilePath(copy.file);
        std::unique_ptr<Holder> holder;
        switch (c.what) {
        case Obstacle::ReadOnlyFile:
            fs::permissions(copy.file, fs::perms::owner_read | fs::perms::group_read);
            break;
        case Obstacle::ReadOnlyFolder:
#ifdef _WIN32
            continue;  // Windows never enforces a folder's read-only mark
#else
            fs::permissions(copy.dir, fs::perms::owner_read | fs::perms::owner_exec);
            break;
#endif
        case Obstacle::OtherWriter:
            holder = writerIn(copy.file);
            break;
        case Obstacle::HeldLockFile: {
            std::ofstream(lockFile) << std::string(64, ' ');
        }
            holder = lockOn(lockFile);
            break;
        }
        const std::string before = readBytes(copy.file);
        Outcome o = runCli({"delete-rows", copy.path(), "PointLeaguePlayer", "PointLeagueContestID", "2", "--yes"});
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
        if (c.what == Obstacle::HeldLockFile) {
            EXPECT_NE(o.err.find(eng::utf8Of(lockFile)), std::string::npos) << o.err;
        }
        EXPECT_EQ(readBytes(copy.file), before);
        EXPECT_FALSE(fs::exists(eng::Pager::journalPath(copy.file)));
        // Reading is not hindered.
        Outcome check = runCli({"check", copy.path()});
        EXPECT_EQ(check.out, "OK\n") << check.err;
        fs::permissions(copy.dir, fs::perms::owner_all);
        if (c.what == Obstacle::HeldLockFile) {
            holder.reset();  // a lock file nobody holds does not block
            Outcome now =
                runCli({"delete-rows", copy.path(), "PointLeaguePlayer", "PointLeagueContestID", "2", "--yes"});
            EXPECT_EQ(now.exitCode, 0) << now.err;
            EXPECT_EQ(now.out, "3\n");
        }
    }
}

// `repair` as a process: a sound file says so and is not written; a damaged one lists what the check
// found and what it rebuilds, asks (no terminal and no --yes: nothing changes), repairs with --yes,
// and then checks OK; an index whose keys it cannot make is named and refused, the file unchanged.
TEST(CliWrite, RepairAsksRebuildsAndRefusesWhatItCannot) {
    FixtureCopy sound(kBasic);
    const std::string soundBytes = readBytes(sound.file);
    Outcome nothing = runCli({"repair", sound.path(), "--yes"});
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_EQ(nothing.out, "nothing to repair\n");
    EXPECT_EQ(readBytes(sound.file), soundBytes);

    // A row flagged deleted behind the indexes' back: both player indexes still hold it.
    FixtureCopy copy(kBasic);
    {
        auto db = eng::Database::open(copy.file, eng::OpenMode::ReadWrite);
        auto& d = dynamic_cast<eng::DatabaseImpl&>(*db);
        eng::TableImpl* players = d.anyTable("PointLeaguePlayer");
        d.pager().begin();
        eng::markRowDeleted(d.pager(), d.traits(), players->def(), players->findRows(0, 5).at(0));
        d.pager().commit();
    }
    const std::string damaged = readBytes(copy.file);
    Outcome asked = runCli({"repair", copy.path()});
    EXPECT_EQ(asked.exitCode, 1);
    EXPECT_NE(asked.out.find("problem: index 'PrimaryKey' of table 'PointLeaguePlayer': "), std::string::npos)
        << asked.out;
    EXPECT_NE(asked.out.find("rebuild: index 'PrimaryKey' of table 'PointLeaguePlayer'\n"
                             "rebuild: index 'PointLeagueContestID' of table 'PointLeaguePlayer'\n"
                             "row count: table 'PointLeaguePlayer': stored row count 34, 33 live rows\n"),
              std::string::npos)
        << asked.out;
    EXPECT_NE(asked.err.find("not confirmed; nothing repaired"), std::string::npos) << asked.err;
    EXPECT_EQ(readBytes(copy.file), damaged);

    Outcome done = runCli({"repair", copy.path(), "--yes"});
    EXPECT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(done.out.substr(done.out.size() - 9), "repaired\n");
    EXPECT_EQ(runCli({"check", copy.path()}).out, "OK\n");

    // The text-keyed player index of text_indexes, with an entry taken out: rebuilt; and the same in
    // a copy whose player names are in another language's sort order, in which repair cannot make
    // keys: named and refused.
    for (const std::uint16_t sortOrder : {std::uint16_t(0), std::uint16_t(1030)}) {
        SCOPED_TRACE("sort order " + std::to_string(sortOrder));
        FixtureCopy text(fixtures() / "zkt/text_indexes/V2010.accdb");
        if (sortOrder != 0) {
            ASSERT_TRUE(vz::fixture::setTextSortOrder(text.file, "PointLeaguePlayer", sortOrder));
        }
        {
            eng::DatabaseImpl d(text.file, eng::OpenMode::ReadWrite);
            eng::TableImpl* players = d.anyTable("PointLeaguePlayer");
            d.pager().begin();
            for (const eng::PhysicalIndexDef& index : players->def().physicalIndexes) {
                if (players->def().columns[index.columns.at(0).column].name != "PlayerName") continue;
                const std::vector<eng::Value> key{};
                const eng::RowId row = players->findRows(0, 5).at(0);
                const auto removed =
                    eng::removeIndexEntry(d.pager(), d.traits(), players->def(), index, row, key, [](std::uint32_t) {});
                ASSERT_TRUE(removed.found);
            }
            d.pager().commit();
        }
        const std::string before = readBytes(text.file);
        Outcome outcome = runCli({"repair", text.path(), "--yes"});
        if (sortOrder == 0) {
            EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
            EXPECT_NE(outcome.out.find("rebuild: index 'PlayerName' of table 'PointLeaguePlayer'\n"), std::string::npos)
                << outcome.out;
            EXPECT_EQ(runCli({"check", text.path()}).out, "OK\n");
            continue;
        }
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_NE(outcome.out.find("cannot repair: index 'PlayerName' of table 'PointLeaguePlayer': its text column "
                                   "'PlayerName' is in sort order 1030, in which repair cannot make keys.\n"),
                  std::string::npos)
            << outcome.out;
        EXPECT_NE(outcome.err.find("nothing repaired"), std::string::npos);
        EXPECT_EQ(readBytes(text.file), before);
    }
}

// A statement cut off halfway leaves its rollback journal beside the file. The commands that only
// read (check, dump, tables) read the file as it was before that statement and leave the file and
// the journal as they are; every other command opens the file for changes, as the window does, and
// that opening puts the file back from the journal first, whether or not anything is then deleted.
TEST(CliWrite, OnlyTheReadingCommandsLeaveACutOffStatementAsItIs) {
    FixtureCopy cut(kBasic);
    const std::string before = readBytes(cut.file);
    const fs::path journal = eng::Pager::journalPath(cut.file);
    {
        // The first page of the statement reaches the file, then the process dies.
        struct AtTheSecondPage : eng::FaultInjector {
            int written = 0;
            void beforeIo(const char* what) override {
                if (std::string(what) == "database-write" && written++ == 1) throw vz::test::SimulatedCrash();
            }
        } crash;
        auto db = eng::Database::open(cut.file, eng::OpenMode::ReadWrite);
        dynamic_cast<eng::DatabaseImpl&>(*db).pager().setFaultInjector(&crash);
        eng::Table* players = db->table("PointLeaguePlayer");
        db->begin();
        for (eng::RowId r : players->findRows(1, 2)) db->deleteRow(*players, r);
        EXPECT_THROW(db->commit(), vz::test::SimulatedCrash);
    }
    const std::string cutOff = readBytes(cut.file), journalBytes = readBytes(journal);
    ASSERT_NE(cutOff, before);
    ASSERT_FALSE(journalBytes.empty());

    struct Case {
        std::vector<std::string> args;  // the file goes in at position 1
        bool readsOnly;
    };
    const Case cases[] = {
        {{"check", ""}, true},
        {{"dump", ""}, true},
        {{"tables", ""}, true},
        {{"leagues", ""}, false},
        {{"contests", "", "1"}, false},
        {{"orphans", ""}, false},
        {{"sql", "", "SELECT COUNT(*) FROM PointLeaguePlayer"}, false},
        // Declined for want of a terminal, after the opening.
        {{"delete-rows", "", "PointLeaguePlayer", "PointLeagueContestID", "2"}, false},
        {{"delete-league", "", "1"}, false},
        {{"delete-contest", "", "2"}, false},
        {{"clean", ""}, false},
        {{"repair", ""}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        vz::fixture::TempDir dir;
        const fs::path file = dir.dir / cut.file.filename();
        fs::copy_file(cut.file, file);
        fs::copy_file(journal, eng::Pager::journalPath(file));
        std::vector<std::string> args = c.args;
        args[1] = eng::utf8Of(file);
        const Outcome o = runCli(args);
        if (c.readsOnly) {
            FixtureCopy sound(kBasic);
            std::vector<std::string> onSound = c.args;
            onSound[1] = sound.path();
            EXPECT_EQ(o.out, runCli(onSound).out) << "read as before the cut-off statement";
            EXPECT_TRUE(readBytes(file) == cutOff);
            EXPECT_TRUE(readBytes(eng::Pager::journalPath(file)) == journalBytes);
        } else {
            EXPECT_TRUE(readBytes(file) == before);
            EXPECT_FALSE(fs::exists(eng::Pager::journalPath(file)));
        }
        if (c.args[0] == "check") {
            EXPECT_NE(o.err.find("undoes it the next time the database is opened for changes"), std::string::npos)
                << o.err;
        }
    }
}
