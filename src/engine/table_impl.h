#pragma once
// A table of an open database: its parsed definition and cursors over its live rows. Rows are
// read straight from the pager's pages; values are decoded only when asked for.
#include <memory>
#include <string>
#include <vector>

#include "database.h"
#include "format.h"
#include "row_view.h"
#include "table_def.h"

namespace vz::engine {

class Pager;

class TableImpl : public Table {
public:
    TableImpl(const Pager& pager, const FormatTraits& traits, TableDef def);

    const std::string& name() const override { return def_.name; }
    const std::vector<Column>& columns() const override { return def_.columns; }
    const std::vector<Index>& indexes() const override { return def_.logicalIndexes; }
    std::uint32_t storedRowCount() const override { return def_.rowCount; }
    std::optional<std::size_t> columnIndex(const std::string& name) const override;

    std::unique_ptr<RowCursor> scan() const override;
    std::vector<RowId> findRows(std::size_t column, std::int64_t key) const override;
    std::unique_ptr<RowCursor> rows(std::vector<RowId> ids) const override;
    bool hasIndexOn(std::size_t column) const override;

    const TableDef& def() const { return def_; }
    TableDef& mutableDef() { return def_; }
    const Pager& pager() const { return *pager_; }
    const FormatTraits& traits() const { return *traits_; }
    // The data pages the table owns, per its usage map (read once).
    const std::vector<std::uint32_t>& dataPages() const;
    // Forgets what was read from pages (after the pages changed).
    void invalidate() { pagesRead_ = false; }

private:
    const PhysicalIndexDef* indexFor(std::size_t column) const;

    const Pager* pager_;
    const FormatTraits* traits_;
    TableDef def_;
    mutable bool pagesRead_ = false;
    mutable std::vector<std::uint32_t> dataPages_;
};

// Reads values from the row a cursor stands on; shared by scans and id lists.
class RowCursorBase : public RowCursor {
public:
    explicit RowCursorBase(const TableImpl& table) : table_(table), def_(table.def()) {}
    RowId rowId() const override { return id_; }
    Value value(std::size_t column) const override;
    bool isNull(std::size_t column) const override;
    std::int64_t intValue(std::size_t column) const override;

protected:
    const TableImpl& table_;
    const TableDef& def_;
    RowView row_;
    RowId id_;
};

} // namespace vz::engine
