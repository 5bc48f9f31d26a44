// The pager's writing side: a statement's changed pages reach the file whole or not at all.
//
// A commit makes two syncs, and a third once per journal file:
//  1. The journal, before the first page of the file changes. Without it a crash could leave pages
//     of the file written and the originals that undo them lost.
//  2. The file, before the statement counts as done (and before the journal is set aside). Without
//     it a power loss could lose pages of a statement already reported as done, while the journal
//     that would undo the rest is already set aside.
//  3. The folder, after the journal file is created (the first statement of an opening, or after
//     another program of ours removed it): a file's own sync need not make its name durable, and a
//     journal whose name is lost cannot undo anything. Later statements write the same file again
//     in place, so its name is already durable.
// A statement that writes pages out early (pager.h) makes the first two syncs for each write-out,
// then again at its commit, whose journal header then covers every record.
//
// None is needed after the statement: the journal's header is zeroed without a sync, since a
// journal that a power loss brings back finds every page already holding what the statement wrote,
// and is then set aside without playback (journal.h); the journal file is removed when the opening
// closes, also without a sync, for the same reason.
#include <algorithm>
#include <array>
#include <cstring>

#include "engine/pager/access_lock_file.h"
#include "engine/pager/journal.h"
#include "engine/pager/lock_bytes.h"
#include "engine/pager/pager.h"

namespace vz::engine {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "'" + utf8Of(p) + "'"; }

}  // namespace

void Pager::checkWritable() const {
    if (mode_ != OpenMode::ReadWrite) throw ReadOnlyError("The database " + quoted(path_) + " is opened read-only.");
    if (!readOnlyReason_.empty()) throw ReadOnlyError(readOnlyReason_);
    switch (os::writability(path_)) {
    case os::Writability::Writable:
        break;
    case os::Writability::FileReadOnly:
        throw ReadOnlyError("The database " + quoted(path_) + " is read-only, so no rows can be deleted.");
    case os::Writability::FolderReadOnly:
        // The journal needs a writable folder.
        throw ReadOnlyError("The folder " + quoted(os::folderOf(path_)) + " of the database " + quoted(path_) +
                            " is read-only, so no rows can be deleted.");
    }
}

void Pager::begin() {
    switch (state_) {
    case State::Idle:
    case State::Reading:
        break;
    case State::Pending:
        // The batch's lock is still ours: nobody of ours wrote since, and the commit checks that
        // nobody else did.
        state_ = State::Writing;
        return;
    case State::Writing:
    case State::Committing:
        throw StateError("Internal error: a statement is already open.");
    case State::Broken:
        refuseRead();
    }
    checkWritable();
    if (journalInTheWay_) {
        if (os::identityOf(journalPath(path_))) throw JournalInTheWayError(journalNote_);
        journalInTheWay_ = false;
    }
    const bool wasReading = state_ == State::Reading;
    followReplacement();
    // The readers' lock goes before we wait for the writer's: a writer of ours that holds it may be
    // waiting for our readers' lock to go so it can commit.
    if (wasReading) file_.unlock(kReaderByte, 1);
    try {
        lockOrWait(kWriterByte, 1, os::LockMode::Exclusive,
                   "The database " + quoted(path_) + " is being changed by another program; no rows were deleted.");
    } catch (...) {
        if (wasReading) lockOrWait(kReaderByte, 1, os::LockMode::Shared, "The database " + quoted(path_) + " is busy.");
        throw;
    }
    state_ = State::Writing;
    writtenEarly_ = 0;
    try {
        refuseWhileAccessHasIt();
        catchUp(wasReading);
    } catch (...) {
        endWriting();
        throw;
    }
}

std::uint8_t* Pager::writablePage(std::uint32_t n) {
    if (state_ != State::Writing) throw StateError("Internal error: page written outside a statement.");
    if (n == 0) throw StateError("Internal error: the database header page is never written.");
    if (finished_.contains(n) || spilled_.contains(n))
        throw StateError("Internal error: page " + std::to_string(n) +
                         " was changed again after the statement was done with it.");
    auto it = dirty_.find(n);
    if (batch_ && !statementUndo_.contains(n)) {
        if (it == dirty_.end())
            statementUndo_.emplace(n, std::nullopt);
        else
            statementUndo_.emplace(n, std::vector<std::uint8_t>(it->second.now, it->second.now + pageSize_));
    }
    if (it == dirty_.end()) {
        const PageRef src = page(n);
        DirtyPage d;
        d.whole = loosePage(pageSize_, d.now);
        std::memcpy(d.now, src.data(), pageSize_);
        d.baseHash = journal::pageHash(src.data(), pageSize_);
        it = dirty_.emplace(n, std::move(d)).first;
    }
    return it->second.now;
}

