#pragma once
// A set of rows of one table, kept as one bit per row slot of each of the table's data pages: 32
// bytes a page, however many rows there are and whatever they hold. Invariant: only rows of the
// pages the set was made for can be members; a row id of any other page is never one.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/format/schema.h"

namespace vz::engine {

class RowSet {
public:
    RowSet() = default;
    // The pages in any order; repeats count once.
    explicit RowSet(std::vector<std::uint32_t> pages);

    // False when the row's page is not one of the set's (the row is then not added).
    bool insert(RowId row);
    bool contains(RowId row) const;
    std::size_t size() const { return size_; }
    // The pages, ascending.
    const std::vector<std::uint32_t>& pages() const { return pages_; }

    // Calls f(row) for every member, in row id order.
    template <class F> void forEach(F&& f) const {
        for (std::size_t p = 0; p < pages_.size(); ++p)
            for (unsigned w = 0; w < kWordsPerPage; ++w)
                for (std::uint64_t bits = words_[p * kWordsPerPage + w]; bits != 0; bits &= bits - 1)
                    f(RowId{pages_[p], static_cast<std::uint8_t>(w * 64 + lowestBit(bits))});
    }

private:
    static constexpr unsigned kWordsPerPage = 4;  // 256 row slots: a row id's row is one byte
    static unsigned lowestBit(std::uint64_t bits);
    std::optional<std::size_t> pageIndex(std::uint32_t page) const;

    std::vector<std::uint32_t> pages_;
    std::vector<std::uint64_t> words_;
    std::size_t size_ = 0;
};

}  // namespace vz::engine
