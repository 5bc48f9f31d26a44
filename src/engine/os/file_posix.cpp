// The file layer on POSIX systems. Locks are open-file-description locks (F_OFD_SETLK): unlike
// classic fcntl locks they belong to the opening, not the process, so two openings in one process
// exclude each other, and closing one opening never drops the locks of another.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/os/file.h"

namespace vz::engine::os {

namespace {

IoError::Kind kindOf(int e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
        return IoError::Kind::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return IoError::Kind::AccessDenied;
    case ENOSPC:
    case EDQUOT:
        return IoError::Kind::NoSpace;
    default:
        return IoError::Kind::Other;
    }
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int e = errno) {
    throw IoError(kindOf(e), std::string(what) + " '" + utf8Of(path) + "': " + std::strerror(e));
}

int fdOf(std::intptr_t h) { return static_cast<int>(h); }

std::int64_t nanoseconds(const struct timespec& t) { return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

FileIdentity identityFrom(const struct stat& st) {
    return FileIdentity{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uint64_t(st.st_size),
                        nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

bool ofdLock(int fd, short type, std::uint64_t offset, std::uint64_t length) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(offset);
    fl.l_len = static_cast<off_t>(length);
    fl.l_pid = 0;
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

// File systems stamp times from a clock that advances in steps of a few milliseconds (older
// kernels) up to two seconds (FAT, some network shares); within two seconds of a change, a second
// change may leave every time as it was.
bool timesMayHideLaterChanges(const FileIdentity& id) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t latest = id.modified > id.changed ? id.modified : id.changed;
    return nanoseconds(now) - latest < std::int64_t(2) * 1000000000;
}

void File::close() noexcept {
    if (handle_ != kNoHandle) ::close(fdOf(handle_));
    handle_ = kNoHandle;
}

File File::open(const std::filesystem::path& path, Access access) {
    const int flags = (access == Access::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY;
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) fail("could not open", path);
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        fail("could not read the state of", path, e);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw IoError(IoError::Kind::NotAFile, "'" + utf8Of(path) + "' is not a file");
    }
    return File(fd, access, path);
}

File File::create(const std::filesystem::path& path, const File& like) {
    struct stat st {};
    mode_t perms = 0644;
    if (like.isOpen() && ::fstat(fdOf(like.handle_), &st) == 0) perms = st.st_mode & 0666;
    // Whoever may read the database may read what the journal keeps of it; the owner must be able
    // to write it.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, perms | 0200);
    if (fd < 0) fail("could not create", path);
    return File(fd, Access::ReadWrite, path);
}

// In TMPDIR where it is set, else in /tmp. O_TMPFILE makes a file that never has a name; file
// systems without it (and kernels before it) refuse, and then the file is made under a unique name
// and unlinked at once.
File File::createTemporary() {
    const char* tmpdir = std::getenv("TMPDIR");
    const std::filesystem::path dir = tmpdir && *tmpdir ? tmpdir : "/tmp";
#ifdef O_TMPFILE
    int fd;
    do {
        fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) return File(fd, Access::ReadWrite, dir);
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) fail("could not create a temporary file in", dir);
#endif
    std::string name = (dir / "vezediri-XXXXXX").native();
    const int named = ::mkstemp(name.data());
    if (named < 0) fail("could not create a temporary file in", dir);
    ::fcntl(named, F_SETFD, FD_CLOEXEC);
    if (::unlink(name.c_str()) != 0) {
        const int e = errno;
        ::close(named);
        fail("could not remove the temporary file", name, e);
    }
    return File(named, Access::ReadWrite, dir);
}

std::size_t File::readAt(std::uint64_t offset, std::span<std::uint8_t> into) const {
    std::size_t done = 0;
    while (done < into.size()) {
        const ssize_t n = ::pread(fdOf(handle_), into.data() + done, into.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("could not read", path_);
        if (n == 0) break;
        done += std::size_t(n);
    }
    return done;
}

void File::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(fdOf(handle_), bytes.data() + done, bytes.size() - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) fail("could not write", path_);
        if (n == 0) fail("could not write", path_, EIO);
        done += std::size_t(n);
    }
}

std::uint64_t File::size() const {
    struct stat st {};
    if (::fstat(fdOf(handle_), &st) != 0) fail("could not read the size of", path_);
    return std::uint64_t(st.st_size);
}

void File::truncate(std::uint64_t size) {
    int rc;
    do {
        rc = ::ftruncate(fdOf(handle_), static_cast<off_t>(size));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) fail("could not shorten", path_);
}

// fdatasync: the data and the size that reaches it; times need not be durable.
void File::sync() {
    int rc;
    do {
        rc = ::fdatasync(fdOf(handle_));
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) fail("could not sync", path_);
}

FileIdentity File::identity() const {
    struct stat st {};
    if (::fstat(fdOf(handle_), &st) != 0) fail("could not read the state of", path_);
    return identityFrom(st);
}

bool File::tryLock(std::uint64_t offset, std::uint64_t length, LockMode mode) {
    return ofdLock(fdOf(handle_), mode == LockMode::Shared ? F_RDLCK : F_WRLCK, offset, length);
}

void File::unlock(std::uint64_t offset, std::uint64_t length) { ofdLock(fdOf(handle_), F_UNLCK, offset, length); }

std::optional<FileIdentity> identityOf(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return identityFrom(st);
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    fail("could not read the state of", path);
}

bool removeFile(const std::filesystem::path& path) {
    if (::unlink(path.c_str()) == 0) return true;
    if (errno == ENOENT) return false;
    fail("could not remove", path);
}

void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail("could not open the folder", folder);
    int rc;
    do {
        rc = ::fsync(fd);
    } while (rc != 0 && errno == EINTR);
    const int e = errno;
    ::close(fd);
    if (rc != 0) fail("could not sync the folder", folder, e);
}

Writability writability(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && (st.st_mode & 0222) == 0) return Writability::FileReadOnly;
    if (::access(file.c_str(), W_OK) != 0 && errno != ENOENT) return Writability::FileReadOnly;
    const std::filesystem::path dir = folderOf(file);
    struct statvfs vfs {};
    struct stat dst {};
    if ((::statvfs(dir.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) || ::access(dir.c_str(), W_OK) != 0 ||
        (::stat(dir.c_str(), &dst) == 0 && (dst.st_mode & 0222) == 0))
        return Writability::FolderReadOnly;
    return Writability::Writable;
}

std::optional<std::string> lockHolder(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;  // absent (or unreadable: then nobody we could see holds it)
    auto holderOf = [](const struct flock& fl) {
        return fl.l_pid > 0 ? "process " + std::to_string(fl.l_pid) : std::string("another program");
    };
    // A write lock over [0, infinity) conflicts with every lock anyone else holds on any byte.
    // Open-file-description locks are asked first, then classic process locks.
    std::optional<std::string> holder;
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) {
        holder = holderOf(fl);
    } else {
        fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) holder = holderOf(fl);
    }
    ::close(fd);
    return holder;
}

}  // namespace vz::engine::os
