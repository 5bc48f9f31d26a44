#pragma once
// A whole process run as a benchmark runs one: standard input, output and error on /dev/null, the
// program found on PATH unless given with a path; the kernel's account of its resources comes back.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

inline Finished runQuietly(std::vector<std::string> args) {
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
    if (rc != 0) throw std::runtime_error("cannot start " + args[0]);
    Finished f;
    if (::wait4(pid, &f.status, 0, &f.usage) != pid) throw std::runtime_error("lost " + args[0]);
    return f;
}

}  // namespace vz::bench