std::uint32_t Pager::appendPage() {
    if (state_ != State::Writing) throw StateError("Internal error: page added outside a statement.");
    if (pageCount_ == UINT32_MAX) throw StateError("Internal error: the file has no page numbers left.");
    if (batch_) {  // undone alone, the statement takes its pages with it
        if (!statementPageCount_) statementPageCount_ = pageCount_;
        statementUndo_.emplace(pageCount_, std::nullopt);
    }
    const std::uint32_t n = pageCount_++;
    cache_.setPageCount(pageCount_);
    DirtyPage d;
    d.whole = loosePage(pageSize_, d.now);
    std::memset(d.now, 0, pageSize_);
    d.baseHash = journal::pageHash(d.now, pageSize_);
    dirty_.emplace(n, std::move(d));
    return n;
}

void Pager::pageFinished(std::uint32_t n) {
    if (state_ != State::Writing) throw StateError("Internal error: page finished outside a statement.");
    if (batch_ || !dirty_.contains(n)) return;
    finished_.insert(n);
    // Each write-out costs two syncs: wait until a good share of the budget can go at once.
    const std::size_t page = pageSize_;
    if (dirty_.size() * page > statementBudget_ && finished_.size() * page >= statementBudget_ / 4) writeOutFinished();
}

// The finished pages go to the file before the commit, each original durable in the journal first.
// Any failure ends the statement, with what earlier write-outs wrote put back.
void Pager::writeOutFinished() {
    const std::vector<std::uint32_t> pages(finished_.begin(), finished_.end());
    try {
        takeCommitLock();
        const os::FileIdentity before = file_.identity();
        try {
            journalOriginals(pages);
            sealJournal(true);
        } catch (const os::IoError& e) {
            throw IoFailedError("Could not write the rollback journal " + quoted(journalPath(path_)) + " (" + e.what() +
                                "). No rows were deleted.");
        }
        std::vector<std::uint8_t> scratch;
        try {
            for (std::uint32_t n : pages) {
                io("database-write");
                file_.writeAt(std::uint64_t(n) * pageSize_, asStored(n, dirty_.at(n).now, scratch));
            }
        } catch (const os::IoError& e) {
            throw IoFailedError("Could not write the database " + quoted(path_) + " (" + e.what() +
                                "). The change was undone.");
        }
        for (std::uint32_t n : pages) {
            dirty_.erase(n);
            cache_.forget(n);
            spilled_.insert(n);
        }
        finished_.clear();
        writtenEarly_ += pages.size();
        // Our own writes are no change by another program.
        if (before == loadedId_) {
            loadedId_ = file_.identity();
            loadedIdUnsure_ = os::timesMayHideLaterChanges(loadedId_);
        }
    } catch (...) {
        if (state_ == State::Broken) throw;
        endAfterFailure();
        throw;
    }
}

// A statement that failed while writing ends with what it wrote early put back; when that cannot be
// done the pager is Broken, and the journal puts the pages back at the next opening.
void Pager::endAfterFailure() {
    if (!putBackJournaled()) {
        state_ = State::Broken;
        throw BrokenError("Could not put back the pages of the database " + quoted(path_) +
                          " that the statement had written. Its rollback journal " + quoted(journalPath(path_)) +
                          " puts them back the next time it is opened.");
    }
    endWriting();
}

void Pager::refuseWhileAccessHasIt() const {
    if (auto holder = accessLockHolder(path_))
        throw LockFileHeldError("The database " + quoted(path_) + " is open in another program: its lock file " +
                                quoted(accessLockFilePath(path_)) + " is in use (" + *holder +
                                "). No rows were deleted.");
}

void Pager::takeCommitLock() {
    refuseWhileAccessHasIt();
    if (commitLockHeld_) return;
    lockOrWait(0, kCommitLockLength, os::LockMode::Exclusive,
               "The database " + quoted(path_) + " is in use by another program; no rows were deleted.");
    commitLockHeld_ = true;
}

