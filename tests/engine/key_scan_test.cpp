// Which index a walk over one column's keys may use: only one that keeps an entry for every row.
#include <gtest/gtest.h>

#include "engine/table/key_scan.h"

namespace vz::engine {
namespace {

Column columnOf(const char* name, ColumnType type) {
    Column c;
    c.name = name;
    c.type = type;
    return c;
}

PhysicalIndexDef indexOn(std::vector<std::size_t> columns, std::uint8_t flags, int number) {
    PhysicalIndexDef p;
    p.number = number;
    for (std::size_t c : columns) p.columns.push_back({c, true});
    p.flags = flags;
    p.firstPage = 100 + std::uint32_t(number);
    return p;
}

TEST(KeyScan, UsesOnlyIndexesThatHoldEveryRow) {
    TableDef t;
    t.columns = {columnOf("L", ColumnType::Long),    columnOf("B", ColumnType::Byte),
                 columnOf("T", ColumnType::Text),    columnOf("C", ColumnType::Currency),
                 columnOf("N", ColumnType::Integer), columnOf("G", ColumnType::BigInt)};
    t.physicalIndexes = {
        indexOn({0, 2}, 0x00, 0),  // L first, with a second column
        indexOn({0}, 0x01, 1),     // L alone, unique: preferred
        indexOn({1}, 0x02, 2),     // B, ignoring NULLs: rows without a key have no entry
        indexOn({2}, 0x00, 3),     // text
        indexOn({3}, 0x00, 4),     // Currency: read as an amount, not a whole number
        indexOn({5, 0}, 0x08, 5),  // G first, required
        indexOn({1, 0}, 0x00, 6),  // B first, with a second column (N is no index's first column)
    };
    struct Case {
        std::size_t column;
        int index;  // -1: none
    };
    for (const Case c : {Case{0, 1}, Case{1, 6}, Case{2, -1}, Case{3, -1}, Case{4, -1}, Case{5, 5}, Case{9, -1}}) {
        SCOPED_TRACE(c.column);
        const PhysicalIndexDef* p = keyScanIndex(t, c.column);
        EXPECT_EQ(p ? p->number : -1, c.index);
    }
    t.physicalIndexes.pop_back();  // B keeps only its index that ignores NULLs
    EXPECT_EQ(keyScanIndex(t, 1), nullptr);
}

}  // namespace
}  // namespace vz::engine
