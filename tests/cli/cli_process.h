#pragma once
// Runs the built vezediri-cli as a process, as a script or a person at a terminal would, and hands
// back its exit status and what it wrote. Fixture copies live in fresh temporary folders.
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include "common/fixture_copy.h"
#include "engine/base/path_text.h"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace vz::clitest {

namespace fs = std::filesystem;

inline fs::path fixtures() { return fs::path(VEZEDIRI_FIXTURES); }

struct Outcome {
    int exitCode = -1;  // -1: did not exit normally
    int signal = 0;     // the signal that ended it, if one did
    std::string out, err;
};

#ifndef _WIN32
inline std::vector<char*> argvOf(std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(VEZEDIRI_CLI));
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

inline void waitFor(pid_t pid, Outcome& o) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Told whenever standard output has grown, with the process and all its output so far.
using OutputWatcher = std::function<void(pid_t, const std::string&)>;

// Without a terminal: standard input is `input` through a pipe; both outputs are collected.
// With `closeOutput`, standard output is a pipe whose reader has already gone.
inline Outcome runCli(std::vector<std::string> args, const std::string& input = {}, const OutputWatcher& watch = {},
                      bool closeOutput = false) {
    // A program that exits before reading its input must not take the test down with SIGPIPE.
    static const bool sigpipeIgnored = (::signal(SIGPIPE, SIG_IGN), true);
    (void)sigpipeIgnored;
    int in[2], out[2], err[2];
    if (::pipe(in) || ::pipe(out) || ::pipe(err)) throw std::runtime_error("pipe failed");
    auto argv = argvOf(args);
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
        ::execv(VEZEDIRI_CLI, argv.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (closeOutput) {
        ::close(out[0]);
        out[0] = -1;
    }
    // The answer fits in the pipe; a program that never reads it must not block us.
    if (!input.empty() && ::write(in[1], input.data(), input.size()) < 0) {}
    ::close(in[1]);
    Outcome o;
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&o.out, &o.err};
    int open = closeOutput ? 1 : 2;
    char buf[1 << 16];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                sinks[i]->append(buf, static_cast<std::size_t>(n));
                if (i == 0 && watch) watch(pid, o.out);
            } else {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    waitFor(pid, o);
    return o;
}

// At a terminal: standard input, output and error are one pseudo-terminal. Once the question has
// appeared (its "[y/N] " ending), `answer` is typed; everything shown comes back in `out`.
inline Outcome runCliAtTerminal(std::vector<std::string> args, const std::string& answer) {
    auto argv = argvOf(args);
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
        ::execv(VEZEDIRI_CLI, argv.data());
        ::_exit(127);
    }
    Outcome o;
    bool answered = false;
    char buf[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        pollfd fd{master, POLLIN, 0};
        const int ready = ::poll(&fd, 1, 200);
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        if (ready <= 0) continue;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) break;  // the program has closed the terminal (EIO on Linux)
        o.out.append(buf, static_cast<std::size_t>(n));
        if (!answered && o.out.find("[y/N] ") != std::string::npos) {
            const std::string line = answer + "\n";
            if (::write(master, line.data(), line.size()) < 0) break;
            answered = true;
        }
    }
    ::close(master);
    waitFor(pid, o);
    return o;
}
#else
// Told whenever standard output has grown (POSIX only: on Windows the outputs are files, read once
// the program has ended).
using OutputWatcher = std::function<void(pid_t, const std::string&)>;

// The command line as the C runtime's parser splits it again: every argument quoted, backslashes
// before a quote doubled.
inline std::wstring commandLineOf(const std::vector<std::wstring>& args) {
    std::wstring line;
    for (const std::wstring& a : args) {
        if (!line.empty()) line += L' ';
        line += L'"';
        std::size_t backslashes = 0;
        for (wchar_t c : a) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, L'\\');
        line += L'"';
    }
    return line;
}

// Standard input is `input`; both outputs are collected. They go through files, not pipes: a pipe
// inherited by a process that outlives the program (Wine's server) would never end.
inline Outcome runCli(std::vector<std::string> args, const std::string& input = {}, const OutputWatcher& watch = {},
                      bool closeOutput = false) {
    if (watch || closeOutput) throw std::logic_error("watching the output or closing it is tested on POSIX only");
    fixture::TempDir io;
    const fs::path in = io.dir / "in", out = io.dir / "out", err = io.dir / "err";
    std::ofstream(in, std::ios::binary) << input;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto openFile = [&](const fs::path& p, bool write) {
        HANDLE h = CreateFileW(p.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + p.string());
        return h;
    };
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = openFile(in, false);
    si.hStdOutput = openFile(out, true);
    si.hStdError = openFile(err, true);
    std::vector<std::wstring> wide{engine::pathFromUtf8(VEZEDIRI_CLI).wstring()};
    for (const std::string& a : args) wide.push_back(engine::pathFromUtf8(a).wstring());
    std::wstring line = commandLineOf(wide);
    PROCESS_INFORMATION pi{};
    // Wine now and then fails to start a program while several start at once: a few more tries.
    BOOL started = FALSE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        if (attempt > 0) Sleep(200);
        started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
        if (!started) error = GetLastError();
    }
    for (HANDLE h : {si.hStdInput, si.hStdOutput, si.hStdError}) CloseHandle(h);
    if (!started) throw std::runtime_error("cannot start " VEZEDIRI_CLI ": system error " + std::to_string(error));
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    Outcome o;
    o.exitCode = static_cast<int>(code);
    o.out = fixture::readBytes(out);
    o.err = fixture::readBytes(err);
    return o;
}
#endif

using fixture::readBytes;

// A copy of a fixture in a folder whose name holds a blank.
struct FixtureCopy : fixture::Copy {
    explicit FixtureCopy(const fs::path& source) : fixture::Copy(source, "ZKT copy") {}
    std::string path() const { return engine::utf8Of(file); }
};

}  // namespace vz::clitest