void Pager::releaseCommitLock() {
    if (!commitLockHeld_) return;
    file_.unlock(0, kCommitLockLength);
    commitLockHeld_ = false;
}

// Puts the original of every page the durable journal holds back into the file, makes it durable,
// then sets the journal aside. False when that fails: the journal does it at the next opening.
bool Pager::putBackJournaled() noexcept {
    if (sealed_ == 0) return true;
    try {
        const std::size_t recordBytes = journal::recordSize(pageSize_);
        std::vector<std::uint8_t> original(pageSize_);
        for (std::size_t i = 0; i < sealed_; ++i) {
            cache_.forget(journaled_[i]);
            if (added(journaled_[i])) continue;  // goes with the cut below
            const std::uint64_t at = journal::kHeaderSize + i * recordBytes + (recordBytes - pageSize_);
            if (journal_->readAt(at, original) != pageSize_) return false;
            file_.writeAt(std::uint64_t(journaled_[i]) * pageSize_, original);
        }
        if (file_.size() > fileSize_) file_.truncate(fileSize_);
        file_.sync();
    } catch (const std::exception&) {
        return false;
    }
    sealed_ = 0;
    spilled_.clear();
    // Every page holds its original again: a journal that a power loss brings back does nothing.
    try {
        static const std::array<std::uint8_t, journal::kHeaderSize> zeros{};
        journal_->writeAt(0, zeros);
    } catch (const os::IoError&) {}
    return true;
}

// The page as the file stores it: the page itself, or an encoded copy in scratch.
std::span<const std::uint8_t> Pager::asStored(std::uint32_t n, const std::uint8_t* page,
                                              std::vector<std::uint8_t>& scratch) const {
    if (pageKey_ == 0) return {page, pageSize_};
    scratch.assign(page, page + pageSize_);
    encode(n, scratch.data());
    return scratch;
}

void Pager::io(const char* what) {
    if (!faults_) return;
    try {
        faults_->beforeIo(what);
    } catch (...) {
        state_ = State::Broken;  // from here on, behave like a process that died
        throw;
    }
    if (faults_->ioFails(what))
        throw os::IoError(os::IoError::Kind::Other, std::string("simulated failure of ") + what);
}

// The statement ends: the writer's lock goes, and read scopes still open go on reading. No commit
// of another program of ours can be under way while we hold the writer's lock, so the readers'
// lock is free for the taking before ours goes.
void Pager::endWriting() {
    releaseCommitLock();
    if (pageSize_ != 0 && pageCount_ > fileSize_ / pageSize_) {  // pages added by a statement undone
        pageCount_ = static_cast<std::uint32_t>(fileSize_ / pageSize_);
        cache_.setPageCount(pageCount_);
    }
    dirty_.clear();
    statementUndo_.clear();
    statementPageCount_.reset();
    finished_.clear();
    spilled_.clear();
    journaled_.clear();
    sealed_ = 0;
    if (readScopes_ > 0) {
        if (!file_.tryLock(kReaderByte, 1, os::LockMode::Shared))
            throw StateError("Internal error: the readers' lock was taken while our writer held its own.");
        state_ = State::Reading;
    } else {
        state_ = State::Idle;
    }
    file_.unlock(kWriterByte, 1);
}

void Pager::rollback() {
    if (state_ != State::Writing) return;  // nothing to forget (or, after a crash, nothing to do)
    if (batch_) {
        undoStatement();
        if (!dirty_.empty()) {
            state_ = State::Pending;
            return;
        }
    }
    if (!putBackJournaled()) {
        state_ = State::Broken;  // the journal puts the pages back at the next opening
        return;
    }
    endWriting();
}

// The statement's own changes go; the batch's earlier ones stay.
void Pager::undoStatement() {
    for (auto& [n, before] : statementUndo_) {
        if (!before) {
            dirty_.erase(n);
            continue;
        }
        auto it = dirty_.find(n);
        if (it != dirty_.end()) std::memcpy(it->second.now, before->data(), pageSize_);
    }
    statementUndo_.clear();
    if (statementPageCount_) {
        pageCount_ = *statementPageCount_;
        cache_.setPageCount(pageCount_);
        statementPageCount_.reset();
    }
}

void Pager::beginBatch() {
    if (batch_) throw StateError("Internal error: a batch is already open.");
    if (state_ != State::Idle && state_ != State::Reading)
        throw StateError("Internal error: a batch began inside a statement.");
    batch_ = true;
}

