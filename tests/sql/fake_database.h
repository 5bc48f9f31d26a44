/*
 * Keeps every row in a numbered slot that also gives the row its id, so a delete empties the slot
 * instead of closing the gap and other ids stay good. FakeDatabase owns the tables and lends them
 * one shared DriveLog, which both sides count into. Cursors gather their ids or keys when they are
 * made; a row cursor then reads values from the live slots. begin() copies all slots, deleteRow()
 * works only after it, and either commit() keeps the changes or rollback() puts the copies back.
 */
#pragma once
// An engine::Database held in memory, for testing the SQL layer's side of the contract on its own:
// it records how it is driven (index lookups, scans, statement begin/commit/rollback) and can be told
// to refuse a chosen delete, as an enforced relationship would.
#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "engine/database.h"

namespace vz::testing {

using engine::Column;
using engine::ColumnType;
using engine::RowId;
using engine::Value;

inline Value intValue(std::int64_t i, ColumnType t = ColumnType::Long) {
    Value v;
    v.kind = Value::Kind::Int;
    v.type = t;
    v.i = i;
    return v;
}
inline Value realValue(double d, ColumnType t = ColumnType::Double) {
    Value v;
    v.kind = Value::Kind::Real;
    v.type = t;
    v.d = d;
    return v;
}
inline Value textValue(std::string s, ColumnType t = ColumnType::Text) {
    Value v;
    v.kind = Value::Kind::Text;
    v.type = t;
    v.s = std::move(s);
    return v;
}
// Bytes travel in the same string field as text; only the kind tells the two apart.
inline Value bytesValue(std::string s, ColumnType t = ColumnType::Binary) {
    Value v;
    v.kind = Value::Kind::Bytes;
    v.type = t;
    v.s = std::move(s);
    return v;
}
// Sets the type alone and leaves the kind as a default Value has it.
inline Value nullValue(ColumnType t = ColumnType::Long) {
    Value v;
    v.type = t;
    return v;
}

class FakeTable;

// Calls turned away by a guard are not counted, such as a commit outside a statement, but a delete
// refused by number is. Nothing here resets the counts, so they add up across statements.
struct DriveLog {
    int begins = 0, commits = 0, rollbacks = 0, scans = 0, lookups = 0, deletes = 0, keyScans = 0, textKeyScans = 0;
};

class FakeTable : public engine::Table {
public:
    using Row = std::vector<Value>;
    FakeTable(std::string name, std::vector<Column> columns, DriveLog& log)
        : name_(std::move(name)), columns_(std::move(columns)), log_(log) {}

    // Give one value per column: cursors check the column number, but findRows and the key scans
    // index the row unchecked.
    void addRow(Row r) { slots_.push_back(std::move(r)); }
    // This alone makes hasIndexOn true and lists the index; keyOrder still says None and text keys
    // still cannot be scanned.
    void indexColumn(std::size_t c) {
        indexed_.insert(c);
        engine::Index ix;
        ix.name = columns_[c].name;
        ix.columns.push_back({c, true});
        indexes_.push_back(ix);
    }
    // An index on c that holds every row's key, so key scans can walk it, in this direction.
    void keyIndexColumn(std::size_t c, bool ascending = true) {
        indexColumn(c);
        // back() is the entry indexColumn has just added, so that call must come first. The
        // direction is stored twice, here for readers of indexes() and in the map for keyOrder,
        // and the two must agree.
        indexes_.back().columns[0].ascending = ascending;
        keyIndexed_[c] = ascending;
    }
    // Text in column c is keyed in this sort order, and compares by those keys in SQL.
    void textOrder(std::size_t c, engine::TextSortOrder order) { textOrders_[c] = order; }
    // An index on text column c alone, so text key walks can use it, in this direction.
    void textKeyIndexColumn(std::size_t c, bool ascending = true) {
        // The column needs textOrder as well before canScanTextKeys accepts it; the two calls may
        // come in either order.
        indexColumn(c);
        indexes_.back().columns[0].ascending = ascending;
        textKeyIndexed_[c] = ascending;
    }
    std::size_t liveRows() const {
        std::size_t n = 0;
        for (const auto& s : slots_) n += s.has_value();
        return n;
    }
    // Open to writing because FakeDatabase empties slots on delete and swaps whole sets back on
    // rollback.
    std::vector<std::optional<Row>>& slots() { return slots_; }

