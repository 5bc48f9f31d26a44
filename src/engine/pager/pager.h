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

#include "engine/base/bytes.h"
#include "engine/os/file.h"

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
    // Opens the file and reads it whole. A journal beside it that belongs to it (a statement that
    // was cut off) is played back first; on a read-only open, or when the file cannot be written,
    // it is applied to the bytes in memory only, so reads see the last whole state and the file is
    // not touched. A journal that does not belong is left where it is (see journalNote()) and
    // blocks writing until someone moves it, since writing would replace it.
    // ReadWrite on a file or folder that cannot be written opens for reading; begin() then refuses.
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

    // What happened to a journal found at open, for the user; empty when there was none.
    const std::string& journalNote() const { return journalNote_; }

    // --- Writing (ReadWrite only). ---
    // Starts a statement; pages changed from here on stay in memory until commit(). Takes the
    // whole-file lock and refuses (Error, nothing changed) when the file or its folder is read-only,
    // another program is writing it, Access holds its lock file, or it changed since it was read.
    void begin();
    bool inTransaction() const { return inTransaction_; }
    // A writable copy of the page for the current transaction. Page 0 (the header) is never written.
    std::uint8_t* writablePage(std::uint32_t pageNumber);
    std::size_t dirtyPageCount() const { return dirty_.size(); }
    // Journal the original pages, write the changed ones, sync, remove the journal. On an I/O error
    // the file is put back from the journal and Error says so; the pager stays usable.
    void commit();
    // Forget every change since begin() and give up the lock.
    void rollback();

    void setFaultInjector(FaultInjector* f) { faults_ = f; }
    static std::filesystem::path journalPath(const std::filesystem::path& db);

private:
    void decodeAll();
    void readWhole(std::vector<std::uint8_t>& into);
    void recoverFromJournal();
    void checkWritable() const;
    void finishStatement();
    void io(const char* what);
    std::vector<std::uint8_t> encoded(std::uint32_t pageNumber, const std::uint8_t* decoded) const;
    os::FileIdentity currentId() const;

    std::filesystem::path path_;
    OpenMode mode_;
    std::vector<std::uint8_t> fileBytes_;  // decoded committed contents
    std::uint32_t pageSize_ = 0;
    std::uint32_t pageCount_ = 0;
    std::uint32_t pageKey_ = 0;
    bool inTransaction_ = false;
    std::map<std::uint32_t, std::vector<std::uint8_t>> dirty_;
    FaultInjector* faults_ = nullptr;
    os::File file_;
    std::string readOnlyReason_;  // why begin() refuses, when the file cannot be written
    std::string journalNote_;
    bool foreignJournal_ = false;  // a journal we may not replace lies beside the file
    bool locked_ = false;          // holding the whole-file lock
    bool crashed_ = false;         // a fault injector stopped a commit: act as a dead process
    bool broken_ = false;          // the file may differ from the image in memory
    os::FileIdentity loadedId_;
};

}  // namespace vz::engine
