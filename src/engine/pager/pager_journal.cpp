// The journal found beside the file when a statement begins on a new image of it (at open, and
// after another program changed the file): played back, read in place of the file's pages, left
// alone, or tidied away.
#include <algorithm>
#include <cstring>

#include "engine/pager/journal.h"
#include "engine/pager/lock_bytes.h"
#include "engine/pager/pager.h"

namespace vz::engine {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "'" + utf8Of(p) + "'"; }

// The journal's bytes; nullopt when there is none.
// An idle journal is known by its header alone: the records behind it (a journal file is reused and
// keeps the size of the largest statement written through it) are read only for a live one, so a
// statement that follows another costs a header's read, not the last statement's pages.
std::optional<std::vector<std::uint8_t>> readJournal(const fs::path& jpath) {
    try {
        os::File j = os::File::open(jpath, os::Access::ReadOnly);
        const auto size = static_cast<std::size_t>(j.size());
        std::vector<std::uint8_t> bytes(std::min(size, journal::kHeaderSize));
        bytes.resize(j.readAt(0, bytes));
        if (journal::isIdle(ByteView(bytes.data(), bytes.size()))) return bytes;
        bytes.resize(size);
        bytes.resize(j.readAt(0, bytes));
        return bytes;
    } catch (const os::IoError& e) {
        if (e.kind() == os::IoError::Kind::NotFound) return std::nullopt;
        throw IoFailedError("Could not read the rollback journal " + quoted(jpath) + " (" + e.what() + ").");
    }
}

// What the journal means for the file as it is now.
journal::Parsed judge(const std::vector<std::uint8_t>& bytes, const os::File& file, std::uint64_t fileSize) {
    std::vector<std::uint8_t> page;
    journal::Database db;
    db.size = fileSize;
    db.page = [&](std::uint32_t n) {
        const std::uint32_t pageSize = ByteView(bytes.data(), bytes.size()).u32(8);
        page.resize(pageSize);
        try {
            page.resize(file.readAt(std::uint64_t(n) * pageSize, page));
        } catch (const os::IoError& e) {
            throw IoFailedError(std::string("Could not read the database to check its rollback journal (") + e.what() +
                                ").");
        }
        return ByteView(page.data(), page.size());  // short where the file ends: parse() says what that means
    };
    return journal::parse(ByteView(bytes.data(), bytes.size()), db);
}

}  // namespace

// Returns true when it put the file back (the file changed).
bool Pager::settleJournal(bool holdingReadLock, bool opening) {
    journalPages_.clear();
    journalNote_.clear();
    journalInTheWay_ = false;
    const fs::path jpath = journalPath(path_);
    const std::optional<std::vector<std::uint8_t>> bytes = readJournal(jpath);
    if (!bytes) return false;
    const journal::Parsed parsed = judge(*bytes, file_, fileSize_);
    using V = journal::Parsed::Verdict;
    switch (parsed.verdict) {
    case V::Idle:
    case V::Incomplete:
    case V::Finished:
        // Nothing to put back: the journal of a statement that finished, or that was cut off
        // before it changed the file. An opening that may write tidies it away; later, it may be
        // the journal another opening of ours keeps for its next statement.
        if (opening && canWrite()) removeJournalFile();
        return false;
    case V::Foreign:
    case V::Unreadable:
        journalInTheWay_ = true;
        journalNote_ = "A rollback journal " + quoted(jpath) + " lies beside the database, but " + parsed.reason +
                       "; it was left alone, and no rows can be deleted until it is moved away.";
        return false;
    case V::PlayBack:
        break;
    }
    if (canWrite()) {
        try {
            if (playBack(holdingReadLock)) {
                journalNote_ =
                    "The last change to " + quoted(path_) + " was cut off; it was undone from its rollback journal.";
                return true;
            }
            return settleJournal(holdingReadLock, opening);  // another program of ours put it back meanwhile
        } catch (const os::IoError&) {
            // The journal stays; reading its pages in place of the file's gives the whole state.
        }
    }
    journalPageSize_ = parsed.pageSize;
    fileSize_ = parsed.databaseSize;  // pages the cut-off statement added are not read
    for (const journal::Page& p : parsed.pages) {
        if (p.added) continue;
        JournalPage jp;
        jp.ref = loosePage(parsed.pageSize, jp.bytes);
        std::memcpy(jp.bytes, p.original.data(), parsed.pageSize);
        journalPages_.emplace(p.number, std::move(jp));
    }
    if (mode_ == OpenMode::ReadOnly && os::writability(path_) == os::Writability::Writable) {
        journalNote_ = "The last change to " + quoted(path_) + " was cut off. Its rollback journal " + quoted(jpath) +
                       " undoes it the next time the database is opened for changes; until then it is read as it "
                       "was before that change.";
    } else {
        journalInTheWay_ = true;  // ours, but it must stay until the file can be put back
        journalNote_ = "The last change to " + quoted(path_) + " was cut off; its rollback journal " + quoted(jpath) +
                       " was applied in memory only, since the file cannot be written now. It undoes the change "
                       "the next time the database is opened for changes while it can be written.";
    }
    return false;
}

// Puts the journal's originals back under the commit lock. False when, once the lock was ours,
// there was nothing left to put back.
bool Pager::playBack(bool holdingReadLock) {
    const fs::path jpath = journalPath(path_);
    const std::string busy = "The database " + quoted(path_) + " is being written by another program; try again.";
    // The commit lock covers the readers' byte: ours must go first (a platform may refuse to make
    // one opening's shared lock exclusive), and comes back after.
    if (holdingReadLock) file_.unlock(kReaderByte, 1);
    bool wrote = false;
    try {
        lockOrWait(0, kCommitLockLength, os::LockMode::Exclusive, busy);
        try {
            const std::optional<std::vector<std::uint8_t>> bytes = readJournal(jpath);
            const journal::Parsed parsed = bytes ? judge(*bytes, file_, fileSize_) : journal::Parsed{};
            if (bytes && parsed.verdict == journal::Parsed::Verdict::PlayBack) {
                for (const journal::Page& p : parsed.pages)
                    if (!p.added) file_.writeAt(std::uint64_t(p.number) * parsed.pageSize, p.original.span());
                if (file_.size() > parsed.databaseSize) file_.truncate(parsed.databaseSize);
                // The originals are durable before the journal goes. Its removal needs no sync: a
                // journal that comes back finds every original in place and is tidied away.
                file_.sync();
                os::removeFile(jpath);
                wrote = true;
            }
        } catch (...) {
            file_.unlock(0, kCommitLockLength);
            throw;
        }
        file_.unlock(0, kCommitLockLength);
    } catch (...) {
        if (holdingReadLock) lockOrWait(kReaderByte, 1, os::LockMode::Shared, busy);
        throw;
    }
    if (holdingReadLock) lockOrWait(kReaderByte, 1, os::LockMode::Shared, busy);
    return wrote;
}

// Removes the journal beside the file (errors are left for the next opening) and forgets ours.
void Pager::removeJournalFile() {
    try {
        os::removeFile(journalPath(path_));
    } catch (const os::IoError&) {}
    journal_.reset();
}

}  // namespace vz::engine
