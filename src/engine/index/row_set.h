#pragma once
// A set of rows of one table, kept as one bit per row slot of each of the table's data pages: 32
// bytes a page, however many rows there are and whatever they hold, and a slot number for each page
// number from the set's first page to its last, so a row is found without a search (unless the pages
// lie too far apart, as a damaged page map's may: then by a search). Invariant: only
// rows of the pages the set was made for can be members; a row id of any other page is never one.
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
    static constexpr std::uint32_t kNoSlot = UINT32_MAX;
    std::uint32_t slotOf(std::uint32_t page) const {
        if (slots_.empty()) return searchedSlot(page);
        const std::uint32_t at = page - first_;  // pages below the first wrap to past the end
        return at < slots_.size() ? slots_[at] : kNoSlot;
    }
    std::uint32_t searchedSlot(std::uint32_t page) const;

    std::vector<std::uint32_t> pages_;
    std::uint32_t first_ = 0;           // pages_'s first page
    std::vector<std::uint32_t> slots_;  // by page - first_: the page's place in pages_, or kNoSlot
    std::vector<std::uint64_t> words_;
    std::size_t size_ = 0;
};

}  // namespace vz::engine
