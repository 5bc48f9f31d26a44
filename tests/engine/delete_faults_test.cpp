// A statement stopped at any write or sync, as a crash would stop it, leaves a file that reopens
// byte for byte as before the statement or as after it, and passes the check.
#include <gtest/gtest.h>

#include <functional>

#include "common/stop_at_write.h"
#include "delete_support.h"
#include "engine/base/error.h"
#include "engine/check/integrity_check.h"

using namespace vz::engine;
using namespace vz::test;

namespace {

// Pages of the index kinds (intermediate 0x03, leaf 0x04) whose bytes differ between two images.
std::size_t indexPagesChanged(const std::string& a, const std::string& b, std::size_t pageSize) {
    std::size_t n = 0;
    for (std::size_t off = 0; off + pageSize <= a.size() && off + pageSize <= b.size(); off += pageSize)
        if (a.compare(off, pageSize, b, off, pageSize) != 0 && (a[off] == 0x03 || a[off] == 0x04)) ++n;
    return n;
}

}  // namespace

// Also a delete whose index page splits, taking two pages at the file's end: cut off, the file is
// back at its old size.
TEST(DeleteFaults, CrashAtEveryWriteOfAMultiIndexDelete) {
    struct Case {
        const char* file;
        std::function<void(Database&)> statement;
    };
    const auto operation = [](const char* file, const char* name) {
        const auto op = readOps((fixtures() / file).parent_path() / "ops.json").at(name);
        return Case{file, [op](Database& db) { deleteOperation(db, op); }};
    };
    const Case split{"edge/node-entry-grows-V2010.accdb", [](Database& db) {
                         Table* t = db.table("T");
                         inOneStatement(db, [&] { return db.deleteRow(*t, t->findRows(0, 23).at(0)); });
                     }};
    for (const Case& c : {operation("zkt/deep_index/V2010.accdb", "C"), operation("zkt/text_indexes/V2003.mdb", "B"),
                          operation("zkt/ri_cascade/V2016.accdb", "B"), split}) {
        const fs::path source = fixtures() / c.file;
        SCOPED_TRACE(source.string());
        const std::string before = readText(source);
        std::string after;
        long points = 0;
        {
            TempCopy copy(source);
            StopAtWrite counter;
            auto db = Database::open(copy.file, OpenMode::ReadWrite);
            impl(*db).pager().setFaultInjector(&counter);
            c.statement(*db);
            const std::size_t pageSize = db->pageSize();
            points = counter.calls();
            db.reset();
            after = readText(copy.file);
            ASSERT_TRUE(after != before) << "the statement changed nothing";
            std::size_t writes =
                std::count(counter.seen().begin(), counter.seen().end(), std::string("database-write"));
            EXPECT_GE(writes, 4u) << "the statement should change several pages";
            EXPECT_GE(indexPagesChanged(before, after, pageSize), 2u) << "the statement should change several indexes";
        }
        bool sawBefore = false, sawAfter = false;
        for (long k = 0; k < points; ++k) {
            SCOPED_TRACE("stopped at I/O call " + std::to_string(k));
            TempCopy copy(source);
            {
                StopAtWrite stop(k);
                auto db = Database::open(copy.file, OpenMode::ReadWrite);
                impl(*db).pager().setFaultInjector(&stop);
                EXPECT_THROW(c.statement(*db), std::runtime_error);
            }
            {
                auto db = Database::open(copy.file, OpenMode::ReadWrite);  // plays a journal back
                EXPECT_TRUE(db->check().problems.empty()) << joined(db->check().problems);
            }
            const std::string now = readText(copy.file);
            EXPECT_TRUE(now == before || now == after);
            sawBefore |= now == before;
            sawAfter |= now == after;
            EXPECT_FALSE(fs::exists(Pager::journalPath(copy.file)));
        }
        EXPECT_TRUE(sawBefore);
        EXPECT_TRUE(sawAfter);
    }
}
