#pragma once
// A whole process run as a benchmark runs one: standard input, output and error on /dev/null, the
// program found on PATH unless given with a path; the kernel's account of its resources comes back.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace vz::bench {

struct Finished {
    int status = 0;  // as wait4 gives it
    rusage usage{};
    bool succeeded() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
};

namespace detail {

inline void writeAll(int fd, const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w <= 0) throw std::runtime_error("the spawner's pipe broke");
        p += w;
        n -= std::size_t(w);
    }
}

inline bool readAll(int fd, void* data, std::size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = ::read(fd, p, n);
        if (r <= 0) return false;
        p += r;
        n -= std::size_t(r);
    }
    return true;
}

// Starts args with its standard streams on /dev/null and waits for it.
inline Finished spawnAndWait(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    Finished f;
    if (rc != 0) {
        f.status = 127 << 8;
        return f;
    }
    if (::wait4(pid, &f.status, 0, &f.usage) != pid) f.status = 127 << 8;
    return f;
}

struct Spawner {
    int requests = -1, answers = -1;
};
inline Spawner& spawner() {
    static Spawner s;
    return s;
}

}  // namespace detail

// A process started from the benchmark itself counts the benchmark's resident size as its own
// peak (the kernel keeps the larger of the two across exec). Forked before the benchmark grows,
// this small process starts the measured ones instead, so their peak is theirs. Call it first.
inline void startSpawner() {
    int req[2], ans[2];
    if (::pipe(req) != 0 || ::pipe(ans) != 0) return;
    const pid_t pid = ::fork();
    if (pid < 0) return;
    if (pid == 0) {
        ::close(req[1]);
        ::close(ans[0]);
        std::uint32_t count = 0;
        while (detail::readAll(req[0], &count, sizeof count)) {
            std::vector<std::string> args(count);
            for (auto& a : args) {
                std::uint32_t len = 0;
                if (!detail::readAll(req[0], &len, sizeof len)) ::_exit(0);
                a.resize(len);
                if (!detail::readAll(req[0], a.data(), len)) ::_exit(0);
            }
            const Finished f = detail::spawnAndWait(args);
            detail::writeAll(ans[1], &f, sizeof f);
        }
        ::_exit(0);
    }
    ::close(req[0]);
    ::close(ans[1]);
    detail::spawner() = {req[1], ans[0]};
}

inline Finished runQuietly(std::vector<std::string> args) {
    const detail::Spawner& s = detail::spawner();
    Finished f;
    if (s.requests < 0) {
        f = detail::spawnAndWait(args);
    } else {
        const auto count = static_cast<std::uint32_t>(args.size());
        detail::writeAll(s.requests, &count, sizeof count);
        for (const auto& a : args) {
            const auto len = static_cast<std::uint32_t>(a.size());
            detail::writeAll(s.requests, &len, sizeof len);
            detail::writeAll(s.requests, a.data(), len);
        }
        if (!detail::readAll(s.answers, &f, sizeof f)) throw std::runtime_error("the spawner is gone");
    }
    if (WIFEXITED(f.status) && WEXITSTATUS(f.status) == 127 && f.usage.ru_utime.tv_sec == 0 &&
        f.usage.ru_utime.tv_usec == 0)
        throw std::runtime_error("cannot start " + args[0]);
    return f;
}

}  // namespace vz::bench
