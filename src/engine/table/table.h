#pragma once
// A table as callers see it: its shape and cursors over its live rows.
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/format/schema.h"
#include "engine/format/value.h"
#include "engine/index/text_key.h"

namespace vz::engine {

// Walks the live rows of a table in storage order. Values are decoded only when asked for.
class RowCursor {
public:
    virtual ~RowCursor() = default;
    virtual bool next() = 0;  // false at the end
    virtual RowId rowId() const = 0;
    virtual Value value(std::size_t column) const = 0;  // column = position in Table::columns()
    // The value without copying it: text and bytes point into the row's page or into a buffer the
    // cursor keeps for that column, and stay valid until the cursor moves to another row. Memo and
    // OLE values are read from their pages only when their column is asked for.
    virtual ValueView view(std::size_t column) const = 0;
    virtual bool isNull(std::size_t column) const = 0;
    virtual std::int64_t intValue(std::size_t column) const = 0;  // integer types only; 0 when null
    // Stands on the row with that id instead, for reading its values (false when its slot is
    // deleted); what next() walks stays as it was. Lets one cursor serve many lookups.
    virtual bool seek(RowId id) = 0;
};

// One entry of an index on an integer column: the row's key (or NULL) and the row.
struct KeyEntry {
    std::int64_t key = 0;
    RowId row;
    bool isNull = false;
};

// Walks the keys of one integer column in index order, reading only the index's leaf pages.
class KeyCursor {
public:
    virtual ~KeyCursor() = default;
    // Fills out with the next entries; how many it filled, 0 only at the end. Batches keep the cost
    // of a call off every row.
    virtual std::size_t next(std::span<KeyEntry> out) = 0;
};

// Walks the keys of one Text or Memo column in index order, reading only the index's leaf pages.
// Each key is the one an ascending index of the column's sort order holds for the row's text, flag
// byte first: appendTextKeyColumn(order, true, text) makes the same bytes, so two texts are equal as
// Access compares them exactly when their keys are.
class TextKeyCursor {
public:
    virtual ~TextKeyCursor() = default;
    // To the next entry of a row that has a value (NULL keys are passed over); false at the end.
    virtual bool next() = 0;
    // The entry's key, valid until next().
    virtual std::span<const std::uint8_t> key() const = 0;
    virtual RowId row() const = 0;
};

// The order a key scan gives: NULL keys sort below every value, as SQL sorts them.
enum class KeyOrder : std::uint8_t { None, Ascending, Descending };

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
    // About how many rows share one value of the column, by the count of distinct keys its index
    // keeps; 0 when no index says.
    virtual double rowsPerKey(std::size_t /*column*/) const { return 0; }
    // Whether scanKeys can walk the column's keys, and in which order: None unless an index on the
    // column holds an entry for every row, NULL keys included.
    virtual KeyOrder keyOrder(std::size_t /*column*/) const { return KeyOrder::None; }
    // One entry per live row, in keyOrder(column) (rows of one key in the index's order); nullptr when
    // keyOrder(column) is None.
    virtual std::unique_ptr<KeyCursor> scanKeys(std::size_t /*column*/) const { return nullptr; }
    // Whether scanTextKeys can walk the column: a Text or Memo column of a sort order whose keys the
    // engine makes, with an index on that column alone.
    virtual bool canScanTextKeys(std::size_t /*column*/) const { return false; }
    // One entry per live row whose value is not NULL, in the index's order; nullptr when
    // canScanTextKeys(column) is false.
    virtual std::unique_ptr<TextKeyCursor> scanTextKeys(std::size_t /*column*/) const { return nullptr; }
    // The sort order a Text or Memo column's keys are made in, when the engine can make them;
    // nullopt for other columns and for the sort orders of other languages.
    virtual std::optional<TextSortOrder> textSortOrder(std::size_t /*column*/) const { return std::nullopt; }
};

}  // namespace vz::engine
