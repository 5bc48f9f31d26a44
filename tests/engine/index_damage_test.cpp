// Random damage to index pages: whatever the bytes, walking, looking up and removing end normally
// or in an engine Error, and the check always ends with a report. Run under the sanitizers in CI,
// this keeps every read of an index page inside the page.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "engine/index/index_check.h"
#include "engine/index/index_delete.h"
#include "engine/index/index_tree.h"
#include "index_test_support.h"

namespace vz::engine {
namespace {

using testing::FixtureCopy;
using testing::indexedRows;

std::vector<std::uint8_t> readAll(const std::filesystem::path& p) {
    std::ifstream f(p, std::ios::binary);
    // The stream buffer iterator delivers raw bytes without skipping whitespace, and the empty
    // braces stand for the end of the stream.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(f), {});
}

void writeAll(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(p, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

struct Target {
    std::string table;
    std::vector<std::uint32_t> pages;  // the pages of the table's first physical index
};

// Repeatedly damages the index pages of one table and runs every index operation on the result. A
// fixed seed makes a failing run repeatable with the same standard library; the distribution's
// results may differ between libraries.
void damageRuns(const std::string& rel, const std::string& tableName, int runs, unsigned seed) {
    SCOPED_TRACE(rel);
    FixtureCopy copy(rel);
    const std::vector<std::uint8_t> original = readAll(copy.path());
    std::vector<std::uint32_t> pages;
    std::uint32_t pageSize = 0, pageCount = 0;
    {
        DatabaseImpl db(copy.path(), OpenMode::ReadOnly);
        const Pager::ReadScope scope(db.pager());
        pageSize = db.traits().pageSize;
        pageCount = db.pager().pageCount();
        TableImpl* table = db.anyTable(tableName);
        ASSERT_NE(table, nullptr);
        for (const PhysicalIndexDef& index : table->def().physicalIndexes) {
            // The cursor has to run to the end, because pagesEntered covers only the pages reached
            // so far. The pages of all the table's indexes go into one list, so a hit can land in
            // any of them.
            IndexCursor c(db.pager(), db.traits(), index.firstPage);
            for (bool ok = c.first(); ok; ok = c.next()) {}
            pages.insert(pages.end(), c.pagesEntered().begin(), c.pagesEntered().end());
        }
    }
    // An empty list would make pick(0) below ask for the range 0 to 4294967295.
    ASSERT_FALSE(pages.empty());

    std::mt19937 rng(seed);
    // Both bounds of the distribution are inclusive, so pick(3) gives 0, 1 or 2; n must be at
    // least 1.
    auto pick = [&](std::uint32_t n) { return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(rng); };
    int problemsFound = 0;
    for (int run = 0; run < runs; ++run) {
        // Each run starts from the undamaged bytes, so damage does not pile up from run to run.
        std::vector<std::uint8_t> bytes = original;
        const int hits = 1 + static_cast<int>(pick(6));
        for (int h = 0; h < hits; ++h) {
            const std::size_t base = std::size_t(pages[pick(static_cast<std::uint32_t>(pages.size()))]) * pageSize;
            switch (pick(3)) {
            case 0:  // any byte of the page
                bytes[base + pick(pageSize)] = static_cast<std::uint8_t>(pick(256));
                break;
            case 1:  // a header pointer or the prefix length (Jet 4 header: offsets 2..27)
                bytes[base + 2 + pick(26)] = static_cast<std::uint8_t>(pick(256));
                break;
            default: {  // a plausible page number somewhere in the entry area, big-endian
                // With 4096-byte pages the offset runs from 480 to 4091, so the four bytes written
                // end at 4094 at the latest and stay inside the page.
                std::size_t off = base + 480 + pick(pageSize - 484);
                // Up to 8 of the possible values, pageCount to pageCount + 7, lie just past the
                // end of the file.
                std::uint32_t v = pick(pageCount + 8);
                bytes[off] = 0;
                bytes[off + 1] = static_cast<std::uint8_t>(v >> 16);
                bytes[off + 2] = static_cast<std::uint8_t>(v >> 8);
                bytes[off + 3] = static_cast<std::uint8_t>(v);
            }
            }
        }
        writeAll(copy.path(), bytes);

        std::unique_ptr<DatabaseImpl> db;
        try {
            // Opened for writing because the removals below need a transaction.
            db = std::make_unique<DatabaseImpl>(copy.path(), OpenMode::ReadWrite);
        } catch (const Error&) {
            continue;  // the damage reached the table definition itself
        }
        TableImpl* table = nullptr;
        try {
            table = db->anyTable(tableName);
        } catch (const Error&) {
            continue;
        }
        ASSERT_NE(table, nullptr);
        const Pager::ReadScope scope(db->pager());
        for (const PhysicalIndexDef& index : table->def().physicalIndexes) {
            std::vector<IndexedRow> rows;
            try {
                // Without readable rows there is nothing to compare this index with, so the loop
                // goes on to the next one.
                rows = indexedRows(*table, index);
            } catch (const Error&) {
                continue;
            }
            try {
                // The result is ignored, as only the way the call ends matters. An exception that
                // is not an Error still fails the test.
                indexRowIds(db->pager(), db->traits(), index.firstPage);
            } catch (const Error&) {}
            try {
                lookupIntegerKey(db->pager(), db->traits(), table->def(), index, 7);
            } catch (const Error&) {}
            IndexCheckResult check;
            // Unlike the calls above, the check may not throw even an Error; damage belongs in its
            // report.
            ASSERT_NO_THROW(check = checkIndex(db->pager(), db->traits(), table->def(), index, rows));
            if (!check.problems.empty()) ++problemsFound;
            db->pager().begin();
            // Every third row up to position 897 is tried, at most 300 removals per index.
            for (std::size_t i = 0; i < rows.size() && i < 900; i += 3) {
                try {
                    removeIndexEntry(db->pager(), db->traits(), table->def(), index, rows[i].row, rows[i].keyValues,
                                     [](std::uint32_t) {});
                } catch (const Error&) {
                    // A failed removal may leave the tree partly changed, so no further one is
                    // tried before the rollback.
                    break;
                }
            }
            db->pager().rollback();
        }
    }
    // Guards against damage that hits nothing of note. The count goes up per index, not per run;
    // 120 runs need at least 31 reports, and 15 runs need at least 4.
    EXPECT_GT(problemsFound, runs / 4);
}

// A crash or hang shows as the test program dying or never finishing, not as a failed expectation.
TEST(IndexDamage, RandomDamageNeverEscapesAsACrashOrHang) {
    damageRuns("zkt/deep_index/V2000.mdb", "PointLeaguePlayer", 15, 1);
    damageRuns("zkt/text_indexes/V2003.mdb", "PointLeaguePlayer", 120, 2);
    damageRuns("access/V2010/binIdxTestV2010.accdb", "Test", 120, 3);
}

}  // namespace
}  // namespace vz::engine
