#pragma once
// Another program holding something for a test: a child process that takes it and keeps it until the
// object goes, and a byte-range lock held that way (as Access and Samba take theirs).
#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <stdexcept>

#include "engine/os/file.h"

namespace vz::test {

#ifndef _WIN32
// Runs fn in a child process that signals once it holds what it takes, then waits to be killed.
struct Child {
    pid_t pid = -1;
    template <class F> explicit Child(F fn) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            int ok = fn() ? 1 : 0;
            char c = char(ok);
            if (::write(fds[1], &c, 1) != 1) _exit(2);
            ::pause();
            _exit(0);
        }
        ::close(fds[1]);
        char c = 0;
        if (::read(fds[0], &c, 1) != 1 || c != 1) throw std::runtime_error("child could not take its lock");
        ::close(fds[0]);
    }
    ~Child() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
};

// Another program holding a byte-range lock on a file (a classic process lock, as Access and Samba
// take them), until the object goes.
struct HeldLock {
    HeldLock(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length, bool exclusive)
        : child([&] {
              int fd = ::open(file.c_str(), O_RDWR);
              struct flock fl {};
              fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
              fl.l_whence = SEEK_SET;
              fl.l_start = off_t(offset);
              fl.l_len = off_t(length);
              return fd >= 0 && ::fcntl(fd, F_SETLK, &fl) == 0;
          }) {}
    Child child;
};
#else
// Windows has no fork: the holder is another opening in this process, which Windows' locks (they
// belong to the opening) treat exactly as another program's.
struct HeldLock {
    HeldLock(const std::filesystem::path& file, std::uint64_t offset, std::uint64_t length, bool exclusive)
        : opening(engine::os::File::open(file, engine::os::Access::ReadWrite)) {
        if (!opening.tryLock(offset, length,
                             exclusive ? engine::os::LockMode::Exclusive : engine::os::LockMode::Shared))
            throw std::runtime_error("the holder could not take its lock");
    }
    engine::os::File opening;
};
#endif

}  // namespace vz::test
