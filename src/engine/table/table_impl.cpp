/*
 * Serves reads of one table: cursors that step through its rows, lookups by integer key, and the
 * rules that choose how a column's bytes are read. ScanCursor and IdCursor only decide which row
 * comes next; both leave it in row_, and the shared base class reads values from there by way of
 * the access table that refreshAccess() builds. That access table and the cached page list derive
 * from the definition, so replaceDefinition() brings them back in step when the definition
 * changes. A cursor or lookup opens its read scope before it touches the definition or pages, and
 * that order matters because opening a scope may reload the definition.
 */
#include "engine/table/table_impl.h"

#include <strings.h>
#include <algorithm>
#include <cstring>

#include "engine/format/data_page.h"
#include "engine/format/text_codec.h"
#include "engine/format/usage_map.h"
#include "engine/index/index_tree.h"
#include "engine/pager/pager.h"
#include "engine/table/key_scan.h"
#include "engine/table/row_locator.h"
#include "engine/value/value_decode.h"

namespace vz::engine {

namespace {

// The types whose values can be compared as 64-bit keys. indexFor() relies on this, so a column of
// another type is never looked up through an index here.
bool isIntegerType(ColumnType t) {
    switch (t) {
    case ColumnType::Byte:
    case ColumnType::Integer:
    case ColumnType::Long:
    case ColumnType::BigInt:
    case ColumnType::Complex:
    case ColumnType::Currency:
    case ColumnType::Boolean:
        return true;
    default:
        return false;
    }
}

// Walks the table's data pages in page order and their live rows in slot order.
class ScanCursor final : public RowCursorBase {
public:
    // The base class is built first, so its read scope is open and the table is known to be
    // present before dataPages() reads the usage map.
    explicit ScanCursor(const TableImpl& table)
        : RowCursorBase(table), traits_(table.traits()), pages_(table.dataPages()) {}

    // The common step (a plain row on the page at hand) calls nothing, so it needs no stack frame;
    // page changes and rows stored elsewhere take the calls.
    bool next() override {
        for (;;) {
            if (nextRow_ >= rowCount_) {
                if (!nextPage()) return false;
                continue;
            }
            // Advancing before the row is examined means a skipped slot is not visited again.
            const unsigned r = nextRow_++;
            const std::uint16_t raw = slot(r);
            if (raw & (kRowDeletedFlag | kRowOverflowFlag)) {
                // A deleted slot is skipped even when it is also flagged as overflow. A live
                // overflow slot holds no row data here, so the row is fetched from elsewhere while
                // id_ keeps naming this slot.
                if (!(raw & kRowDeletedFlag) && standOnOverflowRow(r)) return true;
                continue;
            }
            id_ = RowId{pageNo_, static_cast<std::uint8_t>(r)};
            const std::size_t start = raw & kRowOffsetMask;
            // Rows are packed from the end of the page downwards, so a row ends where the slot
            // before it starts. With a 4096-byte page and slots 0 and 1 at 4000 and 3900, row 0 is
            // [4000, 4096) and row 1 is [3900, 4000). The flags are masked off because a deleted
            // neighbour still marks the boundary.
            const std::size_t end = r == 0 ? page_.size() : (slot(r - 1) & kRowOffsetMask);
            // The start must lie past the slot table and the end inside the page; without this
            // check a damaged offset would make the view cover bytes outside the row area.
            if (start < rowTableEnd_ || start > end || end > page_.size()) rowOutsidePage();
            row_.reset(ByteView(page_.data() + start, end - start), traits_);
            return true;
        }
    }

private:
    // Reads a little-endian slot entry, flags included. The caller must keep r below rowCount_,
    // since nothing is checked here.
    std::uint16_t slot(unsigned r) const {
        const std::uint8_t* p = page_.data() + rowTable_ + 2 * r;
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }

    // rowPage_ keeps the page that holds the row's bytes, while page_ stays on the page being
    // scanned, so the scan can go on from the next slot.
    [[gnu::noinline]] bool standOnOverflowRow(unsigned r) {
        id_ = RowId{pageNo_, static_cast<std::uint8_t>(r)};
        ByteView data;
        if (!locateRow(table_.pager(), traits_, id_, rowPage_, data)) return false;
        row_.reset(data, traits_);
        return true;
    }

