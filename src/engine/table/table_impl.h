#pragma once
// A table of an open database: its parsed definition and cursors over its live rows. Rows are
// read straight from the pager's pages; values are decoded only when asked for.
#include <memory>
#include <string>
#include <vector>

#include "engine/format/format.h"
#include "engine/format/table_def.h"
#include "engine/pager/pager.h"
#include "engine/table/row_view.h"
#include "engine/table/table.h"
#include "engine/value/value_decode.h"

namespace vz::engine {

// How to reach a column in a row, worked out once per table so row reads do no lookups.
struct ColumnAccess {
    enum class Int : std::uint8_t { None, Mask, U8, I16, I32, I64 };
    Int intKind = Int::None;  // the direct integer read, when there is one
    // Other reads a view takes without the general decoder: Single, Double and DateTime in place,
    // Unicode text (Jet 4 and ACE) from the page or converted.
    enum class Direct : std::uint8_t { None, F32, F64, UnicodeText };
    Direct direct = Direct::None;
    bool maskValue = false;  // Boolean held in the null mask
    bool fixed = true;
    std::uint16_t number = 0;     // null-mask bit
    std::uint16_t fixedSize = 0;  // (16 bytes in all, so finding a column's entry takes a shift)
    std::uint32_t fixedPos = 0;   // offset of fixed data from the row start
    std::uint32_t fixedEnd = 0;   // fixedPos + fixedSize
};

class TableImpl : public Table {
public:
    TableImpl(const Pager& pager, const FormatTraits& traits, TableDef def);

    const std::string& name() const override { return definition_->name; }
    const std::vector<Column>& columns() const override { return definition_->columns; }
    const std::vector<Index>& indexes() const override { return definition_->logicalIndexes; }
    std::uint32_t storedRowCount() const override { return definition_->rowCount; }
    std::optional<std::size_t> columnIndex(const std::string& name) const override;

    std::unique_ptr<RowCursor> scan() const override;
    std::vector<RowId> findRows(std::size_t column, std::int64_t key) const override;
    std::unique_ptr<RowCursor> rows(std::vector<RowId> ids) const override;
    bool hasIndexOn(std::size_t column) const override;
    double rowsPerKey(std::size_t column) const override;
    KeyOrder keyOrder(std::size_t column) const override;
    std::optional<TextSortOrder> textSortOrder(std::size_t column) const override {
        return textSortOrderOf(*definition_, column, traits_->format);
    }
    std::unique_ptr<KeyCursor> scanKeys(std::size_t column) const override;
    bool canScanTextKeys(std::size_t column) const override;
    std::unique_ptr<TextKeyCursor> scanTextKeys(std::size_t column) const override;

    const TableDef& def() const { return *definition_; }
    TableDef& mutableDef() { return *definition_; }
    const std::vector<ColumnAccess>& access() const { return access_; }
    const Pager& pager() const { return *pager_; }
    const FormatTraits& traits() const { return *traits_; }
    // The data pages the table owns, per its usage map (read once).
    const std::vector<std::uint32_t>& dataPages() const;
    // Forgets what was read from pages (after the pages changed).
    void invalidate() { pagesRead_ = false; }
    // Works out the column access again (after the definition changed).
    void refreshAccess();
    // After another program changed the file: the definition as it stands now, or none (the table
    // is gone, and reading it says so). The object stays, so callers' pointers stay valid.
    void replaceDefinition(TableDef def);
    void markGone();
    // Throws Error when the table is gone.
    void checkPresent() const;

private:
    const PhysicalIndexDef* indexFor(std::size_t column) const;

    const Pager* pager_;
    const FormatTraits* traits_;
    std::unique_ptr<TableDef> definition_;
    std::vector<std::unique_ptr<TableDef>> retired_;  // earlier shapes, for references callers still hold
    std::vector<ColumnAccess> access_;
    mutable bool pagesRead_ = false;
    mutable std::vector<std::uint32_t> dataPages_;
    bool gone_ = false;
};

// Reads values from the row a cursor stands on; shared by scans and id lists.
// A cursor is a read statement while it lives: its pages stay as they are, and a file changed by
// another program is read again only when the next statement begins.
class RowCursorBase : public RowCursor {
public:
    explicit RowCursorBase(const TableImpl& table)
        : scope_(table.pager()), table_(table), def_(table.def()), access_(table.access()),
          buffers_(def_.columns.size()) {
        table.checkPresent();
    }
    RowId rowId() const override { return id_; }
    Value value(std::size_t column) const override { return view(column).toValue(); }
    ValueView view(std::size_t column) const override;
    bool isNull(std::size_t column) const override;
    std::int64_t intValue(std::size_t column) const override;
    bool seek(RowId id) override { return moveTo(id); }

protected:
    const ColumnAccess& accessOf(std::size_t column) const {
        if (column >= access_.size()) noSuchColumn();
        return access_[column];
    }
    [[noreturn]] static void noSuchColumn();
    // An integer read the direct paths do not cover (calculated columns, say).
    [[gnu::noinline]] std::int64_t decodedInt(std::size_t column) const;
    [[gnu::noinline]] ValueView storedView(std::size_t column) const;

    Pager::ReadScope scope_;  // first: a statement that begins may read the table's definition again
    // Stands on the row with that id; false when its slot is deleted.
    bool moveTo(RowId id);

    const TableImpl& table_;
    const TableDef& def_;
    const std::vector<ColumnAccess>& access_;
    RowView row_;
    mutable std::vector<ValueBuffers> buffers_;  // one per column, so views of one row live side by side
    PageRef rowPage_;  // holds the page row_ lies in, when the cursor did not reach it by scanning
    RowId id_;
};

// Stands on any row by its id, in whatever order the caller asks for rows (an index's, say).
class RowAt final : public RowCursorBase {
public:
    explicit RowAt(const TableImpl& table) : RowCursorBase(table) {}
    using RowCursorBase::moveTo;
    bool next() override { return false; }
};

}  // namespace vz::engine
