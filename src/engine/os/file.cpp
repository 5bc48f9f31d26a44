// The parts of an open file that are the same on every platform: who owns the handle. Each
// platform's file (file_posix.cpp, file_win32.cpp) opens, reads, writes, syncs, locks and closes.
#include "engine/os/file.h"

#include <utility>

namespace vz::engine::os {

File::~File() { close(); }

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)), access_(other.access_), path_(std::move(other.path_)),
      volume_(std::exchange(other.volume_, 0)), fileNumber_(std::exchange(other.fileNumber_, 0)) {}

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, kNoHandle);
        access_ = other.access_;
        path_ = std::move(other.path_);
        volume_ = std::exchange(other.volume_, 0);
        fileNumber_ = std::exchange(other.fileNumber_, 0);
    }
    return *this;
}

}  // namespace vz::engine::os