    [[noreturn]] static void rowOutsidePage() { throw CorruptError("Corrupt database: a row lies outside its page."); }

    // Moves to the next page that belongs to this table and resets the slot position. A page with
    // no rows also returns true; next() then finds nothing on it and calls again.
    [[gnu::noinline]] bool nextPage() {
        const FormatTraits& t = traits_;
        while (pageIndex_ < pages_.size()) {
            pageNo_ = pages_[pageIndex_++];
            page_ = table_.pager().page(pageNo_);
            // The usage map may list pages the table no longer uses; only its data pages count.
            if (page_.u8(0) != kDataPageType || page_.u32(t.dataTdefOffset) != def_.tdefPage) continue;
            rowCount_ = dataPageRowCount(page_, t);
            rowTable_ = t.dataRowTableOffset;
            // Serves twice: as the bound checked just below and as the lowest offset at which
            // next() lets a row start.
            rowTableEnd_ = rowTable_ + 2 * std::size_t(rowCount_);
            // Checked once here, so the slot reads above need no checks of their own.
            if (rowCount_ > 256 || rowTableEnd_ > page_.size())
                throw CorruptError("Corrupt database: data page " + std::to_string(pageNo_) +
                                   " claims more rows than fit.");
            nextRow_ = 0;
            return true;
        }
        return false;
    }

    const FormatTraits& traits_;
    // Refers to the table's own cached list, so that list must not be cleared or read again while
    // the cursor lives.
    const std::vector<std::uint32_t>& pages_;
    std::size_t pageIndex_ = 0;
    std::uint32_t pageNo_ = 0;
    PageRef page_;
    std::size_t rowTable_ = 0;
    std::size_t rowTableEnd_ = 0;
    // Both counters start at zero, so the first next() goes straight to nextPage().
    unsigned rowCount_ = 0;
    unsigned nextRow_ = 0;
};

// Visits the given ids in the order they were passed. A repeated id is returned again, and ids
// whose row is deleted are passed over.
class IdCursor final : public RowCursorBase {
public:
    IdCursor(const TableImpl& table, std::vector<RowId> ids) : RowCursorBase(table), ids_(std::move(ids)) {}