    const std::string& name() const override { return name_; }
    const std::vector<Column>& columns() const override { return columns_; }
    const std::vector<engine::Index>& indexes() const override { return indexes_; }
    std::uint32_t storedRowCount() const override { return static_cast<std::uint32_t>(liveRows()); }
    std::optional<std::size_t> columnIndex(const std::string& n) const override {
        for (std::size_t i = 0; i < columns_.size(); ++i)
            if (columns_[i].name == n) return i;
        return std::nullopt;
    }
    std::unique_ptr<engine::RowCursor> scan() const override {
        ++log_.scans;
        // The ids are fixed now: a row added later is not visited, while one deleted later is
        // still stepped onto and throws when its values are read.
        std::vector<RowId> ids;
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i]) ids.push_back(idOf(i));
        return std::make_unique<Cursor>(*this, std::move(ids));
    }
    std::vector<RowId> findRows(std::size_t column, std::int64_t key) const override {
        ++log_.lookups;
        // Compares the integer field only, so the column should hold whole numbers. Duplicates all
        // come back, in slot order, and NULL matches no key.
        std::vector<RowId> ids;
        for (std::size_t i = 0; i < slots_.size(); ++i)
            if (slots_[i] && !(*slots_[i])[column].isNull() && (*slots_[i])[column].i == key) ids.push_back(idOf(i));
        return ids;
    }
    // Keeps the ids in the order given, repeats included, and counts as neither a scan nor a
    // lookup.
    std::unique_ptr<engine::RowCursor> rows(std::vector<RowId> ids) const override {
        return std::make_unique<Cursor>(*this, std::move(ids));
    }
    bool hasIndexOn(std::size_t column) const override { return indexed_.count(column) > 0; }
    engine::KeyOrder keyOrder(std::size_t column) const override {
        auto it = keyIndexed_.find(column);
        if (it == keyIndexed_.end()) return engine::KeyOrder::None;
        return it->second ? engine::KeyOrder::Ascending : engine::KeyOrder::Descending;
    }
    // As an index sorts: NULL below every value, rows of one key in row order; a descending index
    // is the whole order reversed but for rows of one key.
    std::unique_ptr<engine::KeyCursor> scanKeys(std::size_t column) const override {
        const engine::KeyOrder order = keyOrder(column);
        // Returns before the count, so keyScans holds only walks that were really handed out.
        if (order == engine::KeyOrder::None) return nullptr;
        ++log_.keyScans;
        std::vector<engine::KeyEntry> keys;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            if (!slots_[i]) continue;
            engine::KeyEntry k;
            k.isNull = (*slots_[i])[column].isNull();
            // A NULL entry gets key 0, so two NULLs compare equal below and stay in row order;
            // isNull tells them from a real 0.
            k.key = k.isNull ? 0 : (*slots_[i])[column].i;
            k.row = idOf(i);
            keys.push_back(k);
        }
        const bool ascending = order == engine::KeyOrder::Ascending;
        // With keys 5, NULL, 5, 2 in slots 0 to 3, ascending gives slots 1, 3, 0, 2 and descending
        // gives 0, 2, 3, 1. The sort must be stable, or the two 5s could change places.
        if (!keysInRowOrder)
            std::stable_sort(keys.begin(), keys.end(), [&](const engine::KeyEntry& a, const engine::KeyEntry& b) {
                if (a.isNull != b.isNull) return ascending ? a.isNull : b.isNull;
                return ascending ? a.key < b.key : a.key > b.key;
            });
        return std::make_unique<Keys>(std::move(keys));
    }

    std::optional<engine::TextSortOrder> textSortOrder(std::size_t column) const override {
        auto it = textOrders_.find(column);
        if (it == textOrders_.end()) return std::nullopt;
        return it->second;
    }
    bool canScanTextKeys(std::size_t column) const override {
        return textKeyIndexed_.count(column) > 0 && textSortOrder(column).has_value();
    }
    // As an index sorts: by key, rows of one key in row order, a descending index the other way
    // round but for rows of one key; rows without a value have no entry.
    std::unique_ptr<engine::TextKeyCursor> scanTextKeys(std::size_t column) const override {
        if (!canScanTextKeys(column)) return nullptr;
        ++log_.textKeyScans;
        std::vector<std::pair<std::vector<std::uint8_t>, RowId>> keys;
        for (std::size_t i = 0; i < slots_.size(); ++i) {
            // Unlike scanKeys, which gives NULL rows an entry, this leaves them out.
            if (!slots_[i] || (*slots_[i])[column].isNull()) continue;
            std::vector<std::uint8_t> key;
            // The key bytes are built the same way for both directions; only the sort below turns
            // the order round.
            engine::appendTextKeyColumn(*textSortOrder(column), true, (*slots_[i])[column].s, key);
            keys.emplace_back(std::move(key), idOf(i));
        }
        const bool ascending = textKeyIndexed_.at(column);
        std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
            // Swapping the operands, rather than reversing the sorted list, keeps rows of one key
            // in row order when descending.
            return ascending ? a.first < b.first : b.first < a.first;
        });
        return std::make_unique<TextKeys>(std::move(keys));
    }

    // A damaged index: key scans hand the keys out in row order, unsorted.
    bool keysInRowOrder = false;

    // Ten rows to a page, with pages from 3: slot 27 becomes page 5, row 7, and slotOf turns it
    // back as (5 - 3) * 10 + 7 = 27. Change both together.
    static RowId idOf(std::size_t slot) {
        return RowId{static_cast<std::uint32_t>(3 + slot / 10), static_cast<std::uint8_t>(slot % 10)};
    }
    static std::size_t slotOf(RowId id) { return (id.page - 3) * 10 + id.row; }

