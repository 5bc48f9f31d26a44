#pragma once
// The pager owns the file. Invariant: every page handed out is the page as it stands in the current
// statement (the file's bytes, decoded, with the statement's own changes applied), read while no
// writer of ours can change the file; nothing reaches the file except through commit(), which is
// atomic by way of a rollback journal.
//
// Pages on demand. A page is read when it is first asked for, through a bounded cache of runs of
// pages over positioned reads (page_cache.h), never the whole file: opening costs the same for a
// 1 MB and a 2 GB file, and memory stays within the cache's budget plus the pages a statement
// changes. We chose positioned reads over a memory map of the file because
//  - a file that another program shortens, replaces or removes must give a clear error at the next
//    read: a short read says so, where a mapped page past the new end kills the process (SIGBUS on
//    Linux, an in-page exception on Windows, also for I/O errors on network drives);
//  - a mapped view on Windows keeps other programs from shortening or replacing the file, and the
//    program that fills the database does both when it compacts it;
//  - encoded (RC4) Jet 4 pages need a decoded copy anyway;
//  - memory stays the cache's budget however much a statement walks (a mapped file counts in the
//    resident size page by page);
//  - a scan's 64 KiB run costs one system call and one copy from the page cache, and a page handed
//    out costs a comparison when it lies in the run handed out last: a scan pays little more than
//    a plain read of the file.
// Pages are handed out as PageRef (page_ref.h): the run stays in memory while a PageRef to it
// lives, so bytes never dangle when the cache turns over.
//
// States, and the only moves between them (every public call checks the state first):
//
//     Idle ──first read scope──▶ Reading ──its end──▶ Idle
//     Idle, Reading ──begin()──▶ Writing ──rollback()──▶ Idle or Reading (as before begin)
//     Writing ──commit()──▶ Committing ──whole, or undone──▶ Idle or Reading
//     Committing ──a write that could not be undone, or a simulated crash──▶ Broken
//   and within a batch (beginBatch() .. endBatch()):
//     Writing ──commit()──▶ Pending ──begin()──▶ Writing ──rollback()──▶ Pending (its own changes undone)
//     Pending ──endBatch(), or its changes outgrowing the budget at a commit()──▶ Committing
//
//   Idle: no lock held; what the cache holds may be out of date.
//   Reading: the readers' lock is held, so no writer of ours changes the file; pages may be read.
//            Scopes nest; the outermost one starts a read statement.
//   Writing: the writer's lock is held (no other writer of ours runs a statement); pages may be
//            read and changed; changed pages stay in memory, except as below.
//   Pending: between two statements of a batch: the writer's lock is held, and the pages the
//            batch's statements changed wait in memory for its commit; pages may be read.
//   Committing: journal and pages are being written under the commit lock.
//   Broken: the file may differ from what the pager believes; every call refuses (BrokenError)
//           until the file is opened again, which plays the journal back.
//
// A statement (read or write) that begins on a file that changed since its pages were read drops
// every page read so far, tells the layers above (reload hook) and goes on with the new contents.
//
// A statement whose changed pages outgrow the statement budget (16 MiB) writes out early the pages
// its caller said it is done with (pageFinished), as SQLite spills its cache: their originals go
// to the journal first, which is made durable and says the statement is under way, then the pages
// to the file. From the first such write to the statement's end the pager holds the commit lock,
// so no reader of ours sees the file half changed; a rollback puts the originals back from the
// journal, and a crash leaves the journal to do it at the next opening. Pages not finished stay in
// memory whatever the budget: it bounds a statement that is done with most pages as it goes, such
// as an index rebuilt from its rows.
//
// A statement may add pages at the file's end (appendPage). The file grows as they are written, at
// the commit or early; each has a record in the journal, so a rollback or a crash cuts the file back
// to its old size. The file's size when the statement began stays the image's until the commit. In
// a batch, the pages a statement added go with it when it is undone alone.
//
// A batch lets a sequence of statements (a deletion that runs several) reach the file in one
// commit: two syncs for the sequence rather than two for each statement, which on a disk that takes
// a millisecond a sync is most of a sequence's time. Each statement stays atomic (a failing one is
// undone alone, and the ones before it are kept), and each sees the ones before it; a crash before
// the batch's commit leaves the file as it was before the batch. The pages waiting in memory are
// bounded: a commit() that leaves more than the batch budget of them (32 MiB) writes them out then
// and there.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/os/file.h"
#include "engine/pager/page_cache.h"
#include "engine/pager/page_ref.h"

namespace vz::engine {

enum class OpenMode { ReadOnly, ReadWrite };

// Lets tests stop the writing at a chosen point, as a crash would.
struct FaultInjector {
    virtual ~FaultInjector() = default;
    // Called before each write or sync of the database or journal; throwing stops the commit there,
    // and the pager then acts as a process that died (Broken, nothing more written or unlocked).
    virtual void beforeIo(const char* what) = 0;
    // Whether that write or sync fails as the disk would fail it (an I/O error the pager lives
    // through), asked after beforeIo.
    virtual bool ioFails(const char* /*what*/) { return false; }
};

class Pager : private PageCache::Source {
public:
    enum class State { Idle, Reading, Writing, Pending, Committing, Broken };

