#include "engine/pager/pager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "engine/os/file_lock.h"
#include "engine/pager/journal.h"
#include "engine/pager/rc4.h"

namespace vz::engine {

namespace fs = std::filesystem;

namespace {

std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

[[noreturn]] void ioFailure(const std::string& what) { throw Error(what + ": " + std::strerror(errno)); }

void preadAll(int fd, std::uint8_t* buf, std::size_t len, std::uint64_t off) {
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = ::pread(fd, buf + done, len - done, static_cast<off_t>(off + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ioFailure("read failed");
        if (n == 0) {
            errno = EIO;
            ioFailure("the file ended early");
        }
        done += static_cast<std::size_t>(n);
    }
}

void pwriteAll(int fd, const std::uint8_t* buf, std::size_t len, std::uint64_t off) {
    std::size_t done = 0;
    while (done < len) {
        ssize_t n = ::pwrite(fd, buf + done, len - done, static_cast<off_t>(off + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ioFailure("write failed");
        done += static_cast<std::size_t>(n);
    }
}

// Data and the size that reaches it; the statement never needs other metadata (times) durable.
void syncFd(int fd) {
    if (::fdatasync(fd) != 0) ioFailure("sync failed");
}

fs::path folderOf(const fs::path& p) {
    fs::path d = p.parent_path();
    return d.empty() ? fs::path(".") : d;
}

// Makes a created or removed directory entry durable.
void syncFolder(const fs::path& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) ioFailure("could not open the folder");
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    errno = err;
    if (rc != 0) ioFailure("folder sync failed");
}

std::vector<std::uint8_t> readFileBytes(const fs::path& p) {
    std::vector<std::uint8_t> out;
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return out;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (off_t(1) << 31)) {
        out.resize(static_cast<std::size_t>(st.st_size));
        try {
            preadAll(fd, out.data(), out.size(), 0);
        } catch (const Error&) {
            out.clear();
        }
    }
    ::close(fd);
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

bool isPermissionError(int e) { return e == EACCES || e == EROFS || e == EPERM || e == ETXTBSY; }

}  // namespace

Pager::Pager(const fs::path& path, OpenMode mode) : path_(path), mode_(mode) {
    const std::string p = path.string();
    if (mode == OpenMode::ReadWrite) {
        fd_ = ::open(p.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
        if (fd_ >= 0) {
            writable_ = true;
        } else if (isPermissionError(errno)) {
            readOnlyReason_ = "The database " + quoted(path) + " is read-only, so no rows can be deleted.";
        }
    }
    if (fd_ < 0) fd_ = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd_ < 0) {
        if (errno == ENOENT) throw Error("Could not find file '" + p + "'.");
        throw Error("Could not open file '" + p + "': " + std::strerror(errno) + ".");
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        throw Error("Unrecognized database format '" + p + "'.");
    }
    try {
        // Hold the readers' lock while loading, so a statement another process is writing is
        // seen whole or not at all, and a journal we find is not one being written right now.
        if (!retryFor(std::chrono::seconds(5), [&] { return tryLockShared(fd_); }))
            throw Error("The database " + quoted(path) + " is being written by another program; try again.");
        readWhole(fileBytes_);
        recoverFromJournal();
        loadedId_ = currentId();
        unlockAll(fd_);
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

Pager::~Pager() {
    if (fd_ >= 0) ::close(fd_);  // also releases our locks
}

void Pager::readWhole(std::vector<std::uint8_t>& into) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw Error("Could not read file " + quoted(path_) + ".");
    into.resize(static_cast<std::size_t>(st.st_size));
    try {
        preadAll(fd_, into.data(), into.size(), 0);
    } catch (const Error&) {
        throw Error("Could not read file '" + path_.string() + "'.");
    }
}

// A journal beside the file means a statement was cut off between its first and last write.
void Pager::recoverFromJournal() {
    const fs::path jpath = journalPath(path_);
    const fs::path tmp = journal::temporaryPath(jpath);
    std::error_code ec;
    // A temporary journal never got its final name, so its statement never touched the file.
    if (writable_ && fs::exists(tmp, ec)) fs::remove(tmp, ec);
    if (!fs::exists(jpath, ec)) return;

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
    if (writable_ && readOnlyReason_.empty() &&
        retryFor(std::chrono::seconds(5), [&] { return tryLockExclusive(fd_); })) {
        try {
            for (const journal::Page& pg : parsed.pages)
                pwriteAll(fd_, pg.original.data(), parsed.pageSize, std::uint64_t(pg.number) * parsed.pageSize);
            syncFd(fd_);
            if (::unlink(jpath.c_str()) != 0) ioFailure("could not remove the journal");
            syncFolder(folderOf(path_));
            restored = true;
        } catch (const Error&) {
            restored = false;  // the journal stays; the image in memory is the restored state anyway
        }
    }
    if (restored) {
        journalNote_ = "The last change to " + quoted(path_) + " was cut off; it was undone from its rollback journal.";
    } else {
        foreignJournal_ = true;  // ours, but it must stay until the file can be put back
        journalNote_ = "The last change to " + quoted(path_) + " was cut off; its rollback journal " + quoted(jpath) +
                       " was applied in memory only, since the file cannot be written now.";
    }
}

Pager::FileId Pager::currentId() const {
    struct stat st {};
    if (::stat(path_.c_str(), &st) != 0) return {};
    return FileId{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                  std::int64_t(st.st_mtim.tv_sec), std::int64_t(st.st_mtim.tv_nsec)};
}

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
    if (mode_ != OpenMode::ReadWrite) throw Error("The database " + quoted(path_) + " is opened read-only.");
    if (broken_)
        throw Error("The database " + quoted(path_) + " must be opened again after a write that did not finish.");
    if (!readOnlyReason_.empty()) throw Error(readOnlyReason_);
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && (st.st_mode & 0222) == 0)
        throw Error("The database " + quoted(path_) + " is read-only, so no rows can be deleted.");
    // The journal needs a writable folder. Mode bits count even for a privileged user, like the
    // file's read-only mark above: the owner said "do not change".
    const fs::path dir = folderOf(path_);
    struct statvfs vfs {};
    struct stat dst {};
    if ((::statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) || ::access(dir.c_str(), W_OK) != 0 ||
        (::stat(dir.c_str(), &dst) == 0 && (dst.st_mode & 0222) == 0))
        throw Error("The folder " + quoted(dir) + " of the database " + quoted(path_) +
                    " is read-only, so no rows can be deleted.");
}

void Pager::begin() {
    checkWritable();
    if (inTransaction_) throw Error("Internal error: a statement is already open.");
    if (foreignJournal_) {
        std::error_code ec;
        if (fs::exists(journalPath(path_), ec)) throw Error(journalNote_);
        foreignJournal_ = false;
    }
    if (!tryLockWriter(fd_))
        throw Error("The database " + quoted(path_) + " is being changed by another program; no rows were deleted.");
    locked_ = true;
    try {
        const fs::path lockFile = accessLockFilePath(path_);
        if (auto holder = lockFileHolder(lockFile))
            throw Error("The database " + quoted(path_) + " is open in another program: its lock file " +
                        quoted(lockFile) + " is in use (" + *holder + "). No rows were deleted.");
        if (!(currentId() == loadedId_))
            throw Error("The database " + quoted(path_) +
                        " was changed by another program after it was opened; open it again. No rows were deleted.");
    } catch (...) {
        finishStatement();
        throw;
    }
    dirty_.clear();
    inTransaction_ = true;
}

std::uint8_t* Pager::writablePage(std::uint32_t n) {
    if (!inTransaction_) throw Error("Internal error: page written outside a statement.");
    if (n == 0) throw Error("Internal error: the database header page is never written.");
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
    if (locked_ && fd_ >= 0) unlockAll(fd_);
    locked_ = false;
}

void Pager::commit() {
    if (!inTransaction_) throw Error("Internal error: commit without a statement.");
    if (broken_)
        throw Error("The database " + quoted(path_) + " must be opened again after a write that did not finish.");
    if (dirty_.empty()) {
        finishStatement();
        return;
    }
    const fs::path lockFile = accessLockFilePath(path_);
    if (auto holder = lockFileHolder(lockFile)) {
        finishStatement();
        throw Error("The database " + quoted(path_) + " is open in another program: its lock file " + quoted(lockFile) +
                    " is in use (" + *holder + "). No rows were deleted.");
    }

    if (!retryFor(std::chrono::seconds(5), [&] { return tryLockExclusive(fd_); })) {
        finishStatement();
        throw Error("The database " + quoted(path_) + " is in use by another program; no rows were deleted.");
    }
    // The originals come from the file itself: they are what the journal must be able to put back.
    std::vector<std::vector<std::uint8_t>> originals;
    std::vector<journal::Page> jpages;
    originals.reserve(dirty_.size());
    try {
        for (const auto& [n, bytes] : dirty_) {
            std::vector<std::uint8_t> onDisk(pageSize_);
            preadAll(fd_, onDisk.data(), pageSize_, std::uint64_t(n) * pageSize_);
            if (onDisk != encoded(n, fileBytes_.data() + std::size_t(n) * pageSize_))
                throw Error(
                    "The database " + quoted(path_) +
                    " was changed by another program after it was opened; open it again. No rows were deleted.");
            originals.push_back(std::move(onDisk));
            jpages.push_back({n, ByteView(originals.back().data(), pageSize_)});
        }
    } catch (const Error& e) {
        finishStatement();
        if (std::strncmp(e.what(), "The database", 12) == 0) throw;
        throw Error("Could not read the database " + quoted(path_) + " (" + e.what() + "). No rows were deleted.");
    }
    const std::vector<std::uint8_t> jbytes =
        journal::build(pageSize_, fileBytes_.size(),
                       ByteView(fileBytes_.data(), std::min<std::size_t>(pageSize_, fileBytes_.size())), jpages);

    const fs::path jpath = journalPath(path_);
    const fs::path tmp = journal::temporaryPath(jpath);
    const fs::path dir = folderOf(path_);

    // 1. The journal, whole and durable under its final name, before the file changes.
    bool renamed = false;
    try {
        struct stat st {};
        mode_t perms = (::fstat(fd_, &st) == 0) ? (st.st_mode & 0666) : 0644;
        int jfd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, perms | 0200);
        if (jfd < 0) ioFailure("could not create it");
        try {
            const std::size_t record = 4 + std::size_t(pageSize_);
            io("journal-write");
            pwriteAll(jfd, jbytes.data(), journal::kHeaderSize, 0);
            for (std::size_t off = journal::kHeaderSize; off < jbytes.size(); off += record) {
                io("journal-write");
                pwriteAll(jfd, jbytes.data() + off, record, off);
            }
            io("journal-sync");
            syncFd(jfd);
        } catch (...) {
            ::close(jfd);
            throw;
        }
        ::close(jfd);
        io("journal-rename");
        if (::rename(tmp.c_str(), jpath.c_str()) != 0) ioFailure("could not rename it");
        renamed = true;
        io("folder-sync");
        syncFolder(dir);
    } catch (const Error& e) {
        if (crashed_) throw;
        std::error_code ec;
        fs::remove(renamed ? jpath : tmp, ec);
        finishStatement();
        throw Error("Could not write the rollback journal " + quoted(jpath) + " (" + e.what() +
                    "). No rows were deleted.");
    } catch (...) {
        if (crashed_) throw;
        finishStatement();
        throw;
    }

