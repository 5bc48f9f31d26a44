/*
 * Holds the path from an index's root to the current leaf as two parallel arrays, a parsed page
 * and a slot for each level. A seek starts the path afresh and descends by binary search. A step
 * moves within the leaf and, once that runs out, climbs to the nearest ancestor with a further
 * child and descends again. The cursor loads its pages through enter, which checks for loops
 * first. The lookups run a cursor, while lastEntryBelow follows last children with one page
 * buffer.
 */
#include "engine/index/index_tree.h"

#include <algorithm>
#include <string>

#include "engine/index/index_key.h"
#include "engine/pager/pager.h"

namespace vz::engine {

IndexCursor::IndexCursor(const Pager& pager, const FormatTraits& traits, std::uint32_t rootPage)
    : pager_(pager), traits_(traits), root_(rootPage) {}

void IndexCursor::enter(std::size_t level, std::uint32_t page) {
    if (level >= kMaxIndexDepth) corruptIndexPage(page, "lies deeper than any index can reach (the tree loops)");
    if (page == 0) corruptIndexPage(levels_.empty() ? root_ : levels_[level - 1].number, "points to page 0");
    if (enteredBefore(page)) corruptIndexPage(page, "is reached twice in one index (the tree loops)");
    // Levels are added but not removed, so a shorter path leaves stale pages below depth_. Growing
    // may move the parsed pages: take references into levels_ again after each enter.
    if (levels_.size() <= level) {
        levels_.resize(level + 1);
        slots_.resize(level + 1, 0);
    }
    parseIndexPage(pager_, traits_, page, levels_[level]);
    slots_[level] = 0;
}

bool IndexCursor::enteredBefore(std::uint32_t page) {
    if (entered_.size() < kFewPages) {
        if (std::find(entered_.begin(), entered_.end(), page) != entered_.end()) return true;
    } else {
        // Filled when the seventeenth page arrives, with the sixteen before it; from then on a
        // page goes into both containers.
        if (enteredMany_.empty()) enteredMany_.insert(entered_.begin(), entered_.end());
        if (!enteredMany_.insert(page).second) return true;
    }
    entered_.push_back(page);
    return false;
}

std::size_t IndexCursor::childCount(std::size_t level) const {
    const IndexPage& p = levels_[level];
    return p.entryCount() + (p.tail != 0 ? 1 : 0);
}

std::uint32_t IndexCursor::childPage(std::size_t level, std::size_t slot) const {
    const IndexPage& p = levels_[level];
    return slot < p.entryCount() ? p.child(slot) : p.tail;
}

// Binary search for the first entry not below key, or entryCount() when all are below. With
// entries 10, 20, 30 and key 20 it tries 20, then 10, and returns slot 1. On an intermediate page
// that is the first child whose last entry reaches the key.
std::size_t IndexCursor::firstSlotNotBelow(const IndexPage& page, std::span<const std::uint8_t> key) const {
    std::size_t lo = 0, hi = page.entryCount();
    while (lo < hi) {
        std::size_t mid = lo + (hi - lo) / 2;
        if (page.entry(mid).compareWithKey(key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool IndexCursor::descend(std::size_t level, std::size_t slot, const std::span<const std::uint8_t>* key) {
    for (;;) {
        slots_[level] = slot;
        enter(level + 1, childPage(level, slot));
        ++level;
        const IndexPage& p = levels_[level];
        // Set before the leaf is searched, so that after a false return nextLeaf climbs from where
        // this descent ended.
        depth_ = level;
        if (p.leaf) {
            slots_[level] = key ? firstSlotNotBelow(p, *key) : 0;
            return slots_[level] < p.entryCount();
        }
        std::size_t n = childCount(level);
        if (n == 0) return false;
        // A key above every entry takes the last child: with 3 entries and a tail that is slot 3,
        // the tail; without a tail, slot 2.
        slot = key ? std::min(firstSlotNotBelow(p, *key), n - 1) : 0;
    }
}

bool IndexCursor::nextLeaf() {
    for (;;) {
        std::size_t level = depth_;
        bool moved = false;
        while (level > 0) {
            --level;
            std::size_t s = slots_[level] + 1;
            if (s < childCount(level)) {
                moved = true;
                if (descend(level, s, nullptr)) return true;
                // The failed descent has moved depth_, so the climb must start again from there.
                break;
            }
        }
        if (!moved) return false;
    }
}

bool IndexCursor::first() { return seek({}); }

bool IndexCursor::seek(std::span<const std::uint8_t> key) {
    // Without this a second seek would find the root already entered and report a loop.
    entered_.clear();
    enteredMany_.clear();
    depth_ = 0;
    enter(0, root_);
    const IndexPage& root = levels_[0];
    if (root.leaf) {
        slots_[0] = key.empty() ? 0 : firstSlotNotBelow(root, key);
        return slots_[0] < root.entryCount();
    }
    std::size_t n = childCount(0);
    if (n == 0) return false;
    std::size_t slot = key.empty() ? 0 : std::min(firstSlotNotBelow(root, key), n - 1);
    if (descend(0, slot, key.empty() ? nullptr : &key)) return true;
    return nextLeaf();
}

bool IndexCursor::next() {
    if (levels_.empty()) return false;
    // A descent that threw can leave depth_ on an intermediate page, whose entries only name
    // children; the leaf test keeps them from being handed out.
    if (++slots_[depth_] < leaf().entryCount() && leaf().leaf) return true;
    return nextLeaf();
}

std::vector<std::uint8_t> lastEntryBelow(const Pager& pager, const FormatTraits& traits, std::uint32_t page) {
    IndexPage p;
    for (std::size_t depth = 0;; ++depth) {
        // No visited pages are recorded here, so this limit alone ends a loop, after 16 pages.
        if (depth >= kMaxIndexDepth) corruptIndexPage(page, "lies deeper than any index can reach (the tree loops)");
        parseIndexPage(pager, traits, page, p);
        std::vector<std::uint8_t> out;
        if (p.leaf) {
            if (!p.empty()) p.entry(p.entryCount() - 1).appendTo(out);
            return out;
        }
        if (p.tail != 0)
            page = p.tail;
        else if (!p.empty())
            page = p.child(p.entryCount() - 1);
        else
            return out;
    }
}

std::vector<RowId> lookupIntegerKey(const Pager& pager, const FormatTraits& traits, const PhysicalIndexDef& index,
                                    ColumnType firstColumnType, std::int64_t key) {
    if (index.columns.empty() || !isIntegerKeyType(firstColumnType))
        throw Error("Internal error: integer lookup in an index whose first column is not an integer.");
    std::vector<RowId> rows;
    auto encoded = encodeIntegerKey(firstColumnType, index.columns[0].ascending, key);
    if (!encoded) return rows;  // the column cannot hold this value
    IndexCursor c(pager, traits, index.firstPage);
    // seek may land on a larger key: looking for 5 among 3 and 7 stops at 7, and startsWith then
    // ends the walk with no rows.
    for (bool ok = c.seek(encoded->span()); ok && c.entry().startsWith(encoded->span()); ok = c.next())
        rows.push_back(c.rowId());
    return rows;
}

std::vector<RowId> lookupIntegerKey(const Pager& pager, const FormatTraits& traits, const TableDef& table,
                                    const PhysicalIndexDef& index, std::int64_t key) {
    if (index.columns.empty() || index.columns[0].column >= table.columns.size())
        throw Error("Internal error: integer lookup in an index without columns.");
    return lookupIntegerKey(pager, traits, index, table.columns[index.columns[0].column].type, key);
}

std::vector<RowId> indexRowIds(const Pager& pager, const FormatTraits& traits, std::uint32_t rootPage) {
    std::vector<RowId> rows;
    IndexCursor c(pager, traits, rootPage);
    for (bool ok = c.first(); ok; ok = c.next()) rows.push_back(c.rowId());
    return rows;
}

}  // namespace vz::engine
