#pragma once
// A table definition as stored on its tdef page(s), parsed once and kept read-only. The byte
// offsets kept here (row count, unique-entry counts) let writers patch the definition in place.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/format/format.h"
#include "engine/format/schema.h"

namespace vz::engine {

class Pager;

// A row pointer as stored in the file: 3-byte page and 1-byte row number (the row comes first).
struct RowPointer {
    std::uint32_t page = 0;
    std::uint8_t row = 0;
    bool operator==(const RowPointer&) const = default;
};

// Where a column lives in a row, parallel to TableDef::columns.
struct ColumnLayout {
    std::uint16_t number = 0;       // column number used by rows (null mask bit, row column count)
    std::uint16_t varIndex = 0;     // slot in the variable-offset table (variable columns)
    std::uint16_t fixedOffset = 0;  // offset of fixed data after the row's column count
    std::uint8_t flags = 0;         // column flags byte (0x01 fixed length, 0x04 AutoNumber, ...)
    std::uint8_t extFlags = 0;      // Jet 4/ACE: 0x01 compressed Unicode, 0xC0 calculated
    std::uint16_t codePage = 0;     // Jet 3 text: the column's code page (0 = the database's)
    std::uint16_t sortOrder = 0;    // text collation id
    std::uint8_t sortVersion = 0;   // Jet 4/ACE text: its revision (1033: 0 General - Legacy, 1 General)
    std::uint32_t complexId = 0;    // ACE complex columns
    bool calculated = false;        // value stored behind a 23-byte calculated-value header
    bool operator==(const ColumnLayout&) const = default;
};

struct PhysicalIndexDef {
    int number = 0;
    std::vector<IndexColumn> columns;  // position in TableDef::columns + ascending
    std::uint32_t firstPage = 0;       // root index page
    std::uint8_t flags = 0;            // kUnique, kIgnoreNulls, kRequired
    std::uint32_t uniqueEntryCount = 0;
    std::size_t uniqueCountOffset = 0;  // offset in the joined tdef bytes; see TableDef::locate
    std::uint32_t usedPagesMap = 0;     // row pointer (raw 4 bytes) of the index's usage map
    bool operator==(const PhysicalIndexDef&) const = default;

    // The usage map that lists the index's pages (page 0: the index has none).
    RowPointer pageMap() const { return {usedPagesMap >> 8, static_cast<std::uint8_t>(usedPagesMap & 0xFF)}; }

    static constexpr std::uint8_t kUnique = 0x01;
    // A row whose index columns are all null has no entry.
    static constexpr std::uint8_t kIgnoreNulls = 0x02;
    static constexpr std::uint8_t kRequired = 0x08;
    bool ignoresNulls() const { return (flags & kIgnoreNulls) != 0; }
};

// The relationship link carried by a logical index (foreign-key indexes).
struct LogicalIndexLink {
    std::int32_t indexNumber = 0;
    std::int32_t physicalNumber = 0;
    std::uint8_t relatedTableType = 0;
    std::int32_t relatedIndexNumber = -1;
    std::uint32_t relatedTablePage = 0;
    bool cascadeUpdates = false;
    bool cascadeDeletes = false;
    std::uint8_t indexType = 0;  // 1 primary key, 2 foreign key (the other side)
    bool operator==(const LogicalIndexLink&) const = default;
};

struct TableDef {
    std::string name;
    std::uint32_t tdefPage = 0;
    std::vector<std::uint32_t> tdefPages;  // first page and every continuation, in order
    std::uint32_t rowCount = 0;            // as stored; not to be trusted as the live count
    std::size_t rowCountOffset = 0;        // on tdefPage
    std::uint32_t autoNumber = 0;
    std::uint8_t tableType = 0;    // 0x4e user, 0x53 system
    std::uint16_t maxColumns = 0;  // columns a row may hold (counts deleted ones)
    std::uint16_t varColumnCount = 0;

    std::vector<Column> columns;                 // in column-number order
    std::vector<ColumnLayout> layout;            // parallel to columns
    std::vector<Index> logicalIndexes;           // in index-number order
    std::vector<LogicalIndexLink> logicalLinks;  // parallel to logicalIndexes
    std::vector<PhysicalIndexDef> physicalIndexes;

    RowPointer ownedPagesMap;      // usage map of the table's data pages
    RowPointer freeSpacePagesMap;  // usage map of its pages with free space

    // Maps an offset in the joined definition bytes to the tdef page and the offset on it.
    struct Location {
        std::uint32_t page = 0;
        std::size_t offset = 0;
    };
    Location locate(std::size_t joinedOffset, std::uint32_t pageSize) const;
    bool operator==(const TableDef&) const = default;
};

// Reads and checks the table definition starting on tdefPage (name left empty: the catalog knows it).
TableDef readTableDef(const Pager& pager, const FormatTraits& traits, std::uint32_t tdefPage);

}  // namespace vz::engine
