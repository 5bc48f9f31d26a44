#pragma once
// The shape of a table as callers see it: columns, logical indexes, relationships and where a row
// lives. Plain values, filled in by the table-definition reader.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/format/value.h"

namespace vz::engine {

struct Column {
    std::string name;
    ColumnType type = ColumnType::Long;
    std::uint16_t number = 0;    // column number in the table definition
    std::uint16_t length = 0;    // declared length in bytes (0 for Memo/OLE)
    std::uint8_t precision = 0;  // Decimal
    std::uint8_t scale = 0;      // Decimal
    bool autoNumber = false;
    bool fixed = true;               // fixed-length placement in the row
    bool compressedUnicode = false;  // Text/Memo
    bool operator==(const Column&) const = default;
};

struct IndexColumn {
    std::size_t column = 0;  // position in Table::columns()
    bool ascending = true;
    bool operator==(const IndexColumn&) const = default;
};

struct Index {  // a logical index
    std::string name;
    std::vector<IndexColumn> columns;
    bool unique = false, primary = false, foreignKey = false, ignoreNulls = false, required = false;
    int physical = 0;  // the physical index (its pages) behind it
    bool operator==(const Index&) const = default;
};

struct Relationship {
    std::string name;
    std::string parentTable, childTable;
    std::vector<std::string> parentColumns, childColumns;
    bool referentialIntegrity = false, cascadeDeletes = false, cascadeUpdates = false, cascadeNullOnDelete = false;
};

struct RowId {
    std::uint32_t page = 0;
    std::uint8_t row = 0;
    friend bool operator==(const RowId&, const RowId&) = default;
    friend auto operator<=>(const RowId&, const RowId&) = default;
};

}  // namespace vz::engine
