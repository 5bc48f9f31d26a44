#include "engine/pager/pager.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "engine/pager/access_lock_file.h"
#include "engine/pager/journal.h"
#include "engine/pager/rc4.h"

namespace vz::engine {

namespace fs = std::filesystem;

namespace {

// Our locks on the database file lie far past any byte a database can hold (2 GB), so they never
// meet the locks Access takes. Readers share one byte while they load; a writer holds the next
// from the start of its statement to its end, so two of our writers never run a statement at once;
// while a statement's pages are written, the writer holds everything below its own byte, which
// keeps out readers and every other program holding a lock on the file.
constexpr std::uint64_t kReaderByte = std::uint64_t(1) << 62;
constexpr std::uint64_t kWriterByte = kReaderByte + 1;
constexpr std::uint64_t kCommitRange = kWriterByte;  // [0, kWriterByte)

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

std::vector<std::uint8_t> readFileBytes(const fs::path& p) {
    std::vector<std::uint8_t> out;
    try {
        os::File f = os::File::open(p, os::Access::ReadOnly);
        const std::uint64_t size = f.size();
        if (size == 0 || size >= (std::uint64_t(1) << 31)) return out;
        out.resize(static_cast<std::size_t>(size));
        out.resize(f.readAt(0, out));
    } catch (const os::IoError&) {
        out.clear();
    }
    return out;
}

// Waits a little for another process to finish a short critical section (a commit takes
// milliseconds); gives up after a few seconds rather than hanging.
template <class F> bool retryFor(std::chrono::milliseconds total, F&& attempt) {
    const auto deadline = std::chrono::steady_clock::now() + total;
    while (!attempt()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void writeAll(os::File& f, const std::uint8_t* data, std::size_t len, std::uint64_t offset) {
    f.writeAt(offset, std::span<const std::uint8_t>(data, len));
}

}  // namespace

Pager::Pager(const fs::path& path, OpenMode mode) : path_(path), mode_(mode) {
    const std::string p = path.string();
    auto openAs = [&](os::Access access) {
        try {
            file_ = os::File::open(path, access);
        } catch (const os::IoError& e) {
            if (e.kind() == os::IoError::Kind::NotFound) throw Error("Could not find file '" + p + "'.");
            if (e.kind() == os::IoError::Kind::NotAFile) throw Error("Unrecognized database format '" + p + "'.");
            if (access == os::Access::ReadWrite && e.kind() == os::IoError::Kind::AccessDenied) {
                readOnlyReason_ = "The database " + quoted(path) + " is read-only, so no rows can be deleted.";
                return;
            }
            throw Error("Could not open file '" + p + "': " + e.what() + ".");
        }
    };
    if (mode == OpenMode::ReadWrite) openAs(os::Access::ReadWrite);
    if (!file_.isOpen()) openAs(os::Access::ReadOnly);
    // Hold the readers' lock while loading, so a statement another process is writing is seen
    // whole or not at all, and a journal we find is not one being written right now.
    if (!retryFor(std::chrono::seconds(5), [&] { return file_.tryLock(kReaderByte, 1, os::LockMode::Shared); }))
        throw BusyError("The database " + quoted(path) + " is being written by another program; try again.");
    readWhole(fileBytes_);
    recoverFromJournal();
    loadedId_ = currentId();
    file_.unlock(kReaderByte, 1);
}

Pager::~Pager() = default;  // closing the file releases our locks

void Pager::readWhole(std::vector<std::uint8_t>& into) {
    try {
        into.resize(static_cast<std::size_t>(file_.size()));
        if (file_.readAt(0, into) != into.size()) throw Error("the file ended early");
    } catch (const Error&) {
        throw Error("Could not read file '" + path_.string() + "'.");
    }
}

// A journal beside the file means a statement was cut off between its first and last write.
void Pager::recoverFromJournal() {
    const fs::path jpath = journalPath(path_);
    const fs::path tmp = journal::temporaryPath(jpath);
    // A temporary journal never got its final name, so its statement never touched the file.
    if (file_.writable()) {
        try {
            os::removeFile(tmp);
        } catch (const os::IoError&) {}
    }
    if (!os::identityOf(jpath)) return;

    std::vector<std::uint8_t> jbytes = readFileBytes(jpath);
    journal::Parsed parsed =
        journal::parse(ByteView(jbytes.data(), jbytes.size()), ByteView(fileBytes_.data(), fileBytes_.size()));
    if (parsed.verdict != journal::Parsed::Verdict::Belongs) {
        foreignJournal_ = true;
        journalNote_ = "A rollback journal " + quoted(jpath) + " lies beside the database, but " + parsed.reason +
                       "; it was left alone, and no rows can be deleted until it is moved away.";
        return;
    }
    for (const journal::Page& pg : parsed.pages)
        std::memcpy(fileBytes_.data() + std::size_t(pg.number) * parsed.pageSize, pg.original.data(), parsed.pageSize);

    bool restored = false;
    if (file_.writable() && readOnlyReason_.empty() &&
        retryFor(std::chrono::seconds(5), [&] { return file_.tryLock(0, kCommitRange, os::LockMode::Exclusive); })) {
        try {
            for (const journal::Page& pg : parsed.pages)
                writeAll(file_, pg.original.data(), parsed.pageSize, std::uint64_t(pg.number) * parsed.pageSize);
            file_.sync();
            os::removeFile(jpath);
            os::syncFolder(os::folderOf(path_));
            restored = true;
        } catch (const os::IoError&) {
            restored = false;  // the journal stays; the image in memory is the restored state anyway
        }
        file_.unlock(0, kCommitRange);
    }
    if (restored) {
        journalNote_ = "The last change to " + quoted(path_) + " was cut off; it was undone from its rollback journal.";
    } else {
        foreignJournal_ = true;  // ours, but it must stay until the file can be put back
        journalNote_ = "The last change to " + quoted(path_) + " was cut off; its rollback journal " + quoted(jpath) +
                       " was applied in memory only, since the file cannot be written now.";
    }
}

os::FileIdentity Pager::currentId() const { return os::identityOf(path_).value_or(os::FileIdentity{}); }

void Pager::setPageSize(std::uint32_t pageSize) {
    pageSize_ = pageSize;
    pageCount_ = static_cast<std::uint32_t>(fileBytes_.size() / pageSize);
}

void Pager::setPageKey(std::uint32_t dbKey) {
    pageKey_ = dbKey;
    if (dbKey != 0) decodeAll();
}

void Pager::decodeAll() {
    for (std::uint32_t n = 1; n < pageCount_; ++n) {
        std::uint32_t k = pageKey_ ^ n;
        std::uint8_t key[4];
        putU32(key, k);
        rc4Apply(key, 4, fileBytes_.data() + std::size_t(n) * pageSize_, pageSize_);
    }
}

std::vector<std::uint8_t> Pager::encoded(std::uint32_t n, const std::uint8_t* decoded) const {
    std::vector<std::uint8_t> out(decoded, decoded + pageSize_);
    if (pageKey_ != 0 && n >= 1) {
        std::uint8_t key[4];
        putU32(key, pageKey_ ^ n);
        rc4Apply(key, 4, out.data(), out.size());
    }
    return out;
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
    j += "-journal";
    return j;
}

void Pager::checkWritable() const {
    if (mode_ != OpenMode::ReadWrite) throw ReadOnlyError("The database " + quoted(path_) + " is opened read-only.");
    if (broken_)
        throw BrokenError("The database " + quoted(path_) + " must be opened again after a write that did not finish.");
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
    checkWritable();
    if (inTransaction_) throw StateError("Internal error: a statement is already open.");
    if (foreignJournal_) {
        if (os::identityOf(journalPath(path_))) throw JournalInTheWayError(journalNote_);
        foreignJournal_ = false;
    }
    if (!file_.tryLock(kWriterByte, 1, os::LockMode::Exclusive))
        throw BusyError("The database " + quoted(path_) +
                        " is being changed by another program; no rows were deleted.");
    locked_ = true;
    try {
        if (auto holder = accessLockHolder(path_))
            throw LockFileHeldError("The database " + quoted(path_) + " is open in another program: its lock file " +
                                    quoted(accessLockFilePath(path_)) + " is in use (" + *holder +
                                    "). No rows were deleted.");
        if (!(currentId() == loadedId_))
            throw FileChangedError(
                "The database " + quoted(path_) +
                " was changed by another program after it was opened; open it again. No rows were deleted.");
    } catch (...) {
        finishStatement();
        throw;
    }
    dirty_.clear();
    inTransaction_ = true;
}

std::uint8_t* Pager::writablePage(std::uint32_t n) {
    if (!inTransaction_) throw StateError("Internal error: page written outside a statement.");
    if (n == 0) throw StateError("Internal error: the database header page is never written.");
    auto it = dirty_.find(n);
    if (it == dirty_.end()) {
        ByteView src = page(n);
        it = dirty_.emplace(n, std::vector<std::uint8_t>(src.data(), src.data() + src.size())).first;
    }
    return it->second.data();
}

void Pager::io(const char* what) {
    if (!faults_) return;
    try {
        faults_->beforeIo(what);
    } catch (...) {
        crashed_ = broken_ = true;  // from here on, behave like a process that died
        throw;
    }
}

void Pager::finishStatement() {
    dirty_.clear();
    inTransaction_ = false;
    if (locked_) file_.unlock(kWriterByte, 1);
    locked_ = false;
}

void Pager::commit() {
    if (!inTransaction_) throw StateError("Internal error: commit without a statement.");
    if (broken_)
        throw BrokenError("The database " + quoted(path_) + " must be opened again after a write that did not finish.");
    if (dirty_.empty()) {
        finishStatement();
        return;
    }
    if (auto holder = accessLockHolder(path_)) {
        finishStatement();
        throw LockFileHeldError("The database " + quoted(path_) + " is open in another program: its lock file " +
                                quoted(accessLockFilePath(path_)) + " is in use (" + *holder +
                                "). No rows were deleted.");
    }

    if (!retryFor(std::chrono::seconds(5), [&] { return file_.tryLock(0, kCommitRange, os::LockMode::Exclusive); })) {
        finishStatement();
        throw BusyError("The database " + quoted(path_) + " is in use by another program; no rows were deleted.");
    }
    struct CommitLock {
        Pager& p;
        bool crashedAtStart;
        ~CommitLock() {
            if (!p.crashed_) p.file_.unlock(0, kCommitRange);
        }
    } commitLock{*this, false};
    // The originals come from the file itself: they are what the journal must be able to put back.
    std::vector<std::vector<std::uint8_t>> originals;
    std::vector<journal::Page> jpages;
    originals.reserve(dirty_.size());
    try {
        for (const auto& [n, bytes] : dirty_) {
            std::vector<std::uint8_t> onDisk(pageSize_);
            if (file_.readAt(std::uint64_t(n) * pageSize_, onDisk) != pageSize_ ||
                onDisk != encoded(n, fileBytes_.data() + std::size_t(n) * pageSize_))
                throw FileChangedError(
                    "The database " + quoted(path_) +
                    " was changed by another program after it was opened; open it again. No rows were deleted.");
            originals.push_back(std::move(onDisk));
            jpages.push_back({n, ByteView(originals.back().data(), pageSize_)});
        }
    } catch (const FileChangedError&) {
        finishStatement();
        throw;
    } catch (const os::IoError& e) {
        finishStatement();
        throw IoFailedError("Could not read the database " + quoted(path_) + " (" + e.what() +
                            "). No rows were deleted.");
    }
    const std::vector<std::uint8_t> jbytes =
        journal::build(pageSize_, fileBytes_.size(),
                       ByteView(fileBytes_.data(), std::min<std::size_t>(pageSize_, fileBytes_.size())), jpages);

    const fs::path jpath = journalPath(path_);
    const fs::path tmp = journal::temporaryPath(jpath);
    const fs::path dir = os::folderOf(path_);

    // 1. The journal, whole and durable under its final name, before the file changes.
    bool renamed = false;
    try {
        {
            os::File jfile = os::File::create(tmp, file_);
            const std::size_t record = 4 + std::size_t(pageSize_);
            io("journal-write");
            writeAll(jfile, jbytes.data(), journal::kHeaderSize, 0);
            for (std::size_t off = journal::kHeaderSize; off < jbytes.size(); off += record) {
                io("journal-write");
                writeAll(jfile, jbytes.data() + off, record, off);
            }
            io("journal-sync");
            jfile.sync();
        }
        io("journal-rename");
        std::error_code ec;
        fs::rename(tmp, jpath, ec);
        if (ec) throw os::IoError(os::IoError::Kind::Other, "could not rename it: " + ec.message());
        renamed = true;
        io("folder-sync");
        os::syncFolder(dir);
    } catch (const os::IoError& e) {
        try {
            os::removeFile(renamed ? jpath : tmp);
        } catch (const os::IoError&) {}
        finishStatement();
        throw IoFailedError("Could not write the rollback journal " + quoted(jpath) + " (" + e.what() +
                            "). No rows were deleted.");
    } catch (...) {
        if (crashed_) throw;
        finishStatement();
        throw;
    }

    // 2. The changed pages, then a sync: only now may the file differ from its last whole state.
    auto putBack = [&] {
        for (const journal::Page& pg : jpages)
            writeAll(file_, pg.original.data(), pageSize_, std::uint64_t(pg.number) * pageSize_);
        file_.sync();
        os::removeFile(jpath);
        os::syncFolder(dir);
    };
    try {
        for (const auto& [n, bytes] : dirty_) {
            io("database-write");
            std::vector<std::uint8_t> enc = encoded(n, bytes.data());
            writeAll(file_, enc.data(), enc.size(), std::uint64_t(n) * pageSize_);
        }
        io("database-sync");
        file_.sync();
        // 3. The statement is whole on disk: dropping the journal makes it the committed state.
        io("journal-delete");
        os::removeFile(jpath);
    } catch (const os::IoError& e) {
        try {
            putBack();
        } catch (const os::IoError&) {
            broken_ = true;
            finishStatement();
            throw BrokenError("Could not write the database " + quoted(path_) + " (" + e.what() +
                              "). Its rollback journal " + quoted(jpath) + " puts it back the next time it is opened.");
        }
        finishStatement();
        throw IoFailedError("Could not write the database " + quoted(path_) + " (" + e.what() +
                            "). The change was undone.");
    }
    try {
        io("folder-sync");
        os::syncFolder(dir);
    } catch (const os::IoError&) {
        // The file already holds the whole statement; at worst the journal reappears after a power
        // loss and takes the file back to its previous whole state.
    }

    for (const auto& [n, bytes] : dirty_)
        std::memcpy(fileBytes_.data() + std::size_t(n) * pageSize_, bytes.data(), pageSize_);
    loadedId_ = currentId();
    finishStatement();
}

void Pager::rollback() {
    if (crashed_) return;
    finishStatement();
}

}  // namespace vz::engine