void Pager::endBatch() {
    if (!batch_) return;
    if (state_ == State::Writing) throw StateError("Internal error: a batch ended inside a statement.");
    batch_ = false;
    if (state_ != State::Pending) return;
    state_ = State::Writing;
    commitPending();
}

void Pager::commit() {
    if (state_ == State::Broken) refuseRead();
    if (state_ != State::Writing) throw StateError("Internal error: commit without a statement.");
    if (batch_) {
        statementUndo_.clear();
        statementPageCount_.reset();
        if (!dirty_.empty() && dirty_.size() * std::size_t(pageSize_) <= batchBudget_) {
            state_ = State::Pending;
            return;
        }
    }
    commitPending();
}

// Writes every change since the writer's lock was taken, as one statement, and gives the lock up.
void Pager::commitPending() {
    lastCommitSyncs_ = 0;
    if (dirty_.empty() && spilled_.empty()) {
        endWriting();
        return;
    }
    const os::FileIdentity before = file_.identity();
    try {
        takeCommitLock();
        state_ = State::Committing;
        writeStatement();
    } catch (...) {
        if (state_ == State::Broken) throw;  // a dead process keeps its locks until its file closes
        state_ = State::Writing;
        endAfterFailure();
        throw;
    }
    releaseCommitLock();
    // The pages we changed (and the runs they lie in) are read again when next needed. The file
    // is the image we read plus our statement, unless another program changed it during the
    // statement (then the next statement reads it again).
    for (const auto& [n, d] : dirty_) cache_.forget(n);
    fileSize_ = std::max(fileSize_, std::uint64_t(pageCount_) * pageSize_);  // the pages it added
    if (before == loadedId_) {
        loadedId_ = file_.identity();
        loadedIdUnsure_ = os::timesMayHideLaterChanges(loadedId_);
    } else {
        reloadPending_ = true;
    }
    state_ = State::Writing;
    endWriting();
}

void Pager::writeStatement() {
    const fs::path jpath = journalPath(path_);
    journalAllOriginals();

    // The changed pages, then a sync: only now may the file differ from its last whole state.
    std::vector<std::uint8_t> scratch;
    try {
        for (const auto& [n, d] : dirty_) {
            io("database-write");
            file_.writeAt(std::uint64_t(n) * pageSize_, asStored(n, d.now, scratch));
        }
        io("database-sync");
        file_.sync();
        ++lastCommitSyncs_;
    } catch (const os::IoError& e) {
        if (!putBackJournaled()) {
            state_ = State::Broken;
            throw BrokenError("Could not write the database " + quoted(path_) + " (" + e.what() +
                              "). Its rollback journal " + quoted(jpath) + " puts it back the next time it is opened.");
        }
        throw IoFailedError("Could not write the database " + quoted(path_) + " (" + e.what() +
                            "). The change was undone.");
    } catch (...) {
        if (state_ != State::Broken) state_ = State::Broken;  // the journal puts back what got written
        throw;
    }
    // The statement is whole in the file: set the journal aside (see the top of this file).
    try {
        static const std::array<std::uint8_t, journal::kHeaderSize> zeros{};
        io("journal-finish");
        journal_->writeAt(0, zeros);
    } catch (const os::IoError&) {
        // Every page holds what the statement wrote: a journal found later is set aside unplayed.
    }
}

// The journal, whole and durable, before the file changes: the original of every changed page, in
// records written a chunk at a time (memory stays a chunk however many pages a statement changes),
// then the header that vouches for them, then a sync. A journal cut off before its header was never
// acted upon: the next opening finds it idle or incomplete and tidies it away. After early
// write-outs the records of the pages they wrote are already there: the others follow them.
void Pager::journalAllOriginals() {
    std::vector<std::uint32_t> pages;
    pages.reserve(dirty_.size());
    for (const auto& entry : dirty_) pages.push_back(entry.first);
    try {
        journalOriginals(pages);
        sealJournal(false);
    } catch (const os::IoError& e) {
        if (sealed_ == 0) removeJournalFile();
        throw IoFailedError("Could not write the rollback journal " + quoted(journalPath(path_)) + " (" + e.what() +
                            "). No rows were deleted.");
    }
}

