#pragma once
// The engine's public face: open an Access database, read its tables, delete rows in atomic
// statements. Layers above (the SQL layer, the command-line program) use only this header and the
// ones it includes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "format.h"
#include "pager.h"
#include "value.h"

namespace vz::engine {

struct Column {
    std::string name;
    ColumnType type = ColumnType::Long;
    std::uint16_t number = 0;       // column number in the table definition
    std::uint16_t length = 0;       // declared length in bytes (0 for Memo/OLE)
    std::uint8_t precision = 0;     // Decimal
    std::uint8_t scale = 0;         // Decimal
    bool autoNumber = false;
    bool fixed = true;              // fixed-length placement in the row
    bool compressedUnicode = false; // Text/Memo
};

struct IndexColumn {
    std::size_t column = 0;         // position in Table::columns()
    bool ascending = true;
};

struct Index {                      // a logical index
    std::string name;
    std::vector<IndexColumn> columns;
    bool unique = false, primary = false, foreignKey = false, ignoreNulls = false, required = false;
    int physical = 0;               // the physical index (its pages) behind it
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

class Table;

// Walks the live rows of a table in storage order. Values are decoded only when asked for.
class RowCursor {
public:
    virtual ~RowCursor() = default;
    virtual bool next() = 0;                        // false at the end
    virtual RowId rowId() const = 0;
    virtual Value value(std::size_t column) const = 0;  // column = position in Table::columns()
    virtual bool isNull(std::size_t column) const = 0;
    virtual std::int64_t intValue(std::size_t column) const = 0;  // integer types only; 0 when null
};

class Table {
public:
    virtual ~Table() = default;
    virtual const std::string& name() const = 0;
    virtual const std::vector<Column>& columns() const = 0;
    virtual const std::vector<Index>& indexes() const = 0;
    virtual std::uint32_t storedRowCount() const = 0;
    // Position of a column by name, without regard to case.
    virtual std::optional<std::size_t> columnIndex(const std::string& name) const = 0;

    virtual std::unique_ptr<RowCursor> scan() const = 0;
    // The live rows whose integer column equals key, through an index on that column when there is
    // one (else by a scan). In index order.
    virtual std::vector<RowId> findRows(std::size_t column, std::int64_t key) const = 0;
    // A cursor positioned on exactly these rows (for values of rows found by findRows).
    virtual std::unique_ptr<RowCursor> rows(std::vector<RowId> ids) const = 0;
    // Whether findRows on this column uses an index.
    virtual bool hasIndexOn(std::size_t column) const = 0;
};

class Database {
public:
    // Throws Error with a user-facing message: "Could not find file '<path>'.",
    // "Unrecognized database format '<path>'.", "Not a valid password.", ...
    static std::unique_ptr<Database> open(const std::filesystem::path& path, OpenMode mode);
    virtual ~Database() = default;

    virtual const std::filesystem::path& path() const = 0;
    virtual Format format() const = 0;
    virtual std::uint8_t versionByte() const = 0;
    virtual std::uint32_t pageSize() const = 0;
    virtual const char* formatName() const = 0;      // as in dumps: "V1997", "V2003", "V2010", ...

    // User tables (not MSys*), in catalog order.
    virtual std::vector<std::string> tableNames() const = 0;
    // By name without regard to case; nullptr when there is no such user table.
    virtual Table* table(const std::string& name) = 0;
    virtual std::vector<Relationship> relationships() const = 0;

    // --- Deleting. One statement = begin, any number of deleteRow, then commit or rollback. ---
    virtual void begin() = 0;
    // Deletes the row and, under enforced relationships with cascading deletes, its dependants;
    // refuses (Error, statement must be rolled back) when an enforced relationship without
    // cascade has related rows. Returns the number of rows of this table deleted (0 or 1).
    virtual int deleteRow(Table& table, RowId row) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;

    // Reads the whole database and lists every inconsistency found; empty when sound.
    virtual std::vector<std::string> check() = 0;
};

} // namespace vz::engine
