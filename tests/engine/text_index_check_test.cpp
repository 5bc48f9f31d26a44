// The check compares each text entry of an index with the key its row's text makes, on every
// format, as it does for the fixed-size kinds; an index whose text is in a sort order the engine
// cannot make keys in is checked by its structure, with a note saying so.
#include <gtest/gtest.h>

#include "delete_support.h"
#include "engine/index/index_page.h"
#include "engine/index/index_tree.h"

using namespace vz::engine;
using namespace vz::test;

namespace {

// Where the first entry of the first leaf of the table's index on `column` keeps a key byte of its
// own (past the prefix the page's entries share), the last such byte that is not 0.
std::size_t ownKeyByte(const fs::path& file, const std::string& table, const std::string& column) {
    auto db = Database::open(file, OpenMode::ReadOnly);
    DatabaseImpl& d = impl(*db);
    const Pager::ReadScope scope(d.pager());
    TableImpl* t = d.anyTable(table);
    const std::size_t col = *t->columnIndex(column);
    for (const PhysicalIndexDef& index : t->def().physicalIndexes) {
        if (index.columns.size() != 1 || index.columns[0].column != col) continue;
        IndexCursor c(d.pager(), d.traits(), index.firstPage);
        if (!c.first()) break;
        const IndexPage& leaf = c.leaf();
        const IndexPage::Span first = leaf.spans.at(0);
        const std::string bytes = readText(file);
        const std::size_t page = std::size_t(leaf.number) * db->pageSize();
        for (std::size_t k = first.length - kLeafEntryTrailer; k-- > leaf.prefixLength;)
            if (bytes[page + first.offset + k] != 0) return page + first.offset + k;
        break;
    }
    throw std::runtime_error("no key byte of its own in the first entry of " + table + "." + column);
}

}  // namespace

TEST(TextIndexCheck, FindsATextEntryWhoseKeyBytesChanged) {
    struct Case {
        const char* file;
        const char* table;
        const char* column;
    };
    for (const Case c : {Case{"realworld/nwind.mdb", "Customers", "CompanyName"},
                         Case{"zkt/text_indexes/V2000.mdb", "PointLeaguePlayer", "PlayerName"},
                         Case{"zkt/text_indexes/V2010.accdb", "PointLeaguePlayer", "PlayerName"},
                         Case{"access/V2010/testV2010.accdb", "Table1", "B"}}) {
        SCOPED_TRACE(std::string(c.file) + " " + c.table + "." + c.column);
        TempCopy copy(fixtures() / c.file);
        {
            auto db = Database::open(copy.file, OpenMode::ReadOnly);
            ASSERT_TRUE(db->check().problems.empty()) << joined(db->check().problems);
        }
        std::string bytes = readText(copy.file);
        const std::size_t at = ownKeyByte(copy.file, c.table, c.column);
        bytes[at] = static_cast<char>(bytes[at] - 1);  // smaller: the first entry stays first
        writeText(copy.file, bytes);
        auto db = Database::open(copy.file, OpenMode::ReadOnly);
        const std::string problems = joined(db->check().problems);
        EXPECT_NE(problems.find("a wrong key in column '" + std::string(c.column) + "'"), std::string::npos)
            << problems;
    }
}

// Text in a language's own sort order (here Danish, set by hand in a copy): the check says once per
// index that it did not compare those keys, and finds nothing else.
TEST(TextIndexCheck, OtherSortOrdersAreCheckedByStructureWithANote) {
    TempCopy copy(fixtures() / "edge/text-key-case-cascade-V2010.accdb");
    ASSERT_TRUE(setTextSortOrder(copy.file, "C", 1030));
    auto db = Database::open(copy.file, OpenMode::ReadOnly);
    const CheckReport r = db->check();
    EXPECT_TRUE(r.problems.empty()) << joined(r.problems);
    std::size_t notes = 0;
    for (const std::string& n : r.notes) notes += n.find("sort order 1030") != std::string::npos;
    EXPECT_EQ(notes, 1u) << joined(r.notes);
}
