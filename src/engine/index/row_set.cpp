/*
 * Finds a row's bit in two steps, from page number to the page's place in the sorted list, then
 * from row number to a bit in that page's words; the constructor fixes the pages, and insert
 * changes only bits and the count.
 */
#include "engine/index/row_set.h"

#include <algorithm>
#include <bit>

namespace vz::engine {

RowSet::RowSet(std::vector<std::uint32_t> pages) : pages_(std::move(pages)) {
    std::sort(pages_.begin(), pages_.end());
    pages_.erase(std::unique(pages_.begin(), pages_.end()), pages_.end());
    words_.assign(pages_.size() * kWordsPerPage, 0);
    if (pages_.empty()) return;
    first_ = pages_.front();
    const std::uint64_t range = std::uint64_t{pages_.back()} - first_ + 1;
    // Ten pages may span up to 4256 numbers; past that slots_ stays empty, which makes slotOf
    // search instead.
    if (range > 16 * std::uint64_t{pages_.size()} + 4096) return;
    slots_.assign(static_cast<std::size_t>(pages_.back() - first_) + 1, kNoSlot);
    for (std::size_t i = 0; i < pages_.size(); ++i) slots_[pages_[i] - first_] = static_cast<std::uint32_t>(i);
}

unsigned RowSet::lowestBit(std::uint64_t bits) { return static_cast<unsigned>(std::countr_zero(bits)); }

std::uint32_t RowSet::searchedSlot(std::uint32_t page) const {
    auto it = std::lower_bound(pages_.begin(), pages_.end(), page);
    if (it == pages_.end() || *it != page) return kNoSlot;
    return static_cast<std::uint32_t>(it - pages_.begin());
}

bool RowSet::insert(RowId row) {
    const std::uint32_t p = slotOf(row.page);
    if (p == kNoSlot) return false;
    // Row 200 is bit 8 of the page's word 3.
    std::uint64_t& word = words_[std::size_t{p} * kWordsPerPage + row.row / 64];
    const std::uint64_t bit = std::uint64_t(1) << (row.row % 64);
    // Counted only when newly set, so inserting a member again returns true and leaves size_
    // alone.
    if (!(word & bit)) ++size_;
    word |= bit;
    return true;
}

bool RowSet::contains(RowId row) const {
    const std::uint32_t p = slotOf(row.page);
    return p != kNoSlot && (words_[std::size_t{p} * kWordsPerPage + row.row / 64] >> (row.row % 64)) & 1;
}

}  // namespace vz::engine
