#pragma once
// A page the pager holds in memory for as long as a PageRef to it lives. Invariant: the bytes a
// PageRef shows stay where they are, unchanged, until its last copy goes, however the cache turns
// over meanwhile. A bare view of them (ByteView, a pointer) can be taken from a named PageRef only:
// the compiler refuses one from a temporary, which would be gone by the end of the line.
#include <cstddef>
#include <cstdint>
#include <utility>

#include "engine/base/bytes.h"

namespace vz::engine {

// A run of pages in memory (or a page of its own); see page_cache.h. Only its pin count is needed here.
struct Frame {
    std::uint32_t pins = 0;
    // Called when the last pin goes (a frame the cache dropped meanwhile is freed then).
    void (*lastUnpinned)(Frame*) = nullptr;
};

class PageRef {
public:
    PageRef() = default;
    PageRef(Frame* frame, const std::uint8_t* data, std::uint32_t size) : frame_(frame), data_(data), size_(size) {
        if (frame_) ++frame_->pins;
    }
    PageRef(const PageRef& o) : PageRef(o.frame_, o.data_, o.size_) {}
    PageRef(PageRef&& o) noexcept : frame_(o.frame_), data_(o.data_), size_(o.size_) {
        o.frame_ = nullptr;
        o.data_ = nullptr;
        o.size_ = 0;
    }
    PageRef& operator=(const PageRef& o) {
        if (this != &o) {
            PageRef copy(o);
            swap(copy);
        }
        return *this;
    }
    PageRef& operator=(PageRef&& o) noexcept {
        PageRef moved(std::move(o));
        swap(moved);
        return *this;
    }
    ~PageRef() { release(); }

    bool empty() const { return data_ == nullptr; }
    std::size_t size() const { return size_; }

    // Views: from a named PageRef only.
    ByteView bytes() const& { return ByteView(data_, size_); }
    ByteView bytes() const&& = delete;
    operator ByteView() const& { return bytes(); }
    operator ByteView() const&& = delete;
    const std::uint8_t* data() const& { return data_; }
    const std::uint8_t* data() const&& = delete;
    ByteView sub(std::size_t off, std::size_t len) const& { return bytes().sub(off, len); }
    ByteView sub(std::size_t off, std::size_t len) const&& = delete;
    ByteView from(std::size_t off) const& { return bytes().from(off); }
    ByteView from(std::size_t off) const&& = delete;

    // A part of the page that holds the same pin (for buffers that carry more than one page).
    PageRef slice(std::size_t off, std::size_t len) const {
        const ByteView part = view().sub(off, len);
        return PageRef(frame_, part.data(), static_cast<std::uint32_t>(len));
    }

    // Values are copied out, so these are safe on a temporary too.
    std::uint8_t u8(std::size_t off) const { return view().u8(off); }
    std::uint16_t u16(std::size_t off) const { return view().u16(off); }
    std::uint32_t u24(std::size_t off) const { return view().u24(off); }
    std::uint32_t u32(std::size_t off) const { return view().u32(off); }
    std::uint64_t u64(std::size_t off) const { return view().u64(off); }

private:
    ByteView view() const { return ByteView(data_, size_); }
    void swap(PageRef& o) noexcept {
        std::swap(frame_, o.frame_);
        std::swap(data_, o.data_);
        std::swap(size_, o.size_);
    }
    void release() {
        if (frame_ && --frame_->pins == 0 && frame_->lastUnpinned) frame_->lastUnpinned(frame_);
        frame_ = nullptr;
    }

    Frame* frame_ = nullptr;
    const std::uint8_t* data_ = nullptr;
    std::uint32_t size_ = 0;
};

}  // namespace vz::engine
