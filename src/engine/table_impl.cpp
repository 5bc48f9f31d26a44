/*
 * Serves a table's rows through cursors and finds rows by integer key. ScanCursor walks the cached
 * list of data pages and IdCursor resolves a given list of row ids. Both load the current row's
 * bytes into row_, and RowCursorBase decodes single columns from there on request. findRows uses
 * an index when indexFor offers one and otherwise filters a full scan. The page list is read on
 * first use and kept until invalidate().
 */
#include "table_impl.h"

#include <algorithm>
#include <strings.h>

#include "data_page.h"
#include "index_lookup_hook.h"
#include "pager.h"
#include "row_locator.h"
#include "usage_map.h"
#include "value_decode.h"

namespace vz::engine {

namespace {

// Types whose key findRows can hand to an index. Currency takes part as its raw 64-bit count of
// ten-thousandths, so 12.5 is looked up as 125000.
bool isIntegerType(ColumnType t) {
    switch (t) {
    case ColumnType::Byte: case ColumnType::Integer: case ColumnType::Long: case ColumnType::BigInt:
    case ColumnType::Complex: case ColumnType::Currency: case ColumnType::Boolean:
        return true;
    default:
        return false;
    }
}

// Walks the table's data pages in page order and their live rows in slot order.
class ScanCursor final : public RowCursorBase {
public:
    explicit ScanCursor(const TableImpl& table) : RowCursorBase(table), pages_(table.dataPages()) {}

    bool next() override {
        const Pager& pager = table_.pager();
        const FormatTraits& t = table_.traits();
        for (;;) {
            if (!havePage_) {
                if (pageIndex_ >= pages_.size()) return false;
                // The index moves on before the page is checked, so a rejected page is not tried
                // again. From here the current page is pages_[pageIndex_ - 1].
                page_ = pager.page(pages_[pageIndex_++]);
                // The usage map may list pages the table no longer uses; only its data pages count.
                if (page_.u8(0) != kDataPageType || page_.u32(t.dataTdefOffset) != def_.tdefPage) continue;
                rowCount_ = dataPageRowCount(page_, t);
                // RowId keeps the row in one byte, so 256 rows (0 to 255) is the most that the
                // cast below can number without wrapping.
                if (rowCount_ > 256) throw CorruptError("Corrupt database: a data page claims more rows than fit.");
                nextRow_ = 0;
                havePage_ = true;
            }
            // A page with no rows also leaves through here, and the next turn loads the following
            // page.
            if (nextRow_ >= rowCount_) {
                havePage_ = false;
                continue;
            }
            id_ = RowId{pages_[pageIndex_ - 1], static_cast<std::uint8_t>(nextRow_)};
            // Advance before the flag tests, since their continue would otherwise return to the
            // same slot forever.
            ++nextRow_;
            std::uint16_t raw = page_.u16(rowSlotOffset(t, id_.row));
            if (raw & kRowDeletedFlag) continue;
            ByteView data;
            // A flagged slot needs locateRow to find its bytes, and is skipped when that fails.
            // Other slots are cut straight from the page already held.
            if (raw & kRowOverflowFlag) {
                if (!locateRow(pager, t, id_, data)) continue;
            } else {
                RowSlot s = rowSlot(page_, t, id_.row);
                data = ByteView(page_.data() + s.start, s.end - s.start);
            }
            row_.reset(data, t);
            return true;
        }
    }

private:
    // Refers to the table's own cached list, so the table must outlive the cursor, and the list
    // must not be reread while a scan is under way.
    const std::vector<std::uint32_t>& pages_;
    std::size_t pageIndex_ = 0;
    bool havePage_ = false;
    ByteView page_;
    unsigned rowCount_ = 0;
    unsigned nextRow_ = 0;
};

// Yields rows in the order of the ids given, and an id listed twice comes back twice.
class IdCursor final : public RowCursorBase {
public:
    IdCursor(const TableImpl& table, std::vector<RowId> ids) : RowCursorBase(table), ids_(std::move(ids)) {}

