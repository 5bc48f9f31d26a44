// Index removals reach the file: after a committed delete the reopened database's indexes pass the
// check, and mdbtools (an independent reader) lists exactly the rows that remain.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "engine/index/index_check.h"
#include "engine/index/index_tree.h"
#include "index_test_support.h"

namespace vz::engine {
namespace {

using testing::FixtureCopy;
using testing::indexedRows;

#ifndef _WIN32
// Rows mdb-export prints for the table (its CSV has a header line; these tables hold no line breaks).
long exportedRows(const std::filesystem::path& file, const std::string& table) {
    const std::string cmd = "mdb-export '" + file.string() + "' '" + table + "' 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return -1;
    long lines = 0;
    int ch;
    while ((ch = std::fgetc(p)) != EOF)
        if (ch == '\n') ++lines;
    if (::pclose(p) != 0) return -1;
    return lines - 1;
}

bool haveMdbExport() { return std::system("mdb-export --version > /dev/null 2>&1") == 0; }
#else
// mdb-export is a Linux program: this oracle runs in the Linux pass only.
long exportedRows(const std::filesystem::path&, const std::string&) { return -1; }
bool haveMdbExport() { return false; }
#endif

// Every index of the table holds exactly its live rows.
void expectIndexesSound(Database& db, const std::string& tableName) {
    auto& impl = dynamic_cast<DatabaseImpl&>(db);
    const Pager::ReadScope scope(impl.pager());
    TableImpl* table = impl.anyTable(tableName);
    ASSERT_NE(table, nullptr);
    for (const PhysicalIndexDef& index : table->def().physicalIndexes) {
        IndexCheckResult check =
            checkIndex(impl.pager(), impl.traits(), table->def(), index, indexedRows(*table, index));
        for (const std::string& p : check.problems) ADD_FAILURE() << p;
    }
}

struct Case {
    const char* file;
    const char* table;
    const char* keyColumn;
    std::int64_t keepFrom;  // rows whose key column is below this are deleted
};

TEST(IndexCommit, DeletedRowsLeaveTheIndexesOfTheReopenedFile) {
    if (!haveMdbExport()) GTEST_SKIP() << "mdb-export is not installed";
    const Case cases[] = {
        {"zkt/deep_index/V2000.mdb", "PointLeaguePlayer", "PointLeagueContestID", 160},
        {"zkt/deep_index/V2010.accdb", "PointLeaguePlayer", "PointLeagueContestID", 290},
        {"access/V2000/compIndexTestV2000.mdb", "Table1", "CD_AGENTE", 2500},
        {"access/V1997/indexTestV1997.mdb", "Table1", "id", 1 << 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        FixtureCopy copy(c.file);
        std::size_t remaining = 0;
        {
            auto db = Database::open(copy.path(), OpenMode::ReadWrite);
            Table* table = db->table(c.table);
            ASSERT_NE(table, nullptr);
            auto col = table->columnIndex(c.keyColumn);
            ASSERT_TRUE(col.has_value());
            std::vector<RowId> doomed;
            auto cur = table->scan();
            while (cur->next()) {
                if (!cur->isNull(*col) && cur->intValue(*col) < c.keepFrom)
                    doomed.push_back(cur->rowId());
                else
                    ++remaining;
            }
            ASSERT_FALSE(doomed.empty());
            db->begin();
            for (RowId r : doomed) ASSERT_EQ(db->deleteRow(*table, r), 1);
            db->commit();
        }
        auto reopened = Database::open(copy.path(), OpenMode::ReadOnly);
        expectIndexesSound(*reopened, c.table);
        EXPECT_EQ(exportedRows(copy.path(), c.table), static_cast<long>(remaining));
    }
}

}  // namespace
}  // namespace vz::engine