    // 2. The changed pages, then a sync: only now may the file differ from its last whole state.
    auto putBack = [&] {
        for (const journal::Page& pg : jpages)
            pwriteAll(fd_, pg.original.data(), pageSize_, std::uint64_t(pg.number) * pageSize_);
        syncFd(fd_);
        if (::unlink(jpath.c_str()) != 0) ioFailure("could not remove the journal");
        syncFolder(dir);
    };
    try {
        for (const auto& [n, bytes] : dirty_) {
            io("database-write");
            std::vector<std::uint8_t> enc = encoded(n, bytes.data());
            pwriteAll(fd_, enc.data(), enc.size(), std::uint64_t(n) * pageSize_);
        }
        io("database-sync");
        syncFd(fd_);
        // 3. The statement is whole on disk: dropping the journal makes it the committed state.
        io("journal-delete");
        if (::unlink(jpath.c_str()) != 0) ioFailure("could not remove the rollback journal");
    } catch (const Error& e) {
        if (crashed_) throw;
        try {
            putBack();
        } catch (const Error&) {
            broken_ = true;
            finishStatement();
            throw Error("Could not write the database " + quoted(path_) + " (" + e.what() + "). Its rollback journal " +
                        quoted(jpath) + " puts it back the next time it is opened.");
        }
        finishStatement();
        throw Error("Could not write the database " + quoted(path_) + " (" + e.what() + "). The change was undone.");
    }
    try {
        io("folder-sync");
        syncFolder(dir);
    } catch (const Error&) {
        if (crashed_) throw;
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
