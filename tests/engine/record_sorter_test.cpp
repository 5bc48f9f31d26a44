// The record sorter against std::stable_sort and memcmp: records of many widths, compared in part or
// whole, many of them repeating, sorted in memory and through runs in a temporary file at budgets
// from one record a run up, on both sides of a run's size; and the temporary file itself, gone
// with the sorter, and its failures, which come out as errors.
#include "engine/index/record_sorter.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifdef __linux__
#include <sys/resource.h>

#include <csignal>
#endif

#include "common/fixture_copy.h"
#include "engine/base/error.h"
#include "engine/os/file.h"

namespace vz::engine {
namespace {

namespace fs = std::filesystem;
using Record = std::vector<std::uint8_t>;
using Records = std::vector<Record>;

// Random records, most of them sharing something with an earlier one: the whole record, its
// compared bytes only, or some first part of them (so that records differ at every byte, within a
// word and across words).
Records randomRecords(std::size_t count, std::size_t width, std::size_t compared, std::mt19937& random) {
    Records out;
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 0; i < count; ++i) {
        Record r(width);
        for (std::uint8_t& b : r) b = static_cast<std::uint8_t>(byte(random));
        if (!out.empty()) {
            const Record& earlier = out[random() % out.size()];
            switch (random() % 4) {
            case 0:
                r = earlier;
                break;
            case 1:
                std::copy_n(earlier.begin(), compared, r.begin());
                break;
            case 2:
                std::copy_n(earlier.begin(), compared == 0 ? 0 : random() % compared, r.begin());
                break;
            default:
                break;
            }
        }
        out.push_back(std::move(r));
    }
    return out;
}

Records drain(RecordSorter& sorter) {
    Records out;
    while (const std::uint8_t* r = sorter.next()) out.emplace_back(r, r + sorter.width());
    EXPECT_EQ(sorter.next(), nullptr);  // and stays at the end
    return out;
}

Records sortAll(const Records& input, std::size_t compared, std::size_t budget, std::size_t* runs = nullptr) {
    RecordSorter sorter(input.empty() ? 1 : input.front().size(), compared, budget);
    for (const Record& r : input) sorter.add(r.data());
    sorter.finish();
    if (runs) *runs = sorter.runsWritten();
    EXPECT_EQ(sorter.size(), input.size());
    return drain(sorter);
}

// What came out is what went in, ordered as std::stable_sort orders it by memcmp of the compared
// bytes; records equal there may come in any order among themselves.
void expectSortedLike(const Records& input, Records got, std::size_t compared) {
    Records wanted = input;
    std::stable_sort(wanted.begin(), wanted.end(),
                     [&](const Record& a, const Record& b) { return std::memcmp(a.data(), b.data(), compared) < 0; });
    ASSERT_EQ(got.size(), wanted.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(std::memcmp(got[i].data(), wanted[i].data(), compared), 0) << "record " << i << " out of order";
    std::sort(got.begin(), got.end());
    std::sort(wanted.begin(), wanted.end());
    EXPECT_TRUE(got == wanted) << "not the records added";
}

TEST(RecordSorter, SortsLikeStableSortAtEveryWidthAndBudget) {
    struct Case {
        std::size_t width, compared, count, budget;
    };
    const Case cases[] = {
        {1, 1, 3000, RecordSorter::kDefaultBudget},  // a handful of values, repeating
        {1, 0, 500, 64},                             // nothing compared: any order is right
        {7, 7, 2000, 256},
        {8, 8, 2000, 4096},
        {9, 8, 2000, 1000},                           // the byte after the compared ones: a word of its own
        {10, 9, 5000, RecordSorter::kDefaultBudget},  // the repair's record for a Long key
        {10, 9, 5000, 2048},
        {14, 13, 3000, 160},
        {17, 3, 2000, 700},   // compared bytes end inside the first word
        {24, 23, 1500, 1},    // every record a run of its own
        {95, 94, 600, 5000},  // a key of ten columns of nine bytes
        {96, 96, 600, 5000},
        {97, 50, 400, 3000},  // wider: a size of words beyond the record
        {200, 199, 300, 4000},
        {256, 256, 200, 9000},
        {263, 262, 300, 20000},  // text keys: as long as the rows' longest, length and pointer after
        {700, 699, 200, 30000},
        {2000, 1999, 60, 50000},
        {4096, 4096, 40, 40000},
    };
    std::mt19937 random(20240517);
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", compared " + std::to_string(c.compared) + ", budget " +
                     std::to_string(c.budget));
        const Records input = randomRecords(c.count, c.width, c.compared, random);
        std::size_t runs = 0;
        expectSortedLike(input, sortAll(input, c.compared, c.budget, &runs), c.compared);
        if (c.budget == RecordSorter::kDefaultBudget) {
            EXPECT_EQ(runs, 0u);
        } else {
            EXPECT_GT(runs, 1u);
        }
    }
}

// Widths it cannot sort are refused when the sorter is made, not found out as records come.
TEST(RecordSorter, RefusesWidthsItCannotSort) {
    struct Case {
        std::size_t width, compared;
    };
    for (const Case c : {Case{0, 0}, Case{RecordSorter::kMaxWidth + 1, 1}, Case{8, 9}}) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", compared " + std::to_string(c.compared));
        EXPECT_THROW(RecordSorter(c.width, c.compared), StateError);
    }
    EXPECT_NO_THROW(RecordSorter(RecordSorter::kMaxWidth, RecordSorter::kMaxWidth));
}

// Nothing added: nothing handed out, in memory or not, and no file made.
TEST(RecordSorter, SortsNothing) {
    for (std::size_t budget : {RecordSorter::kDefaultBudget, std::size_t(1)}) {
        std::size_t runs = 1;
        EXPECT_TRUE(sortAll({}, 1, budget, &runs).empty());
        EXPECT_EQ(runs, 0u);
    }
}