private:
    // Hands the keys out a few at a time, so batches end part-way through runs of one key.
    class Keys : public engine::KeyCursor {
    public:
        explicit Keys(std::vector<engine::KeyEntry> keys) : keys_(std::move(keys)) {}
        // Gives at most three entries a call, even for a larger buffer: seven keys arrive as 3, 3,
        // 1 and then 0, which ends the walk.
        std::size_t next(std::span<engine::KeyEntry> out) override {
            std::size_t n = 0;
            while (n < out.size() && n < 3 && pos_ < keys_.size()) out[n++] = keys_[pos_++];
            return n;
        }

    private:
        std::vector<engine::KeyEntry> keys_;
        std::size_t pos_ = 0;
    };

    class TextKeys : public engine::TextKeyCursor {
    public:
        explicit TextKeys(std::vector<std::pair<std::vector<std::uint8_t>, RowId>> keys) : keys_(std::move(keys)) {}
        // The position starts at the largest size_t, so the first step wraps to 0. Calling key()
        // or row() before that throws from at().
        bool next() override { return ++pos_ < keys_.size(); }
        std::span<const std::uint8_t> key() const override { return keys_.at(pos_).first; }
        RowId row() const override { return keys_.at(pos_).second; }

    private:
        std::vector<std::pair<std::vector<std::uint8_t>, RowId>> keys_;
        std::size_t pos_ = static_cast<std::size_t>(-1);
    };

    class Cursor : public engine::RowCursor {
    public:
        Cursor(const FakeTable& t, std::vector<RowId> ids) : t_(t), ids_(std::move(ids)) {}
        bool next() override {
            // At the end at_ is left alone, so rowId() still names the last row.
            if (++pos_ >= ids_.size()) return false;
            at_ = ids_[pos_];
            return true;
        }
        RowId rowId() const override { return at_; }
        Value value(std::size_t c) const override { return row().at(c); }
        engine::ValueView view(std::size_t c) const override { return engine::ValueView::of(row().at(c)); }
        bool isNull(std::size_t c) const override { return row().at(c).isNull(); }
        std::int64_t intValue(std::size_t c) const override { return row().at(c).i; }
        bool seek(RowId id) override {
            // Moves only the current row, not the place in the id list, so next() carries on from
            // where it was. The move happens even when the slot is empty and false is returned; an
            // id past the last slot throws.
            at_ = id;
            return t_.slots_.at(slotOf(id)).has_value();
        }

    private:
        const Row& row() const {
            // Looked up afresh on each read, so a delete made while the cursor is open shows at
            // once.
            const auto& slot = t_.slots_.at(slotOf(at_));
            if (!slot) throw engine::Error("row was deleted");
            return *slot;
        }
        const FakeTable& t_;
        std::vector<RowId> ids_;
        std::size_t pos_ = static_cast<std::size_t>(-1);
        RowId at_;
    };

    std::string name_;
    std::vector<Column> columns_;
    std::vector<engine::Index> indexes_;
    std::set<std::size_t> indexed_;
    std::map<std::size_t, bool> keyIndexed_;      // column -> ascending
    std::map<std::size_t, bool> textKeyIndexed_;  // column -> ascending
    std::map<std::size_t, engine::TextSortOrder> textOrders_;
    // Slots are never erased singly, since a row's position is its id.
    std::vector<std::optional<Row>> slots_;
    // Being a reference, it can be counted into from const methods such as scan().
    DriveLog& log_;
};