    bool next() override {
        while (pos_ < ids_.size()) {
            id_ = ids_[pos_++];
            ByteView data;
            if (!locateRow(table_.pager(), table_.traits(), id_, data)) continue;  // deleted since
            row_.reset(data, table_.traits());
            return true;
        }
        return false;
    }

private:
    std::vector<RowId> ids_;
    std::size_t pos_ = 0;
};

} // namespace

// Only pointers to the pager and traits are kept, so both must outlive the table.
TableImpl::TableImpl(const Pager& pager, const FormatTraits& traits, TableDef def)
    : pager_(&pager), traits_(&traits), def_(std::move(def)) {}

std::optional<std::size_t> TableImpl::columnIndex(const std::string& name) const {
    for (std::size_t i = 0; i < def_.columns.size(); ++i)
        if (strcasecmp(def_.columns[i].name.c_str(), name.c_str()) == 0) return i;
    return std::nullopt;
}

const std::vector<std::uint32_t>& TableImpl::dataPages() const {
    if (!pagesRead_) {
        // The flag is set after the read, so if readUsageMap throws, the next call tries again.
        dataPages_ = readUsageMap(*pager_, *traits_, def_.ownedPagesMap);
        pagesRead_ = true;
    }
    return dataPages_;
}

std::unique_ptr<RowCursor> TableImpl::scan() const { return std::make_unique<ScanCursor>(*this); }

std::unique_ptr<RowCursor> TableImpl::rows(std::vector<RowId> ids) const {
    return std::make_unique<IdCursor>(*this, std::move(ids));
}

// Only the leading column counts: an index on (a, b) serves a lookup on a but not one on b. The
// pointer returned leads into def_.
const PhysicalIndexDef* TableImpl::indexFor(std::size_t column) const {
    if (!indexLookupAvailable()) return nullptr;
    if (column >= def_.columns.size() || !isIntegerType(def_.columns[column].type)) return nullptr;
    for (const PhysicalIndexDef& p : def_.physicalIndexes)
        if (!p.columns.empty() && p.columns.front().column == column) return &p;
    return nullptr;
}

bool TableImpl::hasIndexOn(std::size_t column) const { return indexFor(column) != nullptr; }

std::vector<RowId> TableImpl::findRows(std::size_t column, std::int64_t key) const {
    if (column >= def_.columns.size()) throw Error("No such column in table '" + def_.name + "'.");
    if (const PhysicalIndexDef* p = indexFor(column)) return indexLookup(*pager_, *traits_, def_, *p, key);
    std::vector<RowId> out;
    // intValue gives 0 for null, so the isNull test is what keeps null rows out of a search for
    // key 0.
    auto c = scan();
    while (c->next())
        if (!c->isNull(column) && c->intValue(column) == key) out.push_back(c->rowId());
    return out;
}

bool RowCursorBase::isNull(std::size_t column) const {
    const Column& c = def_.columns.at(column);
    const ColumnLayout& l = def_.layout[column];
    // A plain Boolean has no bytes of its own. Its mask bit is the value, so a clear bit means
    // false and not null.
    if (c.type == ColumnType::Boolean && !l.calculated) return false;
    if (!row_.maskBit(l)) return true;
    // A set mask bit is not enough: a row that holds no bytes for the column also reads as null.
    if (c.fixed) return row_.fixedBytes(l, fixedValueSize(c)).data() == nullptr;
    return row_.varBytes(l).data() == nullptr;
}

Value RowCursorBase::value(std::size_t column) const {
    const Column& c = def_.columns.at(column);
    const ColumnLayout& l = def_.layout[column];
    Value v;
    v.type = c.type;
    if (c.type == ColumnType::Boolean && !l.calculated) {
        v.kind = Value::Kind::Int;
        v.i = row_.maskBit(l) ? 1 : 0;
        return v;
    }
    // A null leaves here with only its type filled in.
    if (!row_.maskBit(l)) return v;
    ByteView bytes = c.fixed ? row_.fixedBytes(l, fixedValueSize(c)) : row_.varBytes(l);
    if (bytes.data() == nullptr) return v;
    return decodeValue(c, l, bytes, table_.pager(), table_.traits());
}

// Returns 0 for null and for values not held as integers, so callers that must tell these from a
// real 0 ask isNull first.
std::int64_t RowCursorBase::intValue(std::size_t column) const {
    const Column& c = def_.columns.at(column);
    const ColumnLayout& l = def_.layout[column];
    if (c.type == ColumnType::Boolean && !l.calculated) return row_.maskBit(l) ? 1 : 0;
    if (!row_.maskBit(l)) return 0;
    // Shortcut that reads the number in place without building a Value. Calculated columns can't
    // use it because their bytes sit behind a header that value() strips.
    if (c.fixed && !l.calculated) {
        ByteView b = row_.fixedBytes(l, fixedValueSize(c));
        if (b.data() == nullptr) return 0;
        switch (c.type) {
        case ColumnType::Byte: return b.u8(0);
        case ColumnType::Integer: return b.i16(0);
        case ColumnType::Long: case ColumnType::Complex: return b.i32(0);
        case ColumnType::BigInt: case ColumnType::Currency: return b.i64(0);
        default: break;
        }
    }
    Value v = value(column);
    if (v.kind == Value::Kind::Int) return v.i;
    return 0;
}

} // namespace vz::engine