// A run is written only when a record comes that it has no room for: as many records as a run
// holds stay in memory, one more makes two runs.
TEST(RecordSorter, WritesRunsOnlyPastARunsSize) {
    std::mt19937 random(7);
    for (std::size_t width : {10, 96}) {
        const std::size_t budget = 1000;
        const std::size_t capacity = RecordSorter(width, width - 1, budget).runCapacity();
        ASSERT_GT(capacity, 1u);
        struct Expect {
            std::size_t count, runs;
        };
        for (const Expect& e : {Expect{capacity - 1, 0}, Expect{capacity, 0}, Expect{capacity + 1, 2},
                                Expect{2 * capacity, 2}, Expect{2 * capacity + 1, 3}, Expect{3 * capacity, 3}}) {
            SCOPED_TRACE("width " + std::to_string(width) + ", " + std::to_string(e.count) + " records");
            const Records input = randomRecords(e.count, width, width - 1, random);
            std::size_t runs = 0;
            expectSortedLike(input, sortAll(input, width - 1, budget, &runs), width - 1);
            EXPECT_EQ(runs, e.runs);
        }
    }
}

// Points the system's temporary folder (TMPDIR on POSIX; TMP and TEMP on Windows) elsewhere for as
// long as it lives.
class TemporaryFolderAt {
public:
    explicit TemporaryFolderAt(const fs::path& folder) {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            saved_.push_back(old ? std::optional<std::string>(old) : std::nullopt);
            set(name, folder.string().c_str());
        }
    }
    ~TemporaryFolderAt() {
        for (std::size_t i = 0; i < std::size(kNames); ++i) set(kNames[i], saved_[i] ? saved_[i]->c_str() : nullptr);
    }
    TemporaryFolderAt(const TemporaryFolderAt&) = delete;
    TemporaryFolderAt& operator=(const TemporaryFolderAt&) = delete;

private:
#ifdef _WIN32
    static constexpr const char* kNames[] = {"TMP", "TEMP"};
    static void set(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }
#else
    static constexpr const char* kNames[] = {"TMPDIR"};
    static void set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
#endif
    std::vector<std::optional<std::string>> saved_;
};

std::vector<std::uint8_t> counted(std::size_t i) {
    return {static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i), 0, 0, 0, 0, 0, 0, 0, 0};
}

// The runs' file lies in the temporary folder, without a name where the system allows it, and is
// gone with the sorter, also one left half read.
TEST(RecordSorter, TemporaryFileGoesWithTheSorter) {
    fixture::TempDir t;
    const TemporaryFolderAt at(t.dir);
    {
        RecordSorter sorter(10, 2, 64);
        for (std::size_t i = 1000; i-- > 0;) sorter.add(counted(i).data());
        sorter.finish();
        EXPECT_GT(sorter.runsWritten(), 10u);
#ifdef _WIN32
        EXPECT_FALSE(fs::is_empty(t.dir));  // named until closed
#else
        EXPECT_TRUE(fs::is_empty(t.dir));
#endif
        for (std::size_t i = 0; i < 500; ++i) {
            const std::uint8_t* r = sorter.next();
            ASSERT_NE(r, nullptr);
            ASSERT_EQ(std::vector<std::uint8_t>(r, r + 10), counted(i));
        }
    }
    EXPECT_TRUE(fs::is_empty(t.dir));
}

// A temporary folder that is not there: a sort that fits in memory never notices; one that does
// not fails with an error that says what it needed.
TEST(RecordSorter, AMissingTemporaryFolderFailsOnlyASortBeyondMemory) {
    fixture::TempDir t;
    const TemporaryFolderAt at(t.dir / "absent");
    {
        RecordSorter sorter(10, 2, RecordSorter::kDefaultBudget);
        for (std::size_t i = 0; i < 1000; ++i) sorter.add(counted(999 - i).data());
        sorter.finish();
        const std::uint8_t* r = sorter.next();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::vector<std::uint8_t>(r, r + 10), counted(0));
    }
    RecordSorter sorter(10, 2, 64);
    for (std::size_t i = 0; i < sorter.runCapacity(); ++i) sorter.add(counted(i).data());
    try {
        sorter.add(counted(0).data());
        ADD_FAILURE() << "no temporary file was needed";
    } catch (const os::IoError& e) {
        const std::string message = e.what();
        EXPECT_NE(message.find("Sorting needs a temporary file"), std::string::npos) << message;
        EXPECT_NE(message.find("absent"), std::string::npos) << message;
    }
}

#ifdef __linux__
// A temporary file that cannot grow (here a limit on the size of the files the process writes, as
// a full disk would stop it) fails the sort with an error, never worse.
TEST(RecordSorter, ATemporaryFileThatCannotGrowIsAnError) {
    fixture::TempDir t;
    const TemporaryFolderAt at(t.dir);
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const rlim_t limit = 64 * 1024;
    if (old.rlim_cur != RLIM_INFINITY && old.rlim_cur <= limit) GTEST_SKIP() << "files are already limited";
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of killing the process
    struct rlimit small = old;
    small.rlim_cur = limit;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    std::size_t added = 0;
    try {
        RecordSorter sorter(10, 9, 16 * 1024);
        for (; added < 100000; ++added) sorter.add(counted(added).data());
        sorter.finish();
    } catch (const os::IoError& e) {
        message = e.what();
    }
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_NE(message.find("Sorting needs a temporary file"), std::string::npos) << message;
    EXPECT_LT(added, 100000u);
}
#endif

}  // namespace
}  // namespace vz::engine