class FakeDatabase : public engine::Database {
public:
    FakeTable& addTable(std::string name, std::vector<Column> columns) {
        // Each table is allocated on its own, so the returned reference survives later additions.
        // Add tables between statements, because rollback matches saved slots to tables by
        // position.
        tables_.push_back(std::make_unique<FakeTable>(std::move(name), std::move(columns), log));
        return *tables_.back();
    }
    // Names listed as tables whose definitions cannot be read.
    std::vector<std::string> unreadable;
    // The n-th delete of a statement (1-based) is refused; 0: none is.
    int refuseDeleteNumber = 0;
    // Declared before tables_, so it is destroyed after the tables that refer to it.
    DriveLog log;

    const std::filesystem::path& path() const override { return path_; }
    engine::Format format() const override { return engine::Format::Jet4; }
    std::uint8_t versionByte() const override { return 1; }
    std::uint32_t pageSize() const override { return 4096; }
    const char* formatName() const override { return "V2000"; }
    std::vector<std::string> tableNames() const override {
        std::vector<std::string> n;
        for (const auto& t : tables_) n.push_back(t->name());
        n.insert(n.end(), unreadable.begin(), unreadable.end());
        return n;
    }
    // Unreadable names are tried first and win over a real table of the same name. Matching is
    // exact, case included, and an unknown name gives nullptr.
    engine::Table* table(const std::string& name) override {
        for (const auto& u : unreadable)
            if (u == name) throw engine::CorruptError("table definition page 12 points past the end of the file");
        for (auto& t : tables_)
            if (t->name() == name) return t.get();
        return nullptr;
    }
    std::vector<engine::Relationship> relationships() const override { return {}; }
    void begin() override {
        if (inStatement_) throw engine::Error("statement already begun");
        ++log.begins;
        inStatement_ = true;
        deletesInStatement_ = 0;
        saved_.clear();
        // A full copy of each table's slots, so rollback also undoes rows added during the
        // statement.
        for (auto& t : tables_) saved_.push_back(t->slots());
    }
    int deleteRow(engine::Table& table, RowId row) override {
        if (!inStatement_) throw engine::Error("delete outside a statement");
        ++log.deletes;
        // With refuseDeleteNumber 2, the first delete empties its slot and the second throws. The
        // statement stays open with the first row gone until the caller rolls back. The count is
        // at least 1 here, so 0 never matches.
        if (++deletesInStatement_ == refuseDeleteNumber)
            throw engine::Error(
                "The record cannot be deleted or changed because table 'Child' includes related records.");
        // The cast is unchecked: the table must be a FakeTable.
        auto& slot = static_cast<FakeTable&>(table).slots().at(FakeTable::slotOf(row));
        if (!slot) throw engine::Error("no such row");
        slot.reset();
        return 1;
    }
    void commit() override {
        if (!inStatement_) throw engine::Error("commit outside a statement");
        ++log.commits;
        // The saved copies stay until the next begin() clears them.
        inStatement_ = false;
    }
    void rollback() override {
        if (!inStatement_) throw engine::Error("rollback outside a statement");
        ++log.rollbacks;
        for (std::size_t i = 0; i < tables_.size(); ++i) tables_[i]->slots() = saved_[i];
        inStatement_ = false;
    }
    void beginBatch() override {}
    void endBatch() override {}
    engine::CheckReport check() override { return {}; }
    engine::RepairSummary planRepair() override { return {}; }
    engine::RepairSummary repair() override { return {}; }
    const std::string& journalNote() const override { return journalNote_; }

private:
    std::filesystem::path path_ = "fake.mdb";
    std::vector<std::unique_ptr<FakeTable>> tables_;
    std::vector<std::vector<std::optional<FakeTable::Row>>> saved_;
    std::string journalNote_;
    bool inStatement_ = false;
    int deletesInStatement_ = 0;
};

// Fills in name and type only; other fields keep their defaults.
inline Column column(std::string name, ColumnType type) {
    Column c;
    c.name = std::move(name);
    c.type = type;
    return c;
}

}  // namespace vz::testing
