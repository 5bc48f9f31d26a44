/*
 * Takes and probes advisory byte-range locks on files. The lock functions funnel into one
 * non-blocking helper and differ only in lock type and range, so the ranges decide who excludes
 * whom. The holder query takes no lock: it asks the kernel which lock would stand in the way.
 */
#include "engine/os/file_lock.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>

namespace vz::engine {

namespace {

// The two bytes are adjacent but distinct, so a reader at 2^62 and a writer at 2^62 + 1 coexist.
constexpr off_t kReaderByte = off_t(1) << 62;
constexpr off_t kWriterByte = kReaderByte + 1;

bool ofdLock(int fd, short type, off_t start, off_t len) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = len;
    fl.l_pid = 0;
    while (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        // Only an interrupted call is retried; a conflict and any other error both return false.
        if (errno != EINTR) return false;
    }
    return true;
}

}  // namespace

bool tryLockWriter(int fd) { return ofdLock(fd, F_WRLCK, kWriterByte, 1); }
// Length 0 runs to the end of any file, so this range also covers the reader and writer bytes.
bool tryLockExclusive(int fd) { return ofdLock(fd, F_WRLCK, 0, 0); }
bool tryLockShared(int fd) { return ofdLock(fd, F_RDLCK, kReaderByte, 1); }
void unlockAll(int fd) { ofdLock(fd, F_UNLCK, 0, 0); }

std::filesystem::path accessLockFilePath(const std::filesystem::path& db) {
    std::string ext = db.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::filesystem::path p = db;
    // ".ACCDB" is lowercased and gives ".laccdb"; ".mdb" gives ".ldb".
    p.replace_extension(ext.rfind(".acc", 0) == 0 ? ".laccdb" : ".ldb");
    return p;
}

std::optional<std::string> lockFileHolder(const std::filesystem::path& lockFile) {
    int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::nullopt;  // absent (or unreadable: then nobody we could see holds it)
    // A write lock over [0, infinity) conflicts with every lock anyone else holds on any byte.
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0;
    fl.l_len = 0;
    std::optional<std::string> holder;
    if (::fcntl(fd, F_OFD_GETLK, &fl) == 0 && fl.l_type != F_UNLCK) {
        holder = fl.l_pid > 0 ? "process " + std::to_string(fl.l_pid) : std::string("another program");
    } else {
        // The first query may have overwritten fl with F_UNLCK, so the request is rebuilt.
        fl = {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (::fcntl(fd, F_GETLK, &fl) == 0 && fl.l_type != F_UNLCK)
            holder = fl.l_pid > 0 ? "process " + std::to_string(fl.l_pid) : std::string("another program");
    }
    ::close(fd);
    return holder;
}

}  // namespace vz::engine
