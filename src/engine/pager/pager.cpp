// The pager's reading side: opening, read statements, pages on demand, and catching up with a file
// that another program changed. Writing is in pager_commit.cpp, the journal found beside the file in
// pager_journal.cpp.
#include "engine/pager/pager.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "engine/pager/lock_bytes.h"
#include "engine/pager/rc4.h"

namespace vz::engine {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kHeaderBytes = 4096;

std::string quoted(const fs::path& p) { return "'" + utf8Of(p) + "'"; }

}  // namespace

Pager::Pager(const fs::path& path, OpenMode mode) : path_(path), mode_(mode) {
    openFile();
    // Opening is a read statement of its own: the first bytes and the journal, under the readers'
    // lock, so a statement another program of ours is writing is seen whole or not at all, and a
    // journal we find is not one being written right now.
    lockOrWait(kReaderByte, 1, os::LockMode::Shared,
               "The database " + quoted(path_) + " is being written by another program; try again.");
    try {
        reload(true);
    } catch (...) {
        file_.unlock(kReaderByte, 1);
        throw;
    }
    file_.unlock(kReaderByte, 1);
}

Pager::~Pager() {
    // A crashed statement leaves everything as a dead process would: the journal plays it back.
    if (state_ == State::Broken || !journal_) return;
    // A statement left open that wrote pages early: they go back, or the journal stays to do it.
    if (!putBackJournaled()) return;
    try {
        // Pages a batch left pending go unwritten, like a statement never committed.
        const bool heldWriter = state_ == State::Writing || state_ == State::Pending;
        if (heldWriter || file_.tryLock(kWriterByte, 1, os::LockMode::Exclusive)) {
            removeJournalFile();
            if (!heldWriter) file_.unlock(kWriterByte, 1);
        }
    } catch (const Error&) {
        // Left for the next opening for changes, which removes an idle journal.
    }
}

void Pager::openFile() {
    const std::string p = utf8Of(path_);
    os::File opened;
    auto openAs = [&](os::Access access) {
        try {
            opened = os::File::open(path_, access);
        } catch (const os::IoError& e) {
            if (e.kind() == os::IoError::Kind::NotFound) throw Error("Could not find file '" + p + "'.");
            if (e.kind() == os::IoError::Kind::NotAFile) throw Error("Unrecognized database format '" + p + "'.");
            if (access == os::Access::ReadWrite && e.kind() == os::IoError::Kind::AccessDenied) {
                readOnlyReason_ = "The database " + quoted(path_) + " is read-only, so no rows can be deleted.";
                return;
            }
            throw Error("Could not open file '" + p + "': " + e.what() + ".");
        }
    };
    readOnlyReason_.clear();
    if (mode_ == OpenMode::ReadWrite) openAs(os::Access::ReadWrite);
    if (!opened.isOpen()) openAs(os::Access::ReadOnly);
    file_ = std::move(opened);
}

bool Pager::canWrite() const {
    return mode_ == OpenMode::ReadWrite && file_.writable() && readOnlyReason_.empty() &&
           os::writability(path_) == os::Writability::Writable;
}

