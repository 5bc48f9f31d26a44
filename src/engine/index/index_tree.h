#pragma once
// Walking one physical index (a B-tree of index pages) in key order, and finding entries by key.
// Invariant: a cursor enters every page at most once and never goes deeper than kMaxIndexDepth, so
// a tree whose pointers loop, are shared, or leave the file ends in CorruptError, never a hang.
//
// An intermediate page names each child but the last by an entry equal to the last entry under that
// child; the last child is its tail page. Children are visited in entry order, then the tail.
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_set>
#include <vector>

#include "engine/format/format.h"
#include "engine/format/table_def.h"
#include "engine/index/index_page.h"

namespace vz::engine {

class Pager;

inline constexpr std::size_t kMaxIndexDepth = 16;

class IndexCursor {
public:
    IndexCursor(const Pager& pager, const FormatTraits& traits, std::uint32_t rootPage);

    // To the first entry in key order; false when the index has none.
    bool first();
    // To the first entry whose first key.size() bytes compare >= key; false when there is none.
    bool seek(std::span<const std::uint8_t> key);
    // To the next entry in key order; false at the end.
    bool next();
    // To the first entry of the next leaf that has entries, past what is left of this one; false at
    // the end. For walks that read a leaf's entries straight from leaf().
    bool nextLeafEntry() { return !levels_.empty() && nextLeaf(); }

    const IndexPage& leaf() const { return levels_[depth_]; }
    std::size_t position() const { return slots_[depth_]; }
    IndexEntryRef entry() const { return leaf().entry(position()); }
    RowId rowId() const { return leaf().rowId(position()); }

    // Intermediate pages above the current leaf, root first, and the child slot taken on each
    // (slot == entryCount() means the tail page).
    std::size_t depth() const { return depth_; }
    const IndexPage& levelPage(std::size_t level) const { return levels_[level]; }
    std::size_t levelSlot(std::size_t level) const { return slots_[level]; }

    // Every page this cursor has entered since its last seek, in the order entered.
    const std::vector<std::uint32_t>& pagesEntered() const { return entered_; }

private:
    void enter(std::size_t level, std::uint32_t page);
    std::size_t childCount(std::size_t level) const;
    std::uint32_t childPage(std::size_t level, std::size_t slot) const;
    // Descends from the node at `level` through child `slot` to a leaf, taking the first child on
    // the way (or the first child that may hold key, when key is given). False if no leaf with
    // entries lies at or after that point.
    bool descend(std::size_t level, std::size_t slot, const std::span<const std::uint8_t>* key);
    // Moves to the first entry of the next non-empty leaf.
    bool nextLeaf();
    std::size_t firstSlotNotBelow(const IndexPage& page, std::span<const std::uint8_t> key) const;

    const Pager& pager_;
    const FormatTraits& traits_;
    std::uint32_t root_;
    std::vector<IndexPage> levels_;
    std::vector<std::size_t> slots_;
    std::size_t depth_ = 0;
    // A page entered twice means a loop. A seek enters a handful of pages, looked up in entered_
    // itself; a walk past kFewPages also keeps them in a set.
    bool enteredBefore(std::uint32_t page);
    static constexpr std::size_t kFewPages = 16;
    std::vector<std::uint32_t> entered_;
    std::unordered_set<std::uint32_t> enteredMany_;
};

// The whole entry (key and row pointer, no child page) that ends the subtree below page; empty when
// the subtree holds no entry.
std::vector<std::uint8_t> lastEntryBelow(const Pager& pager, const FormatTraits& traits, std::uint32_t page);

// The live rows of the index whose first key column equals key, in index order, found by descending
// the tree. The first column must be an integer type (see index_key.h); otherwise throws Error.
std::vector<RowId> lookupIntegerKey(const Pager& pager, const FormatTraits& traits, const TableDef& table,
                                    const PhysicalIndexDef& index, std::int64_t key);
std::vector<RowId> lookupIntegerKey(const Pager& pager, const FormatTraits& traits, const PhysicalIndexDef& index,
                                    ColumnType firstColumnType, std::int64_t key);

// Every row pointer of the index in key order.
std::vector<RowId> indexRowIds(const Pager& pager, const FormatTraits& traits, std::uint32_t rootPage);

}  // namespace vz::engine
