#pragma once
// What a command prints goes through one buffer handed to the stream in large blocks, so printing a
// value costs a copy into memory, not a call into the stream.
//
// Invariant: bytes reach the stream in the order they were put, and no byte stays behind after
// flush() or the end of the buffer's life.
#include <cstddef>
#include <iosfwd>
#include <string_view>
#include <vector>

namespace vz::cli {

class OutputBuffer {
public:
    static constexpr std::size_t kBlock = 64 * 1024;

    explicit OutputBuffer(std::ostream& out);
    ~OutputBuffer();
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;

    void put(char c) {
        if (used_ == block_.size()) drain();
        block_[used_++] = c;
    }
    void put(std::string_view text);

    // Room for at most n bytes (n <= kBlock) to be written at the returned place and then given to
    // commit(); nothing else may be put in between.
    char* room(std::size_t n) {
        if (block_.size() - used_ < n) drain();
        return block_.data() + used_;
    }
    void commit(char* end) { used_ = static_cast<std::size_t>(end - block_.data()); }

    // Hands everything put so far to the stream and flushes it.
    void flush();

private:
    void drain();

    std::ostream& out_;
    std::vector<char> block_;
    std::size_t used_ = 0;
};

}  // namespace vz::cli