void Pager::lockOrWait(std::uint64_t offset, std::uint64_t length, os::LockMode mode, const std::string& busyMessage) {
    // Another program of ours holds it for a statement or a commit (milliseconds, as a rule); like
    // SQLite's busy timeout, wait a few seconds rather than refuse at once or hang.
    const auto deadline = std::chrono::steady_clock::now() + busyTimeout_;
    while (!file_.tryLock(offset, length, mode)) {
        if (std::chrono::steady_clock::now() >= deadline) throw BusyError(busyMessage);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool Pager::setPageSize(std::uint32_t pageSize) {
    pageSize_ = pageSize;
    countPages();
    if (!journalPages_.empty() && journalPageSize_ != pageSize) {
        journalPages_.clear();
        journalInTheWay_ = true;
        journalNote_ = "A rollback journal " + quoted(journalPath(path_)) +
                       " lies beside the database, but it was made for pages of another size; it was left alone, "
                       "and no rows can be deleted until it is moved away.";
    }
    return pageSize != 0 && fileSize_ % pageSize == 0;
}

void Pager::countPages() {
    pageCount_ =
        pageSize_ == 0 ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(fileSize_ / pageSize_, UINT32_MAX));
    cache_.reset(pageSize_, pageCount_, pageKey_ != 0);
}

void Pager::setPageKey(std::uint32_t dbKey) {
    pageKey_ = dbKey;
    cache_.reset(pageSize_, pageCount_, pageKey_ != 0);
}

void Pager::decode(std::uint32_t n, std::uint8_t* bytes) {
    if (pageKey_ == 0 || n == 0) return;
    std::uint8_t key[4];
    putU32(key, pageKey_ ^ n);
    rc4Apply(key, 4, bytes, pageSize_);
}

// RC4 is its own inverse.
void Pager::encode(std::uint32_t n, std::uint8_t* bytes) const { const_cast<Pager*>(this)->decode(n, bytes); }

void Pager::read(std::uint32_t first, std::uint32_t count, std::uint8_t* into) {
    const std::size_t length = std::size_t(count) * pageSize_;
    std::size_t got = 0;
    try {
        got = file_.readAt(std::uint64_t(first) * pageSize_, std::span<std::uint8_t>(into, length));
    } catch (const os::IoError& e) {
        throw IoFailedError("Could not read the database " + quoted(path_) + " (" + e.what() + ").");
    }
    // Pages a statement added may lie past the file's end until they are written out: they are
    // still in memory, and a run that reaches them only needs the pages before.
    const std::uint64_t offset = std::uint64_t(first) * pageSize_;
    const std::uint64_t needed = std::min<std::uint64_t>(length, fileSize_ > offset ? fileSize_ - offset : 0);
    if (got < needed)
        throw FileChangedError("The database " + quoted(path_) +
                               " became shorter while it was being read: another program changed it.");
    std::fill(into + got, into + length, std::uint8_t(0));
}

[[noreturn]] void Pager::refuseRead() const {
    if (state_ == State::Broken)
        throw BrokenError("The database " + quoted(path_) + " must be opened again after a write that did not finish.");
    throw StateError("Internal error: a page of the database was read outside a statement.");
}

PageRef Pager::page(std::uint32_t n) const {
    if (state_ != State::Reading && state_ != State::Writing && state_ != State::Pending) refuseRead();
    if (n >= pageCount_) throw CorruptError("Corrupt database: page " + std::to_string(n) + " lies outside the file.");
    if (!dirty_.empty()) {
        auto it = dirty_.find(n);
        if (it != dirty_.end()) return it->second.whole.slice(0, pageSize_);
    }
    if (!journalPages_.empty()) {
        auto it = journalPages_.find(n);
        if (it != journalPages_.end()) {
            JournalPage& jp = it->second;
            if (!jp.decoded) const_cast<Pager*>(this)->decode(n, jp.bytes);
            jp.decoded = true;
            return jp.ref;
        }
    }
    return cache_.page(n, *const_cast<Pager*>(this));
}

Pager::ReadScope::ReadScope(const Pager& pager) : pager_(const_cast<Pager*>(&pager)) { pager_->enterRead(); }

Pager::ReadScope::~ReadScope() { pager_->leaveRead(); }

void Pager::enterRead() {
    switch (state_) {
    case State::Reading:
    case State::Writing:
    case State::Pending:
        ++readScopes_;
        return;
    case State::Idle:
        break;
    case State::Committing:
        throw StateError("Internal error: a read began while a statement was being written.");
    case State::Broken:
        refuseRead();
    }
    // The outermost scope: a read statement begins.
    followReplacement();
    lockOrWait(kReaderByte, 1, os::LockMode::Shared,
               "The database " + quoted(path_) + " is being written by another program; try again.");
    state_ = State::Reading;
    readScopes_ = 1;
    try {
        catchUp(false);
    } catch (...) {
        readScopes_ = 0;
        state_ = State::Idle;
        file_.unlock(kReaderByte, 1);
        throw;
    }
}

void Pager::leaveRead() {
    if (--readScopes_ > 0 || state_ != State::Reading) return;
    file_.unlock(kReaderByte, 1);
    state_ = State::Idle;
}

// Another program may have put a new file in place of ours (a compacted copy, say): statements
// from here on read the new one. Called before the statement's lock is taken, holding none.
void Pager::followReplacement() {
    const std::optional<os::FileIdentity> now = os::identityOf(path_);
    if (!now)
        throw FileChangedError("The database " + quoted(path_) +
                               " is gone: another program removed or renamed it after it was opened.");
    if (now->sameFile(file_.identity())) return;
    if (readScopes_ > 0)
        throw FileChangedError("The database " + quoted(path_) +
                               " was replaced by another program while it was being read; no rows were deleted.");
    openFile();
}

// The start of a statement, its lock held: when the file changed since its pages were read, they
// are dropped and read again.
//
// A scope still open when a write statement begins (a cursor kept across begin()) holds pages that a
// reload would pull from under it: then only a change that the file's identity shows stops the
// statement, and commit() still refuses to write over pages that changed.
void Pager::catchUp(bool otherScopesOpen) {
    const os::FileIdentity now = file_.identity();
    if (now == loadedId_ && !reloadPending_ && (!loadedIdUnsure_ || otherScopesOpen)) return;
    if (otherScopesOpen)
        throw FileChangedError("The database " + quoted(path_) +
                               " was changed by another program while it was being read; no rows were deleted.");
    reload(false);
}

// Reads the file's first bytes and settles its journal afresh, then lets the layers above read
// again what they keep. The identity is taken first: a change made while we read is seen by the
// next statement.
void Pager::reload(bool opening) {
    reloadPending_ = true;
    loadedId_ = file_.identity();
    cache_.forgetAll();
    journalPages_.clear();
    fileSize_ = loadedId_.size;
    header_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, kHeaderBytes)));
    try {
        header_.resize(file_.readAt(0, header_));
    } catch (const os::IoError& e) {
        throw IoFailedError("Could not read the database " + quoted(path_) + " (" + e.what() + ").");
    }
    // Putting a journal back changes the file (and may cut it back); what we read from here on is
    // that state. A journal read in place of the file's pages sets fileSize_ to its own.
    if (settleJournal(state_ != State::Writing, opening)) {
        loadedId_ = file_.identity();
        fileSize_ = loadedId_.size;
    }
    countPages();
    loadedIdUnsure_ = os::timesMayHideLaterChanges(loadedId_);
    if (reloadHook_) reloadHook_();
    reloadPending_ = false;
}

fs::path Pager::journalPath(const fs::path& db) {
    fs::path j = db;
    j += "-journal";
    return j;
}

}  // namespace vz::engine