// Appends a record for each of these changed pages, after the records the statement wrote before.
//
// The originals come from the file itself: they are what the journal must be able to put back, and
// each must still be the page the statement changed (its hash the one taken when the statement
// first changed it: a copy of every page as read would double a statement's memory). Anything else
// means another program wrote the file during the statement, and writing our pages would mix two
// images.
void Pager::journalOriginals(const std::vector<std::uint32_t>& pages) {
    const std::size_t recordBytes = journal::recordSize(pageSize_);
    constexpr std::size_t kChunkBytes = 256 * 1024;
    const std::size_t perChunk = std::max<std::size_t>(1, kChunkBytes / recordBytes);
    std::vector<std::uint8_t> chunk(std::min(pages.size(), perChunk) * recordBytes);
    std::vector<std::uint8_t> scratch(pageSize_);
    if (journaled_.empty()) {
        openJournal();
        recordsChecksum_ = journal::kNoRecords;
    }
    std::uint64_t at = journal::kHeaderSize + journaled_.size() * recordBytes;
    std::size_t inChunk = 0;
    auto writeChunk = [&] {
        const std::size_t bytes = inChunk * recordBytes;
        io("journal-write");
        journal_->writeAt(at, std::span<const std::uint8_t>(chunk.data(), bytes));
        at += bytes;
        inChunk = 0;
    };
    for (std::uint32_t n : pages) {
        const DirtyPage& d = dirty_.at(n);
        std::uint8_t* record = chunk.data() + inChunk * recordBytes;
        std::uint8_t* original = record + (recordBytes - pageSize_);
        std::uint64_t originalHash = 0;
        if (added(n)) {  // no original: the file is cut back instead (journal.h)
            std::memset(original, 0, pageSize_);
            originalHash = journal::pageHash(original, pageSize_);
        } else {
            try {
                if (file_.readAt(std::uint64_t(n) * pageSize_, std::span<std::uint8_t>(original, pageSize_)) !=
                    pageSize_)
                    throw FileChangedError("The database " + quoted(path_) +
                                           " became shorter during the statement: another program changed it. No "
                                           "rows were deleted.");
            } catch (const os::IoError& e) {
                throw IoFailedError("Could not read the database " + quoted(path_) + " (" + e.what() +
                                    "). No rows were deleted.");
            }
            originalHash = journal::pageHash(original, pageSize_);
            std::uint64_t readHash = originalHash;  // of the page decoded, as the statement read it
            if (pageKey_ != 0) {
                std::memcpy(scratch.data(), original, pageSize_);
                decode(n, scratch.data());
                readHash = journal::pageHash(scratch.data(), pageSize_);
            }
            if (readHash != d.baseHash)
                throw FileChangedError("The database " + quoted(path_) +
                                       " was changed by another program during the statement. No rows were deleted.");
        }
        const std::span<const std::uint8_t> written = asStored(n, d.now, scratch);
        journal::putRecordHead(record, n, journal::pageHash(written.data(), pageSize_), originalHash, recordsChecksum_);
        journaled_.push_back(n);
        if (++inChunk == perChunk) writeChunk();
    }
    if (inChunk > 0) writeChunk();
}

// The header that vouches for every record written so far, then a sync: from here on these pages
// may be written. underWay: the statement goes on after this (an early write-out).
void Pager::sealJournal(bool underWay) {
    const ByteView page0(header_.data(), std::min<std::size_t>(pageSize_, header_.size()));
    io("journal-write");
    journal_->writeAt(
        0, journal::header(pageSize_, std::uint32_t(journaled_.size()), fileSize_, page0, recordsChecksum_, underWay));
    io("journal-sync");
    journal_->sync();
    ++lastCommitSyncs_;
    if (journalCreated_) {
        io("folder-sync");
        os::syncFolder(os::folderOf(path_));
        ++lastCommitSyncs_;
        journalCreated_ = false;
    }
    sealed_ = journaled_.size();
}

// Ours, unless another program of ours removed it when it closed; a new one's name is made durable
// with the journal (see the top of this file).
void Pager::openJournal() {
    const fs::path jpath = journalPath(path_);
    if (journal_) {
        const std::optional<os::FileIdentity> there = os::identityOf(jpath);
        if (!there || !there->sameFile(journal_->identity())) journal_.reset();
    }
    if (!journal_) {
        journal_ = os::File::create(jpath, file_);
        journalCreated_ = true;
    }
}

}  // namespace vz::engine
