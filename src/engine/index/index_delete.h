#pragma once
// Removing one row's entry from a physical index, inside the pager's open transaction.
// Invariant: afterwards the tree is again what readers expect: every intermediate entry equals the
// last entry below its child; an intermediate page with several children names the last one by its
// tail page and the others by entries, one with a single child names it by an entry; pages that
// lost their last entry are unlinked from their siblings, dropped from their parent and freed; the
// root page stays where the table definition points, as an empty leaf when the index is empty.
// Changed pages are rewritten whole, their shared prefix, entry bitmap and free space recomputed.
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

struct IndexRemoval {
    bool found = false;                       // false: the index held no entry for the row
    std::vector<std::uint32_t> changedPages;  // rewritten pages, ascending
    std::vector<std::uint32_t> freedPages;    // pages handed to the free hook, in the order freed
};

// Removes the entry of row. keyValues holds the row's values of the index's columns, in index
// column order; leading integer columns among them (see index_key.h) let the search descend the
// tree, otherwise (text keys, or no values given) the leaves are searched for the row pointer.
IndexRemoval removeIndexEntry(Pager& pager, const FormatTraits& traits, const TableDef& table,
                              const PhysicalIndexDef& index, RowId row, std::span<const Value> keyValues,
                              const FreeIndexPage& freePage);

// The key bytes that the leading integer columns of keyValues give (empty when the first index
// column is not an integer type or has no value).
std::vector<std::uint8_t> leadingIntegerKey(const TableDef& table, const PhysicalIndexDef& index,
                                            std::span<const Value> keyValues);

}  // namespace vz::engine
