#include "engine/table/key_scan.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>

#include "engine/index/index_key.h"
#include "engine/index/index_tree.h"
#include "engine/table/table_impl.h"

namespace vz::engine {
namespace {

// The types whose values callers read as whole numbers (Currency and Complex are read otherwise, so a
// scan of their keys would not be what they read).
bool scannableType(ColumnType t) {
    return t == ColumnType::Byte || t == ColumnType::Integer || t == ColumnType::Long || t == ColumnType::BigInt;
}

class KeyScanCursor final : public KeyCursor {
public:
    // The scope comes first: a statement that begins may read the table's definition again, and the
    // index is taken from the definition as it then stands.
    KeyScanCursor(const TableImpl& table, std::size_t column)
        : scope_(table.pager()), index_(present(table, column)),
          cursor_(table.pager(), table.traits(), index_.firstPage), ascending_(index_.columns.front().ascending),
          bits_(table.def().columns[column].type, ascending_), width_(bits_.width()) {}

    std::size_t next(std::span<KeyEntry> out) override {
        std::size_t n = 0;
        while (n < out.size() && !done_) {
            if (pos_ >= count_ && !nextLeaf()) break;
            const IndexPage& p = cursor_.leaf();
            const Leaf leaf{p, p.bytes.data(), p.bytes.data() + p.spans[0].offset, p.prefixLength,
                            std::size_t(p.spans[0].offset) + 9 <= p.bytes.size()};
            const std::size_t stop = std::min(count_, pos_ + (out.size() - n));
            // The order check keeps the last key in locals: a member written and read back for every
            // entry would cost more than the decoding.
            bool seen = seen_, lastNull = last_.isNull;
            std::int64_t lastKey = last_.key;
            const SharedPrefix shared = sharedPrefix(leaf);
            while (pos_ < stop) {
                // A run of entries after the first that the shared prefix decodes, each a present
                // key (NULL only ever comes first, or last when descending).
                if (pos_ > 0 && shared.usable && !(seen && lastNull && !ascending_)) {
                    const std::size_t from = n;
                    const std::int64_t before = seen && !lastNull ? lastKey : ascending_ ? INT64_MIN : INT64_MAX;
                    lastKey = decodeRun(p, shared, stop, out, n, before);
                    if (n > from) {
                        seen = true;
                        lastNull = false;
                    }
                    if (pos_ >= stop) break;
                }
                // Filled field by field in place: an entry put together on the stack and copied
                // whole would be read back before its narrow parts reach memory.
                KeyEntry& k = out[n++];
                decode(leaf, pos_, k);
                if (seen && !inOrder(lastNull, lastKey, k)) corruptIndexPage(p.number, "holds keys out of order");
                seen = true;
                lastNull = k.isNull;
                lastKey = k.key;
                ++pos_;
            }
            seen_ = seen;
            last_.isNull = lastNull;
            last_.key = lastKey;
        }
        return n;
    }

private:
    static const PhysicalIndexDef& present(const TableImpl& table, std::size_t column) {
        table.checkPresent();
        const PhysicalIndexDef* p = keyScanIndex(table.def(), column);
        if (p == nullptr)
            throw Error("The index on column " + std::to_string(column + 1) + " of table '" + table.name() +
                        "' is gone: another program changed the table.");
        return *p;
    }

    bool nextLeaf() {
        const bool ok = started_ ? cursor_.nextLeafEntry() : cursor_.first();
        started_ = true;
        if (!ok) {
            done_ = true;
            return false;
        }
        pos_ = cursor_.position();
        count_ = cursor_.leaf().entryCount();
        return true;
    }

    // Entry i of leaf p: the page's shared prefix (the first bytes of its first entry) and then the
    // bytes stored for it. The parser saw to it that both lie in the page and that the whole entry
    // holds at least a flag byte and the row pointer.
    struct Leaf {
        const IndexPage& page;
        const std::uint8_t* base;
        const std::uint8_t* prefix;  // the first entry
        std::size_t prefixLength;
        bool prefixLoads;  // 9 bytes from the prefix's start lie in the page
    };

