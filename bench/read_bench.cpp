// Reading: a plain read of the file, opening, a full scan decoding every value, a scan of the
// integer columns only, point lookups by primary key, and mdb-export on the same tables.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <random>

#include "bench_registry.h"
#include "engine/database.h"

namespace vz::bench {

namespace {

using namespace vz::engine;

void line(const char* what, double seconds, const std::string& extra = "") {
    std::printf("  %-34s %10.2f ms  %s\n", what, seconds * 1e3, extra.c_str());
}

std::string rate(double count, double seconds, const char* unit) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f M%s/s", count / seconds / 1e6, unit);
    return buf;
}

bool isInteger(ColumnType t) {
    return t == ColumnType::Byte || t == ColumnType::Integer || t == ColumnType::Long || t == ColumnType::BigInt;
}

// The sequential read takes one megabyte at a time into a buffer allocated outside the timed
// lambda, so the time covers opening, reading and closing but not the allocation.
void rawRead(const BenchContext& c) {
    std::vector<char> buf(1 << 20);
    std::size_t total = 0;
    double s = bestOf(5, [&] {
        int fd = ::open(c.database.c_str(), O_RDONLY);
        if (fd < 0) throw std::runtime_error("cannot open");
        // Reset inside the lambda, so that total holds the bytes of one pass however many times
        // the lambda runs; the rate below divides it by the time of a single pass.
        total = 0;
        ssize_t n;
        while ((n = ::read(fd, buf.data(), buf.size())) > 0) total += std::size_t(n);
        ::close(fd);
    });
    line("plain read of the file", s, rate(double(total), s, "B"));
    // fullScan looks this figure up under the same string, so the two keys must stay equal and
    // this benchmark has to run first for the ratio to appear.
    c.record("raw read s", s);
}
const BenchRegistration rawReadEntry{{"10 raw read", rawRead}};

void openOnly(const BenchContext& c) {
    // The handle lives only inside the lambda, so each repetition opens the file anew and
    // destroying the database counts in the time too.
    double s = bestOf(5, [&] { auto db = Database::open(c.database, OpenMode::ReadOnly); });
    line("open (reads the file, catalog)", s);
}
const BenchRegistration openOnlyEntry{{"15 open", openOnly}};

// Opens the database and hands every column of every row of every user table to visit(cursor,
// column); returns the number of rows.
template <class Visit> std::size_t openAndScan(const BenchContext& c, Visit visit) {
    std::size_t rows = 0;
    // Opened here rather than by the caller, so every timing built on this function includes the
    // opening; intScan opens outside its timed part instead.
    auto db = Database::open(c.database, OpenMode::ReadOnly);
    for (const auto& name : db->tableNames()) {
        Table* t = db->table(name);
        const std::size_t n = t->columns().size();
        for (auto cur = t->scan(); cur->next();) {
            ++rows;
            for (std::size_t i = 0; i < n; ++i) visit(*cur, i);
        }
    }
    return rows;
}

// Every value of every row, as views: numbers inline, text from the page or the cursor's buffers.
void fullScan(const BenchContext& c) {
    std::size_t rows = 0, values = 0, bytes = 0;
    double s = bestOf(5, [&] {
        // The visitor adds to these two by reference, so they restart with each repetition; rows
        // is assigned from the return value and needs no reset.
        values = bytes = 0;
        rows = openAndScan(c, [&](const RowCursor& cur, std::size_t i) {
            const ValueView v = cur.view(i);
            values += v.isNull() ? 0 : 1;
            bytes += v.s.size();
        });
    });
    line("open + full scan, every value", s, std::to_string(rows) + " rows, " + rate(double(rows), s, "rows"));
    c.record("full scan s", s);
    double raw = c.figure("raw read s");
    // A ratio is formed only from a positive figure, which also rules out dividing by zero. A scan
    // of 0.03 s against a raw read of 0.01 s prints 3.00x, just within the goal.
    if (raw > 0) {
        std::printf("  %-34s %10.2fx  (goal: at most 3x)\n", "full scan / raw read", s / raw);
        c.summarize("full scan, every value / raw read", s / raw, "x", "<= 3");
    }
    c.summarize("full scan, every value", double(rows) / s / 1e6, "M rows/s", "");
}
const BenchRegistration fullScanEntry{{"20 full scan", fullScan}};

// The same scan with every value copied into an owned Value, for comparison.
void ownedScan(const BenchContext& c) {
    std::size_t rows = 0, values = 0;
    double s = bestOf(3, [&] {
        values = 0;
        rows = openAndScan(c, [&](const RowCursor& cur, std::size_t i) { values += cur.value(i).isNull() ? 0 : 1; });
    });
    line("open + full scan, owned Values", s, rate(double(rows), s, "rows"));
}
const BenchRegistration ownedScanEntry{{"25 owned scan", ownedScan}};

void intScan(const BenchContext& c) {
    auto db = Database::open(c.database, OpenMode::ReadOnly);
    std::size_t rows = 0;
    std::int64_t sum = 0;
    double s = bestOf(7, [&] {
        // Only rows starts again with each repetition, since the rate needs the count of one pass;
        // sum runs on through all of them and is no total of a single scan.
        rows = 0;
        for (const auto& name : db->tableNames()) {
            Table* t = db->table(name);
            // The integer columns are picked once per table, so the row loop makes no type test
            // per value. A table without any still has its rows walked and counted.
            std::vector<std::size_t> cols;
            for (std::size_t i = 0; i < t->columns().size(); ++i)
                if (isInteger(t->columns()[i].type)) cols.push_back(i);
            for (auto cur = t->scan(); cur->next();) {
                ++rows;
                for (std::size_t i : cols) sum += cur->intValue(i);
            }
        }
    });
    line("integer columns scan (open db)", s,
         std::to_string(rows) + " rows, " + rate(double(rows), s, "rows") + "  (goal: >= 49.5 M rows/s)");
    c.record("integer scan rows/s", double(rows) / s);
    c.summarize("integer columns scan", double(rows) / s / 1e6, "M rows/s", ">= 49.5");
    // Letting the sum decide some output keeps the compiler from dropping the additions, and with
    // them the reads being timed.
    if (sum == 42) std::printf(" ");
}
const BenchRegistration intScanEntry{{"30 integer scan", intScan}};

void pointLookup(const BenchContext& c) {
    auto db = Database::open(c.database, OpenMode::ReadOnly);
    for (const auto& name : db->tableNames()) {
        Table* t = db->table(name);
        const Index* pk = nullptr;
        // Only a primary key of a single column qualifies, because findRows is given one column
        // and one value; a table without such a key is left out.
        for (const Index& i : t->indexes())
            if (i.primary && i.columns.size() == 1) pk = &i;
        if (!pk) continue;
        std::size_t col = pk->columns[0].column;
        std::vector<std::int64_t> keys;
        for (auto cur = t->scan(); cur->next();) keys.push_back(cur->intValue(col));
        if (keys.empty()) continue;
        // The fixed seed makes the generator give the same sequence in every run, so an unchanged
        // table is probed with the same keys.
        std::mt19937 rng(1);
        std::vector<std::int64_t> probe(2000);
        // Probes are drawn from keys that the scan met, repeats allowed, so a table with fewer
        // than 2000 rows still gets 2000 lookups.
        for (auto& k : probe) k = keys[rng() % keys.size()];
        std::size_t found = 0;
        double s = bestOf(3, [&] {
            found = 0;
            for (std::int64_t k : probe) found += t->findRows(col, k).size();
        });
        char extra[160];
        // The loop's time is divided by the number of probes: 0.004 s for 2000 lookups is 2.00 us
        // each. The millisecond column would round that to 0.00, so the microseconds go into the
        // extra text.
        std::snprintf(extra, sizeof extra, "%.2f us per lookup, %s, %zu rows in table", s / double(probe.size()) * 1e6,
                      t->hasIndexOn(col) ? "by index" : "by scan", keys.size());
        line(("lookup " + name).c_str(), s / double(probe.size()), extra);
    }
}
const BenchRegistration pointLookupEntry{{"40 primary key lookup", pointLookup}};

void mdbExport(const BenchContext& c) {
    if (std::system("command -v mdb-export > /dev/null 2>&1") != 0) {
        std::printf("  mdb-export not installed: skipped\n");
        return;
    }
    auto db = Database::open(c.database, OpenMode::ReadOnly);
    auto names = db->tableNames();
    // Timed in a single run, with one process started per table, so the shell and program start-up
    // count as part of the export.
    double s = bestOf(1, [&] {
        for (const auto& name : names) {
            std::string cmd = "mdb-export '" + c.database.string() + "' '" + name + "' > /dev/null";
            if (std::system(cmd.c_str()) != 0) throw std::runtime_error("mdb-export failed");
        }
    });
    line("mdb-export, every table", s);
    double full = c.figure("full scan s");
    // Here a larger ratio is better for the engine: an export of 2 s against a full scan of 0.25 s
    // prints 8.00x. The figure comes from fullScan, which must have run before.
    if (full > 0) std::printf("  %-34s %10.2fx  (goal: at least 5x)\n", "mdb-export / full scan", s / full);
}
const BenchRegistration mdbExportEntry{{"50 mdb-export", mdbExport}};

}  // namespace

}  // namespace vz::bench
