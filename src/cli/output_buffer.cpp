/*
 * Collects output in a fixed block and passes it on when the block is full, flushed or destroyed.
 */
#include "output_buffer.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace vz::cli {

OutputBuffer::OutputBuffer(std::ostream& out) : out_(out), block_(kBlock) {}

OutputBuffer::~OutputBuffer() { flush(); }

void OutputBuffer::put(std::string_view text) {
    // A long text is split: with 10 bytes free, 25 go in as 10, a drain, then 15.
    while (!text.empty()) {
        if (used_ == block_.size()) drain();
        const std::size_t n = std::min(text.size(), block_.size() - used_);
        std::memcpy(block_.data() + used_, text.data(), n);
        used_ += n;
        text.remove_prefix(n);
    }
}

void OutputBuffer::drain() {
    out_.write(block_.data(), static_cast<std::streamsize>(used_));
    used_ = 0;
}

void OutputBuffer::flush() {
    drain();
    out_.flush();
}

}  // namespace vz::cli