    // Every entry after a leaf's first starts with the page's shared prefix. When that prefix holds
    // the flag of a present key, its part of each key is the same for all of them and is worked out
    // once per page; each entry then costs one load for the rest of its key and one for its row
    // pointer. A page without a shared prefix stores each entry whole, its own flag included. Entries
    // that do not fit the bounds below (a short entry, one within 8 bytes of the page's end, a NULL
    // key) take the general decoding, which also names the fault.
    struct SharedPrefix {
        bool usable = false;
        bool ownFlag = false;        // no prefix: each entry's first byte is its flag
        std::uint64_t bits = 0;      // the prefix's part of entry bytes 1 to 8
        std::uint64_t restMask = 0;  // the part the stored rest gives
        std::size_t pre = 0;
        std::size_t minLength = 0;  // stored bytes an entry needs: the rest of its key and the row pointer
        std::size_t maxOffset = 0;  // the last offset from which 8 bytes of key are loaded inside the page
    };

    SharedPrefix sharedPrefix(const Leaf& leaf) const {
        SharedPrefix sp;
        const std::size_t pre = leaf.prefixLength;
        sp.ownFlag = pre == 0;
        if (pre > 0 && leaf.prefix[0] != bits_.valueFlag()) return sp;
        if (pre > 1 && !leaf.prefixLoads) return sp;
        if (leaf.page.bytes.size() + pre < 9) return sp;
        sp.pre = pre;
        // The prefix gives entry bytes 1 to pre - 1, the highest ones; a prefix that covers the whole
        // key leaves the rest nothing to give.
        sp.restMask = pre <= 1 ? ~std::uint64_t(0) : pre >= 9 ? 0 : ~std::uint64_t(0) >> (8 * (pre - 1));
        sp.bits = pre > 1 ? load(leaf.prefix + 1) & ~sp.restMask : 0;
        const std::size_t keyAndTrailer = 1 + width_ + kLeafEntryTrailer;
        sp.minLength = keyAndTrailer > pre + kLeafEntryTrailer ? keyAndTrailer - pre : kLeafEntryTrailer;
        sp.maxOffset = leaf.page.bytes.size() + pre - 9;
        sp.usable = true;
        return sp;
    }

    // Decodes entries from pos_ on while they fit the shared prefix's bounds, checking that each key
    // follows the one before in the index's direction; returns the last key.
    std::int64_t decodeRun(const IndexPage& p, const SharedPrefix& sp, std::size_t stop, std::span<KeyEntry> out,
                           std::size_t& n, std::int64_t lastKey) {
        if (sp.ownFlag)
            return ascending_ ? decodeRun<true, true>(p, sp, stop, out, n, lastKey)
                              : decodeRun<false, true>(p, sp, stop, out, n, lastKey);
        return ascending_ ? decodeRun<true, false>(p, sp, stop, out, n, lastKey)
                          : decodeRun<false, false>(p, sp, stop, out, n, lastKey);
    }

    // The loop works on locals only: the entries' narrow fields are byte stores, which the compiler
    // must assume may change anything reached through a pointer, this cursor's members included.
    template <bool Ascending, bool OwnFlag> std::int64_t decodeRun(const IndexPage& p, const SharedPrefix& shared,
                                                                   std::size_t stop, std::span<KeyEntry> out,
                                                                   std::size_t& n, std::int64_t lastKey) {
        const std::uint8_t* const base = p.bytes.data();
        const IndexPage::Span* const spans = p.spans.data();
        const SharedPrefix sp = shared;
        const IntegerKeyBits bits = bits_;
        const std::uint8_t valueFlag = bits.valueFlag();
        KeyEntry* k = out.data() + n;
        std::size_t i = pos_;
        for (; i < stop; ++i, ++k) {
            const IndexPage::Span s = spans[i];
            if (s.length < sp.minLength || s.offset > sp.maxOffset) break;
            const std::uint8_t* rest = base + s.offset;
            if (OwnFlag && rest[0] != valueFlag) break;
            const std::int64_t key = bits.value(sp.bits | (load(rest + 1 - sp.pre) & sp.restMask));
            if (Ascending ? key < lastKey : key > lastKey) corruptIndexPage(p.number, "holds keys out of order");
            const std::uint32_t row = load32(rest + s.length - kLeafEntryTrailer);  // 3-byte page, 1-byte row
            k->key = key;
            k->row = RowId{row >> 8, static_cast<std::uint8_t>(row)};
            k->isNull = false;
            lastKey = key;
        }
        n = static_cast<std::size_t>(k - out.data());
        pos_ = i;
        return lastKey;
    }