    // Opens the file; reads nothing but its first page and, when there is one, the journal beside
    // it. A journal that belongs to the file (a statement that was cut off) is played back when the
    // file can be written; otherwise (a read-only open, a read-only file) the pages it keeps are
    // read in place of the file's, so reads see the last whole state and the file is not touched.
    // A journal that does not belong is left where it is (see journalNote()) and blocks writing
    // until someone moves it, since writing would replace it. ReadWrite on a file or folder that
    // cannot be written opens for reading; begin() then refuses.
    Pager(const std::filesystem::path& path, OpenMode mode);
    // Removes the journal file this opening made, unless a statement of another program of ours is
    // using it at that moment (that program removes it when it closes).
    ~Pager() override;
    Pager(const Pager&) = delete;
    Pager& operator=(const Pager&) = delete;

    const std::filesystem::path& path() const { return path_; }
    OpenMode mode() const { return mode_; }
    State state() const { return state_; }

    // The file's first bytes as stored (up to 4 KiB; page 0 is never encoded), for the header reader.
    ByteView headerBytes() const { return ByteView(header_.data(), header_.size()); }
    // Set by the header reader, within the read scope that opens the database. False when the file
    // is not a whole number of such pages.
    bool setPageSize(std::uint32_t pageSize);
    std::uint32_t pageSize() const { return pageSize_; }
    std::uint32_t pageCount() const { return pageCount_; }
    // RC4 page encoding of Jet 4 files: page n (n >= 1) is encoded with the 4-byte key dbKey ^ n.
    void setPageKey(std::uint32_t dbKey);

    // Called at the start of a statement that found the file changed, after the pages read so far
    // were dropped: the layers above read again what they keep from pages. If it throws, the
    // statement fails and the next one tries again.
    void setReloadHook(std::function<void()> hook) { reloadHook_ = std::move(hook); }

    // A read statement while it lives (see the states above); nested scopes share the outermost.
    // Throws BusyError when a writer of ours keeps the file past the busy timeout, FileChangedError
    // when the file is gone, BrokenError after a write that did not finish.
    class ReadScope {
    public:
        explicit ReadScope(const Pager& pager);
        ~ReadScope();
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        Pager* pager_;
    };

    // A page as it stands in the current statement (Reading, Writing or Pending only). Throws CorruptError
    // for a page past the end, FileChangedError when the file has become shorter than that.
    PageRef page(std::uint32_t pageNumber) const;

    // What happened to a journal found at open, for the user; empty when there was none.
    const std::string& journalNote() const { return journalNote_; }

    // --- Writing (ReadWrite only). ---
    // Starts a statement: takes the writer's lock, waiting up to the busy timeout for a statement
    // of another program of ours to end, and reloads when the file changed meanwhile. Refuses
    // (typed Error, nothing changed) when the file or its folder is read-only, Access holds its lock
    // file, a journal is in the way, or the lock stays taken past the timeout.
    // In a batch, a statement after the first goes on under the lock the batch holds.
    void begin();
    bool inTransaction() const { return state_ == State::Writing; }
    // A writable copy of the page for the current statement. Page 0 (the header) is never written.
    std::uint8_t* writablePage(std::uint32_t pageNumber);
    std::size_t dirtyPageCount() const { return dirty_.size(); }
    // A new page past the last one, zeroed and writable for the current statement; see the top of
    // this file.
    std::uint32_t appendPage();
    // The statement will not change this page again (it must be one it changed): the pager may
    // write it out before the commit (see the top of this file). Asking for it writable again
    // later in the statement is an internal error. Outside a batch only; in one, it does nothing.
    void pageFinished(std::uint32_t pageNumber);
    // Pages the last statement wrote out before its commit (for tests and the benchmark).
    std::size_t pagesWrittenEarly() const { return writtenEarly_; }
    // Journal the original pages, write the changed ones, make both durable. On an I/O error the
    // file is put back and IoFailedError says so; the pager stays usable. In a batch the statement
    // only joins the batch's pending changes, unless they outgrow the batch budget; then, and on an
    // error, the same holds for every pending change of the batch.
    void commit();
    // Forget every change since begin() and give up the writer's lock; in a batch, forget only the
    // statement's own changes, keeping the lock while the batch has pending ones.
    void rollback();
    // See the top of this file. A batch does not nest; endBatch() commits what is pending (throwing
    // as commit() does, the pending changes then forgotten) and ends the batch either way.
    void beginBatch();
    void endBatch();
    bool inBatch() const { return batch_; }
    // Whether changes committed by statements of the batch are still to be written.
    bool hasPending() const { return state_ == State::Pending; }

