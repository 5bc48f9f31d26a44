/*
 * Reads a whole database file into memory and hands out its pages as views of that buffer. The
 * page size must be set before the key, since decoding walks the buffer page by page. Edits inside
 * a transaction go to per-page copies, which lookups prefer over the buffer, so rollback only has
 * to discard them.
 */
#include "pager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "rc4.h"

namespace vz::engine {

namespace fs = std::filesystem;

Pager::Pager(const fs::path& path, OpenMode mode) : path_(path), mode_(mode) {
    const std::string p = path.string();
    fd_ = ::open(p.c_str(), (mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd_ < 0) {
        if (errno == ENOENT) throw Error("Could not find file '" + p + "'.");
        throw Error("Could not open file '" + p + "': " + std::strerror(errno) + ".");
    }
    struct stat st{};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        // The destructor does not run when a constructor throws, so the descriptor is closed here.
        fd_ = -1;
        throw Error("Unrecognized database format '" + p + "'.");
    }
    fileBytes_.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < fileBytes_.size()) {
        ssize_t n = ::pread(fd_, fileBytes_.data() + done, fileBytes_.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the file shrank after fstat, and is treated as a failure.
        if (n <= 0) {
            ::close(fd_);
            fd_ = -1;
            throw Error("Could not read file '" + p + "'.");
        }
        done += static_cast<std::size_t>(n);
    }
}

Pager::~Pager() {
    if (fd_ >= 0) ::close(fd_);
}

void Pager::setPageSize(std::uint32_t pageSize) {
    pageSize_ = pageSize;
    // Division drops a partial last page: 10000 bytes at 4096 give 2 pages. The size must not be
    // zero.
    pageCount_ = static_cast<std::uint32_t>(fileBytes_.size() / pageSize);
}

void Pager::setPageKey(std::uint32_t dbKey) {
    pageKey_ = dbKey;
    if (dbKey != 0) decodeAll();
}

void Pager::decodeAll() {
    // Page 0 is left as read. Each other page has its own key: dbKey 0x10 gives page 3 the key
    // 0x13. RC4 is its own inverse, so decoding twice would scramble the pages again.
    for (std::uint32_t n = 1; n < pageCount_; ++n) {
        std::uint32_t k = pageKey_ ^ n;
        std::uint8_t key[4];
        putU32(key, k);
        rc4Apply(key, 4, fileBytes_.data() + std::size_t(n) * pageSize_, pageSize_);
    }
}

ByteView Pager::page(std::uint32_t n) const {
    if (pageSize_ == 0 || n >= pageCount_)
        throw CorruptError("Corrupt database: page " + std::to_string(n) + " lies outside the file.");
    if (!dirty_.empty()) {
        auto it = dirty_.find(n);
        if (it != dirty_.end()) return ByteView(it->second.data(), it->second.size());
    }
    return ByteView(fileBytes_.data() + std::size_t(n) * pageSize_, pageSize_);
}

fs::path Pager::journalPath(const fs::path& db) {
    fs::path j = db;
    // Appends to the full name, so "a.mdb" becomes "a.mdb-journal".
    j += "-journal";
    return j;
}

void Pager::begin() {
    if (mode_ != OpenMode::ReadWrite) throw Error("The database '" + path_.string() + "' is opened read-only.");
    dirty_.clear();
    inTransaction_ = true;
}

std::uint8_t* Pager::writablePage(std::uint32_t n) {
    if (!inTransaction_) throw Error("Internal error: page written outside a transaction.");
    auto it = dirty_.find(n);
    if (it == dirty_.end()) {
        // Only the first request copies the page; later ones return the same copy with its edits
        // intact. Rollback or a new begin invalidates the pointer.
        ByteView src = page(n);
        it = dirty_.emplace(n, std::vector<std::uint8_t>(src.data(), src.data() + src.size())).first;
    }
    return it->second.data();
}

void Pager::commit() {
    // Placeholder until the journalled write lands: refuses rather than writing unsafely.
    throw Error("Writing is not available yet.");
}

void Pager::rollback() {
    dirty_.clear();
    inTransaction_ = false;
}

} // namespace vz::engine
