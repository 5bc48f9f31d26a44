#pragma once
// The pages read from the file, kept in blocks of consecutive pages (64 KiB) up to a budget.
// Invariant: memory stays within the budget whatever the file's size, except for blocks someone
// still holds (a pinned block is never reused; one dropped while pinned is freed with its last pin).
//
// A scan (a step to the very next page) reads the rest of a block with one positioned read, so it
// pays one read per block; a page reached any other way (an index descent, a row looked up by its
// position, the next leaf of an index a few pages on) is read alone into its block, since the pages
// around it would be copied, and their memory touched, for nothing. A page handed out costs a comparison when it lies in the block handed
// out last and is already there.
//
// The budget starts small and grows only with work that comes back: a block read again after it
// was turned out adds one block to the budget, up to a ceiling. One pass over a table, however
// large, keeps to the starting budget (it would never use a page twice); a table that is walked
// again and again (the window's queries at every opening, a join's inner side) earns the room to
// stay in memory, instead of being read from the file on every pass.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/pager/page_ref.h"

namespace vz::engine {

class PageCache {
public:
    // Where blocks come from: reads and decodes for the cache.
    struct Source {
        virtual ~Source() = default;
        // Fills `into` with pages [first, first + count) as stored, or throws.
        virtual void read(std::uint32_t first, std::uint32_t count, std::uint8_t* into) = 0;
        // Turns a page as stored into the page as the format reads it (undoes RC4 encoding).
        virtual void decode(std::uint32_t page, std::uint8_t* bytes) = 0;
    };

    static constexpr std::size_t kBlockBytes = 64 * 1024;
    static constexpr std::size_t kDefaultBudget = 4 * 1024 * 1024;
    // Room for the player table of a tournament file several times the large fixture's size; a
    // 2 GB file keeps to it too.
    static constexpr std::size_t kDefaultCeiling = 64 * 1024 * 1024;

    explicit PageCache(std::size_t budgetBytes = kDefaultBudget, std::size_t ceilingBytes = kDefaultCeiling)
        : startBudget_(budgetBytes), budget_(budgetBytes), ceiling_(std::max(budgetBytes, ceilingBytes)) {}
    ~PageCache();
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    // Forgets every block and starts over for a file of pageCount pages. decodes: whether pages
    // need Source::decode before they are handed out.
    void reset(std::uint32_t pageSize, std::uint32_t pageCount, bool decodes);
    // Page n (< pageCount), read through source when its block is not in memory.
    PageRef page(std::uint32_t n, Source& source);
    // Forgets the block that holds page n, so its next use reads the file again.
    void forget(std::uint32_t n);
    void forgetAll();

    std::size_t blocksInMemory() const { return blocks_.size(); }
    std::size_t budget() const { return budget_; }

private:
    struct Block;
    static void lastUnpinned(Frame* frame);
    Block* load(std::uint32_t blockNumber);
    void fill(Block* b, std::uint32_t page, Source& source);
    Block* spareBlock(std::size_t blockBytes);
    void unlink(Block* b);
    void linkAtEnd(Block* b);
    void drop(Block* b);
    bool takeTurnedOut(std::uint32_t blockNumber);

    std::size_t startBudget_;
    std::size_t budget_;
    std::size_t ceiling_;
    std::vector<std::uint64_t> turnedOut_;  // one bit per block turned out and not read since
    std::uint32_t pageSize_ = 0;
    std::uint32_t pageCount_ = 0;
    std::uint32_t blockPages_ = 1;
    bool decodes_ = false;
    std::unordered_map<std::uint32_t, Block*> blocks_;  // by block number; the cache owns them
    Block* oldest_ = nullptr;                           // least recently used first
    Block* newest_ = nullptr;
    Block* last_ = nullptr;                // the block handed out last
    std::uint32_t lastPage_ = UINT32_MAX;  // the page handed out last; none at first
};

// A page-sized buffer of its own, outside the cache (a changed page, a page from a journal): lives
// as long as a PageRef to it does. Returns the reference and the buffer to fill.
PageRef loosePage(std::size_t size, std::uint8_t*& bytes);

}  // namespace vz::engine