    // Entries the runs above leave: each page's first, NULL keys, and entries that break their
    // bounds (this is where a fault is named). Read byte by byte: they are few.
    void decode(const Leaf& leaf, std::size_t i, KeyEntry& k) const {
        const IndexPage& p = leaf.page;
        const IndexPage::Span s = p.spans[i];
        const std::size_t pre = i == 0 ? 0 : leaf.prefixLength;
        const std::uint8_t* rest = leaf.base + s.offset;
        // Entry byte j, of the whole entry the shared prefix and the stored rest make together.
        auto byteAt = [&](std::size_t j) { return j < pre ? leaf.prefix[j] : rest[j - pre]; };
        const std::size_t keyEnd = pre + s.length - kLeafEntryTrailer;
        const std::uint8_t flag = byteAt(0);
        k.isNull = flag == bits_.nullFlag();
        k.key = 0;
        if (!k.isNull) {
            if (flag != bits_.valueFlag() || 1 + width_ > keyEnd)
                corruptIndexPage(p.number, "holds an entry whose key its column cannot hold");
            std::uint64_t bytes = 0;  // entry bytes 1 to 8, the first one highest
            for (std::size_t j = 1; j <= width_; ++j) bytes |= std::uint64_t(byteAt(j)) << (8 * (8 - j));
            k.key = bits_.value(bytes);
        }
        k.row = p.entry(i).rowIdAt(keyEnd);
    }

    // Eight bytes as a big-endian number.
    static std::uint64_t load(const std::uint8_t* at) {
        std::uint64_t x;
        std::memcpy(&x, at, 8);
        return bigEndian(x);
    }

    static std::uint64_t bigEndian(std::uint64_t x) {
        if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(x);
        return x;
    }

    // Four bytes as a big-endian number.
    static std::uint32_t load32(const std::uint8_t* at) {
        std::uint32_t x;
        std::memcpy(&x, at, 4);
        if constexpr (std::endian::native == std::endian::little) return __builtin_bswap32(x);
        return x;
    }

    // Whether b may follow a in this index: NULL below every value, values rising (ascending) or
    // falling (descending), so descending order puts NULL last.
    bool inOrder(bool aNull, std::int64_t a, const KeyEntry& b) const {
        if (aNull || b.isNull) return ascending_ ? aNull : b.isNull;
        return ascending_ ? a <= b.key : a >= b.key;
    }

    Pager::ReadScope scope_;
    const PhysicalIndexDef& index_;
    IndexCursor cursor_;
    bool ascending_;
    IntegerKeyBits bits_;
    std::size_t width_;
    std::size_t pos_ = 0, count_ = 0;  // the next entry of the current leaf, and how many it has
    bool started_ = false, done_ = false;
    bool seen_ = false;
    KeyEntry last_;
};

class TextKeyScanCursor final : public TextKeyCursor {
public:
    // The scope comes first, as for the integer walk above.
    TextKeyScanCursor(const TableImpl& table, std::size_t column)
        : scope_(table.pager()), index_(present(table, column)),
          order_(*textSortOrderOf(table.def(), column, table.traits().format)),
          cursor_(table.pager(), table.traits(), index_.firstPage), ascending_(index_.columns.front().ascending) {}

