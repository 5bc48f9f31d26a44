#include "engine/pager/page_cache.h"

#include <algorithm>

namespace vz::engine {

struct PageCache::Block : Frame {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::uint32_t number = 0;  // block number: pages [first, first + count)
    std::uint32_t first = 0;
    std::uint32_t count = 0;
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
    f->bytes = std::make_unique<std::uint8_t[]>(size);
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
        b = it != blocks_.end() ? it->second : load(number, source);
        if (b != newest_) {
            unlink(b);
            linkAtEnd(b);
        }
        last_ = b;
    }
    const std::uint32_t index = n - b->first;
    std::uint8_t* p = b->bytes.get() + std::size_t(index) * pageSize_;
    if (decodes_ && ((b->decoded >> index) & 1) == 0) {
        source.decode(n, p);
        b->decoded |= std::uint64_t(1) << index;
    }
    return PageRef(b, p, pageSize_);
}

PageCache::Block* PageCache::load(std::uint32_t number, Source& source) {
    Block* b = spareBlock();
    b->number = number;
    b->first = number * blockPages_;
    b->count = std::min(blockPages_, pageCount_ - b->first);
    b->decoded = 0;
    try {
        source.read(b->first, b->count, b->bytes.get());
    } catch (...) {
        delete b;
        throw;
    }
    blocks_.emplace(number, b);
    linkAtEnd(b);
    return b;
}

// A block to read into: the least recently used one nobody holds once the budget is spent, a new
// one otherwise (or when every block is held).
PageCache::Block* PageCache::spareBlock() {
    const std::size_t blockBytes = std::size_t(blockPages_) * pageSize_;
    if ((blocks_.size() + 1) * blockBytes > budget_) {
        for (Block* b = oldest_; b != nullptr; b = b->newer) {
            if (b->pins != 0) continue;
            unlink(b);
            blocks_.erase(b->number);
            if (last_ == b) last_ = nullptr;
            return b;
        }
    }
    auto* b = new Block;
    // Not cleared: a block's pages are handed out only after a read has filled them.
    b->bytes = std::make_unique_for_overwrite<std::uint8_t[]>(blockBytes);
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
}

}  // namespace vz::engine
