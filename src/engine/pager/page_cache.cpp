#include "engine/pager/page_cache.h"

#include <algorithm>
#include <mutex>

namespace vz::engine {

namespace {

// Buffers of the longest runs that caches let go of, kept for the next cache up to one starting
// budget's worth: memory fresh from the system costs a page fault per 4 KiB at its first use, a
// third of the time of a scan right after opening. A window that opens its database again, or runs its queries
// again, reads into memory it already had.
class SpareBuffers {
public:
    static SpareBuffers& shared() {
        static SpareBuffers* s = new SpareBuffers;  // never destroyed: runs may outlive statics
        return *s;
    }
    std::unique_ptr<std::uint8_t[]> take() {
        std::lock_guard lock(mutex_);
        if (buffers_.empty()) return std::make_unique_for_overwrite<std::uint8_t[]>(PageCache::kLongestRunBytes);
        std::unique_ptr<std::uint8_t[]> b = std::move(buffers_.back());
        buffers_.pop_back();
        return b;
    }
    void give(std::unique_ptr<std::uint8_t[]> b) {
        std::lock_guard lock(mutex_);
        if (buffers_.size() < kKept) buffers_.push_back(std::move(b));
    }

private:
    static constexpr std::size_t kKept = PageCache::kDefaultBudget / PageCache::kLongestRunBytes;
    std::mutex mutex_;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
};

}  // namespace

struct PageCache::Run : Frame {
    explicit Run(std::size_t bytesSize)
        : bytes(bytesSize == kLongestRunBytes ? SpareBuffers::shared().take()
                                              : std::make_unique_for_overwrite<std::uint8_t[]>(bytesSize)),
          size(bytesSize) {}
    ~Run() {
        if (size == kLongestRunBytes) SpareBuffers::shared().give(std::move(bytes));
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    std::unique_ptr<std::uint8_t[]> bytes;  // pages [first, first + count), as read
    std::size_t size;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint64_t decoded = 0;  // one bit per page already decoded
    bool dropped = false;       // no longer the cache's: freed with its last pin
    Run* older = nullptr;
    Run* newer = nullptr;
};

namespace {

struct LooseFrame : Frame {
    std::unique_ptr<std::uint8_t[]> bytes;
};

}  // namespace

PageRef loosePage(std::size_t size, std::uint8_t*& bytes) {
    auto* f = new LooseFrame;
    f->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);  // every user fills it first
    f->lastUnpinned = [](Frame* fr) { delete static_cast<LooseFrame*>(fr); };
    bytes = f->bytes.get();
    return PageRef(f, bytes, static_cast<std::uint32_t>(size));
}

PageCache::~PageCache() { forgetAll(); }

void PageCache::lastUnpinned(Frame* frame) {
    auto* r = static_cast<Run*>(frame);
    if (r->dropped) delete r;
}

void PageCache::reset(std::uint32_t pageSize, std::uint32_t pageCount, bool decodes) {
    forgetAll();
    budget_ = startBudget_;
    turnedOut_.clear();
    pageSize_ = pageSize;
    pageCount_ = pageCount;
    runPages_ =
        static_cast<std::uint32_t>(std::max<std::size_t>(1, kLongestRunBytes / std::max<std::uint32_t>(pageSize, 1)));
    runPages_ = std::min<std::uint32_t>(runPages_, 64);  // one bit each in Run::decoded
    decodes_ = decodes;
}

void PageCache::setPageCount(std::uint32_t pageCount) {
    if (pageCount < pageCount_) forgetAll();
    pageCount_ = pageCount;
}

PageRef PageCache::page(std::uint32_t n, Source& source) {
    Run* r = last_;
    if (r == nullptr || n - r->first >= r->count) {  // unsigned: also when n < first
        auto it = runs_.find(n);
        r = it != runs_.end() ? it->second : load(n, source);
        if (r != newest_) {
            unlink(r);
            linkAtEnd(r);
        }
        last_ = r;
    }
    if (n != lastPage_) walked_ = lastPage_ != UINT32_MAX && n == lastPage_ + 1 ? walked_ + 1 : 1;
    lastPage_ = n;
    const std::uint32_t index = n - r->first;
    std::uint8_t* p = r->bytes.get() + std::size_t(index) * pageSize_;
    if (decodes_ && ((r->decoded >> index) & 1) == 0) {
        source.decode(n, p);
        r->decoded |= std::uint64_t(1) << index;
    }
    return PageRef(r, p, pageSize_);
}

// How many pages to read from page n on: on a step to the very next page, as many as the walk has
// come in a row so far (so reading ahead doubles as the walk goes on), up to the longest run, the
// file's end and the next page already in memory; one page otherwise. An index's leaves lie in
// short runs among the table's data pages, and reading on from the end of each run by a whole
// block would copy data pages nobody asked for: half of what a key scan read.
std::uint32_t PageCache::pagesToRead(std::uint32_t n) const {
    if (lastPage_ == UINT32_MAX || n != lastPage_ + 1) return 1;
    const std::uint32_t want = std::min({walked_, runPages_, pageCount_ - n});
    std::uint32_t count = 1;
    while (count < want && !runs_.contains(n + count)) ++count;
    return count;
}

// Pages [first, first + count) that were turned out since they were last read, forgetting them:
// they are being read again.
std::uint32_t PageCache::takeTurnedOut(std::uint32_t first, std::uint32_t count) {
    std::uint32_t again = 0;
    for (std::uint32_t n = first; n < first + count && n / 64 < turnedOut_.size(); ++n) {
        std::uint64_t& word = turnedOut_[n / 64];
        const std::uint64_t bit = std::uint64_t(1) << (n % 64);
        if ((word & bit) != 0) {
            ++again;
            word &= ~bit;
        }
    }
    return again;
}

// Reads the run that starts at page n into memory of its own and puts it in the cache.
PageCache::Run* PageCache::load(std::uint32_t n, Source& source) {
    const std::uint32_t count = pagesToRead(n);
    const std::size_t bytes = std::size_t(count) * pageSize_;
    budget_ = std::min(ceiling_, budget_ + std::size_t(takeTurnedOut(n, count)) * pageSize_);
    makeRoom(bytes);
    auto run = std::make_unique<Run>(bytes);
    source.read(n, count, run->bytes.get());
    run->first = n;
    run->count = count;
    run->lastUnpinned = &PageCache::lastUnpinned;
    Run* r = run.release();
    for (std::uint32_t i = 0; i < count; ++i) runs_.emplace(n + i, r);
    bytesInMemory_ += bytes;
    linkAtEnd(r);
    return r;
}

// Turns out the least recently used runs nobody holds until `bytes` more fit in the budget (or
// every run left is held).
void PageCache::makeRoom(std::size_t bytes) {
    for (Run* r = oldest_; r != nullptr && bytesInMemory_ + bytes > budget_;) {
        Run* newer = r->newer;
        if (r->pins == 0) {
            const std::uint32_t end = r->first + r->count;
            if ((end + 63) / 64 > turnedOut_.size()) turnedOut_.resize((end + 63) / 64);
            for (std::uint32_t p = r->first; p < end; ++p) turnedOut_[p / 64] |= std::uint64_t(1) << (p % 64);
            drop(r);
        }
        r = newer;
    }
}

void PageCache::unlink(Run* r) {
    (r->older ? r->older->newer : oldest_) = r->newer;
    (r->newer ? r->newer->older : newest_) = r->older;
    r->older = r->newer = nullptr;
}

void PageCache::linkAtEnd(Run* r) {
    r->older = newest_;
    r->newer = nullptr;
    (newest_ ? newest_->newer : oldest_) = r;
    newest_ = r;
}

void PageCache::drop(Run* r) {
    unlink(r);
    for (std::uint32_t i = 0; i < r->count; ++i) runs_.erase(r->first + i);
    bytesInMemory_ -= r->size;
    if (last_ == r) last_ = nullptr;
    if (r->pins == 0)
        delete r;
    else
        r->dropped = true;
}

void PageCache::forget(std::uint32_t n) {
    auto it = runs_.find(n);
    if (it != runs_.end()) drop(it->second);
}

void PageCache::forgetAll() {
    while (oldest_ != nullptr) drop(oldest_);
    last_ = nullptr;
    lastPage_ = UINT32_MAX;
    walked_ = 0;
}

}  // namespace vz::engine