    bool next() override {
        while (pos_ < ids_.size())
            if (moveTo(ids_[pos_++])) return true;  // else deleted since
        return false;
    }

private:
    std::vector<RowId> ids_;
    std::size_t pos_ = 0;
};

// A fixed integer column's stored bytes (their size checked by the caller).
inline std::int64_t fixedInt(ColumnAccess::Int kind, const std::uint8_t* d) {
    // The wider reads use memcpy because a value may start at any byte of the row, aligned or not.
    // None and Mask have no bytes to read and give 0.
    switch (kind) {
    case ColumnAccess::Int::U8:
        return d[0];
    case ColumnAccess::Int::I16: {
        std::int16_t x;
        std::memcpy(&x, d, 2);
        return x;
    }
    case ColumnAccess::Int::I32: {
        std::int32_t x;
        std::memcpy(&x, d, 4);
        return x;
    }
    case ColumnAccess::Int::I64: {
        std::int64_t x;
        std::memcpy(&x, d, 8);
        return x;
    }
    default:
        return 0;
    }
}

}  // namespace

// id_ is set before the lookup, so after a false result rowId() names the row that was not found
// and the values must not be read.
bool RowCursorBase::moveTo(RowId id) {
    id_ = id;
    ByteView data;
    if (!locateRow(table_.pager(), table_.traits(), id_, rowPage_, data)) return false;
    row_.reset(data, table_.traits());
    return true;
}

// The pager and traits are kept by address and must outlive the table. The definition sits on the
// heap so that it can be retired later without moving.
TableImpl::TableImpl(const Pager& pager, const FormatTraits& traits, TableDef def)
    : pager_(&pager), traits_(&traits), definition_(std::make_unique<TableDef>(std::move(def))) {
    refreshAccess();
}

// Builds one entry per column, at the same position as in the definition. Entries left at None for
// both reads, calculated columns among them, go through the general decoder.
void TableImpl::refreshAccess() {
    access_.clear();
    for (std::size_t i = 0; i < definition_->columns.size(); ++i) {
        const Column& c = definition_->columns[i];
        const ColumnLayout& l = definition_->layout[i];
        ColumnAccess a;
        a.number = l.number;
        a.fixed = c.fixed;
        // Stored offsets start after the row's column count, while RowView measures from the row
        // start. With a 2-byte count, an offset of 4 and a size of 4, the value occupies [6, 10).
        a.fixedPos = static_cast<std::uint32_t>(traits_->rowColumnCountSize + l.fixedOffset);
        a.fixedSize = static_cast<std::uint16_t>(fixedValueSize(c));
        a.fixedEnd = a.fixedPos + a.fixedSize;
        // A calculated Boolean is excluded: its mask bit only says whether a value is present, and
        // the value is decoded from its bytes.
        a.maskValue = c.type == ColumnType::Boolean && !l.calculated;
        if (a.maskValue) {
            a.intKind = ColumnAccess::Int::Mask;
        } else if (c.fixed && !l.calculated) {
            switch (c.type) {
            case ColumnType::Byte:
                a.intKind = ColumnAccess::Int::U8;
                break;
            case ColumnType::Integer:
                a.intKind = ColumnAccess::Int::I16;
                break;
            case ColumnType::Long:
            case ColumnType::Complex:
                a.intKind = ColumnAccess::Int::I32;
                break;
            case ColumnType::BigInt:
            case ColumnType::Currency:
                a.intKind = ColumnAccess::Int::I64;
                break;
            case ColumnType::Single:
                a.direct = ColumnAccess::Direct::F32;
                break;
            case ColumnType::Double:
            case ColumnType::DateTime:
                a.direct = ColumnAccess::Direct::F64;
                break;
            default:
                break;
            }
        }
        // Applies to fixed and variable Text columns alike, so it stands outside the switch;
        // storedView() finds the bytes either way.
        if (c.type == ColumnType::Text && !l.calculated && !traits_->jet3) a.direct = ColumnAccess::Direct::UnicodeText;
        access_.push_back(a);
    }
}

std::optional<std::size_t> TableImpl::columnIndex(const std::string& name) const {
    for (std::size_t i = 0; i < definition_->columns.size(); ++i)
        if (strcasecmp(definition_->columns[i].name.c_str(), name.c_str()) == 0) return i;
    return std::nullopt;
}

const std::vector<std::uint32_t>& TableImpl::dataPages() const {
    // A separate flag, not an empty list, records the read, so a table without pages is not read
    // again. It is set last, so a read that throws is tried again on the next call.
    if (!pagesRead_) {
        dataPages_ = readUsageMap(*pager_, *traits_, definition_->ownedPagesMap);
        pagesRead_ = true;
    }
    return dataPages_;
}

std::unique_ptr<RowCursor> TableImpl::scan() const { return std::make_unique<ScanCursor>(*this); }

std::unique_ptr<RowCursor> TableImpl::rows(std::vector<RowId> ids) const {
    return std::make_unique<IdCursor>(*this, std::move(ids));
}

// Accepts an index that merely begins with the column; further columns may follow. The pointer
// leads into the current definition.
const PhysicalIndexDef* TableImpl::indexFor(std::size_t column) const {
    if (column >= definition_->columns.size() || !isIntegerType(definition_->columns[column].type)) return nullptr;
    for (const PhysicalIndexDef& p : definition_->physicalIndexes)
        if (!p.columns.empty() && p.columns.front().column == column) return &p;
    return nullptr;
}

bool TableImpl::hasIndexOn(std::size_t column) const { return indexFor(column) != nullptr; }

double TableImpl::rowsPerKey(std::size_t column) const {
    const PhysicalIndexDef* p = indexFor(column);
    // The stored count is of distinct whole entries, so it describes the column only when the
    // index has no other. A zero count means unknown and would otherwise be a divisor.
    if (p == nullptr || p->columns.size() != 1 || p->uniqueEntryCount == 0) return 0;
    const double rows = double(definition_->rowCount);
    // 1000 rows with 250 distinct keys give 4.0. The two counts may disagree, so 10 rows with 50
    // keys give 1.0, not a fraction.
    return rows > p->uniqueEntryCount ? rows / p->uniqueEntryCount : 1.0;
}

KeyOrder TableImpl::keyOrder(std::size_t column) const {
    const PhysicalIndexDef* p = keyScanIndex(*definition_, column);
    if (p == nullptr) return KeyOrder::None;
    return p->columns.front().ascending ? KeyOrder::Ascending : KeyOrder::Descending;
}

std::unique_ptr<KeyCursor> TableImpl::scanKeys(std::size_t column) const {
    if (keyScanIndex(*definition_, column) == nullptr) return nullptr;
    return makeKeyScan(*this, column);
}

bool TableImpl::canScanTextKeys(std::size_t column) const {
    return textKeyScanIndex(*definition_, column, traits_->format) != nullptr;
}

std::unique_ptr<TextKeyCursor> TableImpl::scanTextKeys(std::size_t column) const {
    if (!canScanTextKeys(column)) return nullptr;
    return makeTextKeyScan(*this, column);
}

namespace {

// What a statement of any program may change in a definition without changing its shape.
void takeCounts(TableDef& into, const TableDef& from) {
    into.rowCount = from.rowCount;
    into.autoNumber = from.autoNumber;
    // With differing numbers of indexes the entries cannot be paired; the definitions then differ
    // in shape anyway.
    if (into.physicalIndexes.size() == from.physicalIndexes.size())
        for (std::size_t i = 0; i < into.physicalIndexes.size(); ++i)
            into.physicalIndexes[i].uniqueEntryCount = from.physicalIndexes[i].uniqueEntryCount;
}

}  // namespace

// Callers may hold references into the definition from one statement to the next (its columns, its
// indexes): counts are updated in place, and a definition of another shape replaces the old one,
// which is kept until the table goes.
void TableImpl::replaceDefinition(TableDef def) {
    // The probe is the new definition with the old counts put in, so it equals the current one
    // exactly when nothing but counts changed. A row count going from 10 to 12 is updated in
    // place; an added column leads to replacement.
    TableDef probe = def;
    takeCounts(probe, *definition_);
    if (probe == *definition_) {
        takeCounts(*definition_, def);
    } else {
        // Retiring moves only the owning pointer, so references into the old definition keep
        // pointing at the same object.
        retired_.push_back(std::move(definition_));
        definition_ = std::make_unique<TableDef>(std::move(def));
        refreshAccess();
    }
    // The page list is dropped in both cases, since pages can be added without a change of shape.
    pagesRead_ = false;
    dataPages_.clear();
    gone_ = false;
}

// The definition stays, both for references still held and for the name that checkPresent()
// reports.
void TableImpl::markGone() {
    gone_ = true;
    pagesRead_ = false;
    dataPages_.clear();
}

void TableImpl::checkPresent() const {
    if (gone_)
        throw Error("The table '" + definition_->name + "' is no longer in the database: another program removed it.");
}

std::vector<RowId> TableImpl::findRows(std::size_t column, std::int64_t key) const {
    // Opened before the presence check, because opening it may reload the definition or mark the
    // table as gone. It also covers the choice of index and the lookup.
    const Pager::ReadScope scope(*pager_);
    checkPresent();
    if (column >= definition_->columns.size()) throw Error("No such column in table '" + definition_->name + "'.");
    if (const PhysicalIndexDef* p = indexFor(column)) return lookupIntegerKey(*pager_, *traits_, *definition_, *p, key);
    std::vector<RowId> out;
    auto c = scan();
    // The null test is needed because intValue() gives 0 for a null, which would match a search
    // for key 0. Rows found this way come in storage order.
    while (c->next())
        if (!c->isNull(column) && c->intValue(column) == key) out.push_back(c->rowId());
    return out;
}

void RowCursorBase::noSuchColumn() { throw Error("No such column in the row."); }

bool RowCursorBase::isNull(std::size_t column) const {
    const ColumnAccess& a = accessOf(column);
    // A Boolean held in the mask has no null state: a clear bit, or a row older than the column,
    // reads as false.
    if (a.maskValue) return false;
    if (!row_.maskBit(a.number)) return true;
    if (a.fixed) {
        row_.fixedAt(a.fixedPos, a.fixedEnd);  // a present fixed value; this throws when it does not fit the row
        return false;
    }
    // The pointer decides, not the length, so an empty value that has a pointer is not null.
    return row_.varBytes(def_.layout[column]).data() == nullptr;
}

// Numbers and NULLs are answered here without a stack frame; whatever needs more goes to
// storedView(), so that the common reads do not pay for its registers.
ValueView RowCursorBase::view(std::size_t column) const {
    const ColumnAccess& a = accessOf(column);
    ValueView v;
    v.type = def_.columns[column].type;
    if (a.maskValue) {
        v.kind = Value::Kind::Int;
        v.i = row_.maskBit(a.number) ? 1 : 0;
        return v;
    }
    // Only the type has been set at this point; a view returned like this stands for NULL.
    if (!row_.maskBit(a.number)) return v;
    if (!a.fixed || (a.intKind == ColumnAccess::Int::None && a.direct != ColumnAccess::Direct::F64 &&
                     a.direct != ColumnAccess::Direct::F32))
        return storedView(column);
    const std::uint8_t* d = row_.fixedAt(a.fixedPos, a.fixedEnd);
    if (a.intKind != ColumnAccess::Int::None) {  // the common integer columns, read in place
        v.kind = Value::Kind::Int;
        v.i = fixedInt(a.intKind, d);
    } else if (a.direct == ColumnAccess::Direct::F64) {
        v.kind = Value::Kind::Real;
        std::memcpy(&v.d, d, 8);
    } else {
        float f;
        std::memcpy(&f, d, 4);
        v.kind = Value::Kind::Real;
        v.d = f;
    }
    return v;
}

// A present value that view() does not read in place: variable columns, text and the rest.
ValueView RowCursorBase::storedView(std::size_t column) const {
    // Indexed without a range check because view() has already made it; the mask bit was tested
    // there too.
    const ColumnAccess& a = access_[column];
    const Column& c = def_.columns[column];
    ValueView v;
    v.type = c.type;
    ByteView bytes;
    if (a.fixed) {
        bytes = ByteView(row_.fixedAt(a.fixedPos, a.fixedEnd), a.fixedSize);
    } else {
        bytes = row_.varBytes(def_.layout[column]);
        if (bytes.data() == nullptr) return v;
    }
    if (a.direct == ColumnAccess::Direct::UnicodeText) {
        v.kind = Value::Kind::Text;
        v.s = unicodeTextView(bytes, buffers_[column].text);
        return v;
    }
    return decodeView(c, def_.layout[column], bytes, table_.pager(), table_.traits(), buffers_[column]);
}

// The hot read of scans and joins: one check that the row has the column, its null-mask bit, and
// the bytes in place.
std::int64_t RowCursorBase::intValue(std::size_t column) const {
    const ColumnAccess& a = accessOf(column);
    // Must come before presentBit(), which does no check: for a column the row predates, it could
    // read past the mask.
    if (!row_.has(a.number)) return 0;
    const bool bit = row_.presentBit(a.number);
    if (a.intKind == ColumnAccess::Int::Mask) return bit ? 1 : 0;
    if (!bit) return 0;
    if (a.intKind == ColumnAccess::Int::None) return decodedInt(column);
    return fixedInt(a.intKind, row_.fixedAt(a.fixedPos, a.fixedEnd));
}

// Goes through view(), so a calculated integer is decoded in full; a result of any other kind,
// NULL included, becomes 0.
std::int64_t RowCursorBase::decodedInt(std::size_t column) const {
    const ValueView v = view(column);
    return v.kind == Value::Kind::Int ? v.i : 0;
}

}  // namespace vz::engine
