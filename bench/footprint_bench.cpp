// How the costs grow with the file: open + list tables, the orphan queries, a league delete and
// the check, each in a child process of its own so that its time and memory are its alone. Memory
// is what the process itself holds above what it held before the operation (anonymous memory,
// sampled every millisecond, and the peak resident size); pages of the file that the system's
// cache holds are not the program's, which is why RssAnon is shown beside the resident peak.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>

#include "bench_registry.h"
#include "copy_at_rest.h"
#include "data/ado.h"
#include "data/statements.h"
#include "engine/database.h"
#include "league_delete.h"

namespace vz::bench {
namespace {

namespace fs = std::filesystem;
using namespace vz::engine;

// One field of /proc/self/status in KiB ("VmRSS", "VmHWM", "RssAnon"); -1 when absent.
long statusKb(const char* field) {
    char buf[4096];
    const int fd = ::open("/proc/self/status", O_RDONLY);
    if (fd < 0) return -1;
    const ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n <= 0) return -1;
    buf[n] = 0;
    const std::size_t len = std::strlen(field);
    for (const char* line = buf; line && *line; line = std::strchr(line, '\n') ? std::strchr(line, '\n') + 1 : nullptr)
        if (std::strncmp(line, field, len) == 0 && line[len] == ':') return std::atol(line + len + 1);
    return -1;
}

struct Footprint {
    double seconds = 0;
    long peakRssKb = 0;   // resident peak above the process's own size before the operation
    long peakAnonKb = 0;  // the same for anonymous memory only
    long rows = 0;
    char error[240] = {};
};

// Runs op in a child process and returns what it cost there. op returns a row count and reports
// the seconds of its own work through the second argument (setup such as opening may be left out).
Footprint measureInChild(const std::function<long(double& seconds)>& op) {
    int fds[2];
    Footprint f;
    if (::pipe(fds) != 0) {
        std::snprintf(f.error, sizeof f.error, "pipe failed");
        return f;
    }
    std::fflush(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        Footprint r;
        const long baseRss = statusKb("VmRSS"), baseAnon = statusKb("RssAnon");
        const int clear = ::open("/proc/self/clear_refs", O_WRONLY);  // resets the resident peak
        if (clear >= 0) {
            [[maybe_unused]] const ssize_t w = ::write(clear, "5", 1);
            ::close(clear);
        }
        std::atomic<bool> done{false};
        std::atomic<long> maxAnon{baseAnon};
        std::thread sampler([&] {
            while (!done.load()) {
                const long a = statusKb("RssAnon");
                if (a > maxAnon.load()) maxAnon.store(a);
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        try {
            r.rows = op(r.seconds);
        } catch (const std::exception& e) {
            std::snprintf(r.error, sizeof r.error, "%s", e.what());
        }
        done = true;
        sampler.join();
        const long anon = statusKb("RssAnon");
        r.peakAnonKb = std::max(maxAnon.load(), anon) - baseAnon;
        r.peakRssKb = statusKb("VmHWM") - baseRss;
        [[maybe_unused]] const ssize_t w = ::write(fds[1], &r, sizeof r);
        ::_exit(0);
    }
    ::close(fds[1]);
    if (pid < 0 || ::read(fds[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f))
        std::snprintf(f.error, sizeof f.error, "the measuring process failed");
    ::close(fds[0]);
    if (pid > 0) ::waitpid(pid, nullptr, 0);
    return f;
}

double since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void footprint(const BenchContext& c) {
    std::printf("  %-34s %10s %10s %10s %9s   (file %.1f MB; memory above the program's own size)\n", "footprint",
                "time", "RssAnon", "peak RSS", "count", double(fs::file_size(c.database)) / 1e6);
    auto line = [](const char* what, const Footprint& f) {
        if (f.error[0])
            std::printf("  %-34s failed: %s\n", what, f.error);
        else
            std::printf("  %-34s %7.2f ms %7.1f MB %7.1f MB %9ld\n", what, f.seconds * 1e3,
                        static_cast<double>(f.peakAnonKb) / 1024.0, static_cast<double>(f.peakRssKb) / 1024.0, f.rows);
    };

    line("open + list tables", measureInChild([&](double& s) {
             const auto t0 = std::chrono::steady_clock::now();
             auto db = Database::open(c.database, OpenMode::ReadOnly);
             const long n = static_cast<long>(db->tableNames().size());
             s = since(t0);
             return n;
         }));

    line("orphan queries (SQL layer)", measureInChild([&](double& s) {
             data::Connection connection;
             connection.setConnectionString(data::buildConnectionString(c.database.string()));
             connection.setConnected(true);
             data::DataSet ds(connection);
             const auto t0 = std::chrono::steady_clock::now();
             long rows = 0;
             for (std::string_view q : {data::kOrphanContestQuery, data::kOrphanPlayerQuery}) {
                 ds.setActive(false);
                 ds.setCommandText(data::buildStatement(q));
                 ds.setActive(true);
                 rows += ds.recordCount();
             }
             s = since(t0);
             return rows;
         }));

    const fs::path copy = c.scratch / ("footprint" + c.database.extension().string());
    copyAtRest(c.database, copy);
    line("delete one league (durable commit)", measureInChild([&](double& s) {
             auto db = Database::open(copy, OpenMode::ReadWrite);
             const auto t0 = std::chrono::steady_clock::now();
             db->begin();
             const long n = deleteFirstLeague(*db);
             db->commit();
             s = since(t0);
             return n;
         }));
    fs::remove(copy);

    line("check", measureInChild([&](double& s) {
             const auto t0 = std::chrono::steady_clock::now();
             auto db = Database::open(c.database, OpenMode::ReadOnly);
             const CheckReport report = db->check();
             s = since(t0);
             return static_cast<long>(report.problemCount);
         }));
}
const BenchRegistration footprintEntry{{"05 footprint", footprint}};

}  // namespace
}  // namespace vz::bench
