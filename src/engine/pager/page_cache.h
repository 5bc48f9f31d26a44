#pragma once
// The pages read from the file, kept in runs of consecutive pages (one page up to 64 KiB) up to a
// budget. Invariant: the runs in memory hold each page at most once and their bytes stay within the
// budget whatever the file's size, except for runs someone still holds (a pinned run is never
// turned out; one dropped while pinned is freed with its last pin).
//
// A walk forward (steps to the very next page) reads ahead as far as it has come in a row, doubling
// up to 64 KiB, so a long scan pays one positioned read per 64 KiB; a page reached any other way (an
// index descent, a row looked up by its position, the next leaf of an index a few pages on) is read
// alone, into memory of its own size. Memory that is read into is memory the process touches for
// the first time, a page fault for every 4 KiB, which costs more than the read: so scattered pages
// take a page of the budget each, not a block, and the budget holds as many of them as it has room
// for. A page handed out costs a comparison when it lies in the run handed out last.
//
// The budget starts small and grows only with work that comes back: a page read again after it
// was turned out adds its size to the budget, up to a ceiling. One pass over a table, however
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
    // Where pages come from: reads and decodes for the cache.
    struct Source {
        virtual ~Source() = default;
        // Fills `into` with pages [first, first + count) as stored, or throws.
        virtual void read(std::uint32_t first, std::uint32_t count, std::uint8_t* into) = 0;
        // Turns a page as stored into the page as the format reads it (undoes RC4 encoding).
        virtual void decode(std::uint32_t page, std::uint8_t* bytes) = 0;
    };

    static constexpr std::size_t kLongestRunBytes = 64 * 1024;  // read at once by a long walk
    // A first pass keeps to this much: memory touched for the first time costs a page fault per
    // 4 KiB, so a pass that never comes back is cheapest in little memory used again and again.
    static constexpr std::size_t kDefaultBudget = 1024 * 1024;
    // Room for the player table of a tournament file several times the large fixture's size; a
    // 2 GB file keeps to it too.
    static constexpr std::size_t kDefaultCeiling = 64 * 1024 * 1024;

    explicit PageCache(std::size_t budgetBytes = kDefaultBudget, std::size_t ceilingBytes = kDefaultCeiling)
        : startBudget_(budgetBytes), budget_(budgetBytes), ceiling_(std::max(budgetBytes, ceilingBytes)) {}
    ~PageCache();
    PageCache(const PageCache&) = delete;
    PageCache& operator=(const PageCache&) = delete;

    // Forgets every page and starts over for a file of pageCount pages. decodes: whether pages
    // need Source::decode before they are handed out.
    void reset(std::uint32_t pageSize, std::uint32_t pageCount, bool decodes);
    // The file gained or lost pages at its end (a statement that adds pages, and its undoing);
    // pages in memory stay, unless the file lost pages, when every page is forgotten.
    void setPageCount(std::uint32_t pageCount);
    // Page n (< pageCount), read through source when it is not in memory.
    PageRef page(std::uint32_t n, Source& source);
    // Forgets the run that holds page n, so its next use reads the file again.
    void forget(std::uint32_t n);
    void forgetAll();

    std::size_t bytesInMemory() const { return bytesInMemory_; }
    std::size_t budget() const { return budget_; }

private:
    struct Run;
    static void lastUnpinned(Frame* frame);
    Run* load(std::uint32_t page, Source& source);
    std::uint32_t pagesToRead(std::uint32_t page) const;
    void makeRoom(std::size_t bytes);
    void unlink(Run* r);
    void linkAtEnd(Run* r);
    void drop(Run* r);
    std::uint32_t takeTurnedOut(std::uint32_t first, std::uint32_t count);

    std::size_t startBudget_;
    std::size_t budget_;
    std::size_t ceiling_;
    std::vector<std::uint64_t> turnedOut_;  // one bit per page turned out and not read since
    std::uint32_t pageSize_ = 0;
    std::uint32_t pageCount_ = 0;
    std::uint32_t runPages_ = 1;  // the longest run
    bool decodes_ = false;
    std::unordered_map<std::uint32_t, Run*> runs_;  // every page in memory, to its run; the cache owns them
    std::size_t bytesInMemory_ = 0;                 // of the runs in runs_
    Run* oldest_ = nullptr;                         // least recently used first
    Run* newest_ = nullptr;
    Run* last_ = nullptr;                  // the run handed out last
    std::uint32_t lastPage_ = UINT32_MAX;  // the page handed out last; none at first
    std::uint32_t walked_ = 0;             // pages in a row, one after another, ending at lastPage_
};

// A page-sized buffer of its own, outside the cache (a changed page, a page from a journal): lives
// as long as a PageRef to it does. Returns the reference and the buffer to fill.
PageRef loosePage(std::size_t size, std::uint8_t*& bytes);

}  // namespace vz::engine
