#pragma once
// The pager owns the file. Invariant: every page handed out is the page as it stands in the current
// transaction (the file's bytes, decoded, with this transaction's changes applied), and nothing
// reaches the file except through commit(), which is atomic by way of a rollback journal.
//
// Layers above see decoded pages only: RC4 page encoding is undone on read and redone on write.
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "bytes.h"

namespace vz::engine {

enum class OpenMode { ReadOnly, ReadWrite };

// Hooks that let tests stop the writing at a chosen point, as a crash would.
struct FaultInjector {
    virtual ~FaultInjector() = default;
    // Called before each write or sync of the database or journal; throwing stops the commit there.
    virtual void beforeIo(const char* what) = 0;
};

class Pager {
public:
    // Opens the file and reads it whole. Plays back a hot journal beside it first (ReadWrite only; a
    // read-only open of a file with a hot journal fails, since its bytes are not the committed state).
    Pager(const std::filesystem::path& path, OpenMode mode);
    ~Pager();
    Pager(const Pager&) = delete;
    Pager& operator=(const Pager&) = delete;

    const std::filesystem::path& path() const { return path_; }
    OpenMode mode() const { return mode_; }

    // Set once by the header reader, before any page above 0 is read.
    void setPageSize(std::uint32_t pageSize);
    std::uint32_t pageSize() const { return pageSize_; }
    std::uint32_t pageCount() const { return pageCount_; }
    std::uint64_t fileSize() const { return fileBytes_.size(); }

    // RC4 page encoding of Jet 4 files: page n (n >= 1) is encoded with the 4-byte key dbKey ^ n.
    void setPageKey(std::uint32_t dbKey);

    // Raw file bytes (undecoded); for the header reader.
    ByteView fileBytes() const { return ByteView(fileBytes_.data(), fileBytes_.size()); }

    // A page as it stands in the current transaction. Throws CorruptError for a page past the end.
    ByteView page(std::uint32_t pageNumber) const;

    // --- Writing (ReadWrite only). ---
    // Starts a statement; pages changed from here on stay in memory until commit().
    void begin();
    bool inTransaction() const { return inTransaction_; }
    // A writable copy of the page for the current transaction.
    std::uint8_t* writablePage(std::uint32_t pageNumber);
    // Journal the original pages, write the changed ones, sync, remove the journal.
    void commit();
    // Forget every change since begin().
    void rollback();

    void setFaultInjector(FaultInjector* f) { faults_ = f; }
    static std::filesystem::path journalPath(const std::filesystem::path& db);

private:
    void decodeAll();

    std::filesystem::path path_;
    OpenMode mode_;
    std::vector<std::uint8_t> fileBytes_;   // decoded committed contents
    std::uint32_t pageSize_ = 0;
    std::uint32_t pageCount_ = 0;
    std::uint32_t pageKey_ = 0;
    bool inTransaction_ = false;
    std::map<std::uint32_t, std::vector<std::uint8_t>> dirty_;
    FaultInjector* faults_ = nullptr;
    int fd_ = -1;
};

} // namespace vz::engine
