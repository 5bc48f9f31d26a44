#include "engine/pager/page_cache.h"

#include <algorithm>
#include <mutex>

namespace vz::engine {

namespace {

// Block buffers that caches let go of, kept for the next cache up to one starting budget's worth:
// memory fresh from the system costs a page fault per 4 KiB at its first use, a third of the time
// of a scan right after opening. A window that opens its database again, or runs its queries
// again, reads into memory it already had.
class SpareBuffers {
public:
    static SpareBuffers& shared() {
        static SpareBuffers* s = new SpareBuffers;  // never destroyed: blocks may outlive statics
        return *s;
    }
    std::unique_ptr<std::uint8_t[]> take() {
        std::lock_guard lock(mutex_);
        if (buffers_.empty()) return std::make_unique_for_overwrite<std::uint8_t[]>(PageCache::kBlockBytes);
        std::unique_ptr<std::uint8_t[]> b = std::move(buffers_.back());
        buffers_.pop_back();
        return b;
    }
    void give(std::unique_ptr<std::uint8_t[]> b) {
        std::lock_guard lock(mutex_);
        if (buffers_.size() < kKept) buffers_.push_back(std::move(b));
    }

private:
    static constexpr std::size_t kKept = PageCache::kDefaultBudget / PageCache::kBlockBytes;
    std::mutex mutex_;
    std::vector<std::unique_ptr<std::uint8_t[]>> buffers_;
};

}  // namespace

struct PageCache::Block : Frame {
    explicit Block(std::size_t bytesSize)
        : bytes(bytesSize == kBlockBytes ? SpareBuffers::shared().take()
                                         : std::make_unique_for_overwrite<std::uint8_t[]>(bytesSize)),
          size(bytesSize) {}
    ~Block() {
        if (size == kBlockBytes) SpareBuffers::shared().give(std::move(bytes));
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // Not cleared: a page is handed out only after a read has filled it.
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size;
    std::uint32_t number = 0;  // block number: pages [first, first + count)
    std::uint32_t first = 0;
    std::uint32_t count = 0;
    std::uint64_t filled = 0;   // one bit per page read into the block
    std::uint64_t decoded = 0;  // one bit per page already decoded
    bool dropped = false;       // no longer the cache's: freed with its last pin
    Block* older = nullptr;
    Block* newer = nullptr;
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
    auto* b = static_cast<Block*>(frame);
    if (b->dropped) delete b;
}

void PageCache::reset(std::uint32_t pageSize, std::uint32_t pageCount, bool decodes) {
    forgetAll();
    budget_ = startBudget_;
    turnedOut_.clear();
    pageSize_ = pageSize;
    pageCount_ = pageCount;
    blockPages_ =
        static_cast<std::uint32_t>(std::max<std::size_t>(1, kBlockBytes / std::max<std::uint32_t>(pageSize, 1)));
    blockPages_ = std::min<std::uint32_t>(blockPages_, 64);  // one bit each in Block::decoded
    decodes_ = decodes;
}

PageRef PageCache::page(std::uint32_t n, Source& source) {
    Block* b = last_;
    if (b == nullptr || n - b->first >= b->count) {  // unsigned: also when n < first
        const std::uint32_t number = n / blockPages_;
        auto it = blocks_.find(number);
        b = it != blocks_.end() ? it->second : load(number);
        if (b != newest_) {
            unlink(b);
            linkAtEnd(b);
        }
        last_ = b;
    }
    const std::uint32_t index = n - b->first;
    if (((b->filled >> index) & 1) == 0) fill(b, n, source);
    lastPage_ = n;
    std::uint8_t* p = b->bytes.get() + std::size_t(index) * pageSize_;
    if (decodes_ && ((b->decoded >> index) & 1) == 0) {
        source.decode(n, p);
        b->decoded |= std::uint64_t(1) << index;
    }
    return PageRef(b, p, pageSize_);
}

// Whether the block was turned out since it was last read, forgetting it: it is read again.
bool PageCache::takeTurnedOut(std::uint32_t number) {
    const std::size_t word = number / 64;
    if (word >= turnedOut_.size()) return false;
    const std::uint64_t bit = std::uint64_t(1) << (number % 64);
    const bool was = (turnedOut_[word] & bit) != 0;
    turnedOut_[word] &= ~bit;
    return was;
}

// A block in the cache, its pages still to be read.
PageCache::Block* PageCache::load(std::uint32_t number) {
    const std::size_t blockBytes = std::size_t(blockPages_) * pageSize_;
    if (takeTurnedOut(number) && budget_ + blockBytes <= ceiling_) budget_ += blockBytes;
    Block* b = spareBlock(blockBytes);
    b->number = number;
    b->first = number * blockPages_;
    b->count = std::min(blockPages_, pageCount_ - b->first);
    b->filled = 0;
    b->decoded = 0;
    blocks_.emplace(number, b);
    linkAtEnd(b);
    return b;
}

// Reads page n into its block: on to the block's end (or the next page already read) when it is the
// page right after the one handed out last, and alone otherwise. Only the step to the very next
// page counts as a scan: an index's leaves often lie a few pages apart, among the table's data
// pages, and reading on from each would copy those pages for nothing.
void PageCache::fill(Block* b, std::uint32_t n, Source& source) {
    const std::uint32_t index = n - b->first;
    std::uint32_t end = index + 1;
    if (lastPage_ != UINT32_MAX && n == lastPage_ + 1)
        while (end < b->count && ((b->filled >> end) & 1) == 0) ++end;
    source.read(n, end - index, b->bytes.get() + std::size_t(index) * pageSize_);
    const std::uint64_t run = end - index == 64 ? ~std::uint64_t(0) : ((std::uint64_t(1) << (end - index)) - 1);
    b->filled |= run << index;
}

// A block to read into: the least recently used one nobody holds once the budget is spent, a new
// one otherwise (or when every block is held).
PageCache::Block* PageCache::spareBlock(std::size_t blockBytes) {
    if ((blocks_.size() + 1) * blockBytes > budget_) {
        for (Block* b = oldest_; b != nullptr; b = b->newer) {
            if (b->pins != 0) continue;
            unlink(b);
            blocks_.erase(b->number);
            if (b->number / 64 >= turnedOut_.size()) turnedOut_.resize(b->number / 64 + 1);
            turnedOut_[b->number / 64] |= std::uint64_t(1) << (b->number % 64);
            if (last_ == b) last_ = nullptr;
            return b;
        }
    }
    auto* b = new Block(blockBytes);
    b->lastUnpinned = &PageCache::lastUnpinned;
    return b;
}

void PageCache::unlink(Block* b) {
    (b->older ? b->older->newer : oldest_) = b->newer;
    (b->newer ? b->newer->older : newest_) = b->older;
    b->older = b->newer = nullptr;
}

void PageCache::linkAtEnd(Block* b) {
    b->older = newest_;
    b->newer = nullptr;
    (newest_ ? newest_->newer : oldest_) = b;
    newest_ = b;
}

void PageCache::drop(Block* b) {
    unlink(b);
    blocks_.erase(b->number);
    if (last_ == b) last_ = nullptr;
    if (b->pins == 0)
        delete b;
    else
        b->dropped = true;
}

void PageCache::forget(std::uint32_t n) {
    auto it = blocks_.find(n / blockPages_);
    if (it != blocks_.end()) drop(it->second);
}

void PageCache::forgetAll() {
    while (oldest_ != nullptr) drop(oldest_);
    last_ = nullptr;
    lastPage_ = UINT32_MAX;
}

}  // namespace vz::engine
