#pragma once
// Removing one row's entry from a physical index, inside the pager's open transaction.
// Invariant: afterwards the tree is again what readers expect: every intermediate entry equals the
// last entry below its child; an intermediate page with several children names the last one by its
// tail page and the others by entries, one with a single child names it by an entry; pages that
// lost their last entry are unlinked from their siblings, dropped from their parent and freed; the
// root page stays where the table definition points, as an empty leaf when the index is empty.
// Changed pages are rewritten whole, their shared prefix, entry bitmap and free space recomputed.
//
// An intermediate entry that takes the key of a longer last entry below it, or a page whose shared
// prefix shrinks, may no longer fit its page. Such a page splits, as Access splits a page an entry
// no longer fits: its first entries move to a new page before it, which its parent names by a new
// entry; a root that splits keeps its page and moves all its entries to two new pages below it,
// so the tree grows a level. New pages come from the owner, linked in among their siblings.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "engine/format/format.h"
#include "engine/format/schema.h"
#include "engine/format/table_def.h"
#include "engine/format/value.h"

namespace vz::engine {

class Pager;

// Called for each index page that no longer belongs to the index (the owner marks it free).
using FreeIndexPage = std::function<void(std::uint32_t page)>;
// Called for a page a split needs: one the owner has taken for the index (out of the free map and
// into the index's page map), whose bytes the removal then writes whole.
using TakeIndexPage = std::function<std::uint32_t()>;

struct IndexRemoval {
    bool found = false;                       // false: the index held no entry for the row
    std::vector<std::uint32_t> changedPages;  // rewritten pages, ascending
    std::vector<std::uint32_t> freedPages;    // pages handed to the free hook, in the order freed
    std::vector<std::uint32_t> takenPages;    // pages the take hook gave for splits, in the order taken
};

// Removes the entry of row. keyValues holds the row's values of the index's columns, in index
// column order; leading integer columns among them (see index_key.h) let the search descend the
// tree, otherwise (text keys, or no values given) the leaves are searched for the row pointer.
IndexRemoval removeIndexEntry(Pager& pager, const FormatTraits& traits, const TableDef& table,
                              const PhysicalIndexDef& index, RowId row, std::span<const Value> keyValues,
                              const FreeIndexPage& freePage, const TakeIndexPage& takePage = {});

// The key bytes that the leading integer columns of keyValues give (empty when the first index
// column is not an integer type or has no value).
std::vector<std::uint8_t> leadingIntegerKey(const TableDef& table, const PhysicalIndexDef& index,
                                            std::span<const Value> keyValues);

}  // namespace vz::engine
