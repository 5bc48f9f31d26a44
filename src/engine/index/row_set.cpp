#include "engine/index/row_set.h"

#include <algorithm>
#include <bit>

namespace vz::engine {

RowSet::RowSet(std::vector<std::uint32_t> pages) : pages_(std::move(pages)) {
    std::sort(pages_.begin(), pages_.end());
    pages_.erase(std::unique(pages_.begin(), pages_.end()), pages_.end());
    words_.assign(pages_.size() * kWordsPerPage, 0);
}

unsigned RowSet::lowestBit(std::uint64_t bits) { return static_cast<unsigned>(std::countr_zero(bits)); }

std::optional<std::size_t> RowSet::pageIndex(std::uint32_t page) const {
    auto it = std::lower_bound(pages_.begin(), pages_.end(), page);
    if (it == pages_.end() || *it != page) return std::nullopt;
    return static_cast<std::size_t>(it - pages_.begin());
}

bool RowSet::insert(RowId row) {
    const auto p = pageIndex(row.page);
    if (!p) return false;
    std::uint64_t& word = words_[*p * kWordsPerPage + row.row / 64];
    const std::uint64_t bit = std::uint64_t(1) << (row.row % 64);
    if (!(word & bit)) ++size_;
    word |= bit;
    return true;
}

bool RowSet::contains(RowId row) const {
    const auto p = pageIndex(row.page);
    return p && (words_[*p * kWordsPerPage + row.row / 64] >> (row.row % 64)) & 1;
}

}  // namespace vz::engine