    bool next() override {
        for (;;) {
            const bool more = started_ ? cursor_.next() : cursor_.first();
            started_ = true;
            if (!more) return false;
            // The entry before stays in last_ for the order check.
            std::swap(stored_, last_);
            stored_.clear();
            const IndexEntryRef e = cursor_.entry();
            e.appendTo(stored_);
            const std::size_t keyEnd = stored_.size() - kLeafEntryTrailer;  // the parser saw to the trailer
            row_ = e.rowIdAt(keyEnd);
            stored_.resize(keyEnd);
            const std::uint32_t page = cursor_.leaf().number;
            const bool isNull = !stored_.empty() && stored_[0] == (ascending_ ? kKeyAscNull : kKeyDescNull);
            if (!isNull && (stored_.empty() || stored_[0] != (ascending_ ? kKeyAscValue : kKeyDescValue)))
                corruptIndexPage(page, "holds an entry whose key its column cannot hold");
            if (seen_ && std::lexicographical_compare(stored_.begin(), stored_.end(), last_.begin(), last_.end()))
                corruptIndexPage(page, "holds keys out of order");
            seen_ = true;
            if (isNull) continue;
            if (ascending_) {
                key_ = stored_;
                return true;
            }
            turned_.clear();
            if (!ascendingTextKey(order_, stored_, turned_))
                corruptIndexPage(page, "holds an entry whose key its column cannot hold");
            key_ = turned_;
            return true;
        }
    }

    std::span<const std::uint8_t> key() const override { return key_; }
    RowId row() const override { return row_; }

private:
    static const PhysicalIndexDef& present(const TableImpl& table, std::size_t column) {
        table.checkPresent();
        const PhysicalIndexDef* p = textKeyScanIndex(table.def(), column, table.traits().format);
        if (p == nullptr)
            throw Error("The index on column " + std::to_string(column + 1) + " of table '" + table.name() +
                        "' is gone: another program changed the table.");
        return *p;
    }

    Pager::ReadScope scope_;
    const PhysicalIndexDef& index_;
    TextSortOrder order_;
    IndexCursor cursor_;
    bool ascending_;
    bool started_ = false, seen_ = false;
    std::vector<std::uint8_t> stored_, last_, turned_;
    std::span<const std::uint8_t> key_;
    RowId row_;
};

}  // namespace

const PhysicalIndexDef* keyScanIndex(const TableDef& table, std::size_t column) {
    if (column >= table.columns.size() || !scannableType(table.columns[column].type)) return nullptr;
    const PhysicalIndexDef* best = nullptr;
    for (const PhysicalIndexDef& p : table.physicalIndexes) {
        if (p.columns.empty() || p.columns.front().column != column || p.ignoresNulls()) continue;
        if (best == nullptr || (p.columns.size() == 1 && best->columns.size() != 1)) best = &p;
    }
    return best;
}

std::unique_ptr<KeyCursor> makeKeyScan(const TableImpl& table, std::size_t column) {
    return std::make_unique<KeyScanCursor>(table, column);
}

const PhysicalIndexDef* textKeyScanIndex(const TableDef& table, std::size_t column, Format format) {
    if (!textSortOrderOf(table, column, format)) return nullptr;
    const PhysicalIndexDef* best = nullptr;
    for (const PhysicalIndexDef& p : table.physicalIndexes) {
        if (p.columns.size() != 1 || p.columns.front().column != column) continue;
        if (best == nullptr || (p.columns.front().ascending && !best->columns.front().ascending)) best = &p;
    }
    return best;
}

std::unique_ptr<TextKeyCursor> makeTextKeyScan(const TableImpl& table, std::size_t column) {
    return std::make_unique<TextKeyScanCursor>(table, column);
}

// A descending key is the ascending one's bytes after the flag inverted; in the General orders the
// inverted part takes a 00 before it is inverted, and a last 00 ends it.
bool ascendingTextKey(const TextSortOrder& order, std::span<const std::uint8_t> descending,
                      std::vector<std::uint8_t>& out) {
    std::size_t end = descending.size();
    if (end < 2 || descending[0] != kKeyDescValue) return false;
    if (order.collation != TextCollation::General97) {
        if (end < 4 || descending[end - 1] != 0x00 || descending[end - 2] != 0xFF) return false;
        --end;
    }
    out.push_back(kKeyAscValue);
    for (std::size_t i = 1; i < end; ++i) out.push_back(static_cast<std::uint8_t>(~descending[i]));
    return true;
}

}  // namespace vz::engine