    // How long a statement waits for another program of ours to finish its own (default 5 s).
    void setBusyTimeout(std::chrono::milliseconds t) { busyTimeout_ = t; }
    void setFaultInjector(FaultInjector* f) { faults_ = f; }
    // The memory a batch's pending pages may take before a commit() writes them out (for tests).
    void setBatchBudget(std::size_t bytes) { batchBudget_ = bytes; }
    // The memory a statement's changed pages may take before finished ones are written out early.
    void setStatementBudget(std::size_t bytes) { statementBudget_ = bytes; }
    // The syncs made by the last commit (for tests and the benchmark).
    int lastCommitSyncs() const { return lastCommitSyncs_; }
    static std::filesystem::path journalPath(const std::filesystem::path& db);

private:
    struct DirtyPage {
        PageRef whole;  // the statement's copy
        std::uint8_t* now = nullptr;
        std::uint64_t baseHash = 0;  // journal::pageHash of the page as the statement (or batch) found it
    };
    struct JournalPage {  // a page put back from a journal, in memory only
        PageRef ref;
        std::uint8_t* bytes = nullptr;
        bool decoded = false;
    };

    // PageCache::Source: runs of pages as stored in the file, and their decoding.
    void read(std::uint32_t first, std::uint32_t count, std::uint8_t* into) override;
    void decode(std::uint32_t page, std::uint8_t* bytes) override;

    // Statements (pager.cpp).
    void openFile();
    void enterRead();
    void leaveRead();
    void followReplacement();
    void catchUp(bool otherScopesOpen);
    void reload(bool opening);
    void lockOrWait(std::uint64_t offset, std::uint64_t length, os::LockMode mode, const std::string& busyMessage);
    [[noreturn]] void refuseRead() const;
    bool canWrite() const;

    // The journal beside the file (pager_journal.cpp).
    bool settleJournal(bool holdingReadLock, bool opening);
    bool playBack(bool holdingReadLock);
    void removeJournalFile();

    // Writing (pager_commit.cpp).
    void checkWritable() const;
    void endWriting();
    void undoStatement();
    void commitPending();
    void writeStatement();
    void journalAllOriginals();
    void journalOriginals(const std::vector<std::uint32_t>& pages);
    void sealJournal(bool underWay);
    void writeOutFinished();
    void refuseWhileAccessHasIt() const;
    void takeCommitLock();
    void releaseCommitLock();
    bool putBackJournaled() noexcept;
    void endAfterFailure();
    void openJournal();
    void io(const char* what);
    void encode(std::uint32_t pageNumber, std::uint8_t* bytes) const;
    void countPages();
    bool added(std::uint32_t pageNumber) const { return std::uint64_t(pageNumber) * pageSize_ >= fileSize_; }
    std::span<const std::uint8_t> asStored(std::uint32_t pageNumber, const std::uint8_t* page,
                                           std::vector<std::uint8_t>& scratch) const;

    std::filesystem::path path_;
    OpenMode mode_;
    State state_ = State::Idle;
    os::File file_;
    std::vector<std::uint8_t> header_;
    std::uint64_t fileSize_ = 0;  // when the current image was loaded (or as a journal read in its place says)
    std::uint32_t pageSize_ = 0;
    std::uint32_t pageCount_ = 0;
    std::uint32_t pageKey_ = 0;
    mutable PageCache cache_;
    std::uint32_t journalPageSize_ = 0;
    mutable std::map<std::uint32_t, JournalPage> journalPages_;
    std::map<std::uint32_t, DirtyPage> dirty_;
    bool batch_ = false;
    std::size_t batchBudget_ = std::size_t(32) << 20;
    std::size_t statementBudget_ = std::size_t(16) << 20;
    // The open statement's journal as far as it is written: a record per page, in order, of which
    // the first `sealed` are vouched for by the durable header (only those may be played back).
    std::vector<std::uint32_t> journaled_;
    std::size_t sealed_ = 0;
    std::uint64_t recordsChecksum_ = 0;
    std::set<std::uint32_t> finished_;  // changed pages the statement is done with
    std::set<std::uint32_t> spilled_;   // pages written out before the commit
    bool commitLockHeld_ = false;
    std::size_t writtenEarly_ = 0;
    // Within a batch, each page the current statement changed: its bytes before the statement, or
    // nothing when the batch had not changed it yet.
    std::map<std::uint32_t, std::optional<std::vector<std::uint8_t>>> statementUndo_;
    // Within a batch, the page count before the current statement added pages, if it did.
    std::optional<std::uint32_t> statementPageCount_;
    int readScopes_ = 0;
    os::FileIdentity loadedId_;   // the file's identity when its pages began to be read
    bool loadedIdUnsure_ = true;  // a change just after loadedId_ could leave it as it was
    bool reloadPending_ = false;  // a reload failed; the next statement tries again
    std::function<void()> reloadHook_;
    std::chrono::milliseconds busyTimeout_{5000};
    FaultInjector* faults_ = nullptr;
    std::string readOnlyReason_;  // why begin() refuses, when the file cannot be written
    std::string journalNote_;
    bool journalInTheWay_ = false;     // a journal we may not replace lies beside the file
    std::optional<os::File> journal_;  // the journal file this opening made and keeps using
    bool journalCreated_ = false;      // made since the last commit: its name is not durable yet
    int lastCommitSyncs_ = 0;
};

}  // namespace vz::engine
