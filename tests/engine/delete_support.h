#pragma once
// Helpers for the delete tests: fixture copies, the operations of ops.json, and mdb-export as an
// independent reader (a Linux program: its comparisons run in the Linux pass only).
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/fixture_copy.h"
#include "common/json.h"
#include "common/sort_order_patch.h"
#include "engine/database.h"
#include "engine/database_impl.h"

namespace vz::test {

namespace fs = std::filesystem;

inline fs::path fixtures() { return fs::path(VEZEDIRI_FIXTURES); }

using TempCopy = vz::fixture::Copy;

inline std::string readText(const fs::path& p) { return vz::fixture::readBytes(p); }

inline void writeText(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// ops.json, through the tests' one JSON reader.
using vz::testing::Ops;
using vz::testing::readOps;

#ifndef _WIN32
inline constexpr bool kMdbExportOracle = true;

inline std::string run(const std::string& cmd, int* status = nullptr) {
    std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
    std::string out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
    int rc = ::pclose(p.release());
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The first field of every row mdb-export lists (one row per line: newlines in values escaped).
inline std::multiset<std::string> mdbExportFirstColumn(const fs::path& db, const std::string& table,
                                                       int* status = nullptr) {
    std::string out =
        run("mdb-export -H -Q -e -d '\t' " + shellQuote(db.string()) + " " + shellQuote(table) + " 2>&1", status);
    std::multiset<std::string> firsts;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) firsts.insert(line.substr(0, line.find('\t')));
    return firsts;
}
#else
inline constexpr bool kMdbExportOracle = false;

// Never called (every use asks kMdbExportOracle first); there is no mdb-export on Windows.
inline std::multiset<std::string> mdbExportFirstColumn(const fs::path&, const std::string&, int* = nullptr) {
    return {};
}
#endif

inline std::multiset<std::string> asText(const std::multiset<std::int64_t>& ids) {
    std::multiset<std::string> out;
    for (auto v : ids) out.insert(std::to_string(v));
    return out;
}

// The first-column values of the live rows, read by our engine.
inline std::multiset<std::int64_t> firstColumnIds(engine::Table& t) {
    std::multiset<std::int64_t> ids;
    auto c = t.scan();
    while (c->next()) ids.insert(c->intValue(0));
    return ids;
}

inline engine::DatabaseImpl& impl(engine::Database& db) { return dynamic_cast<engine::DatabaseImpl&>(db); }

// The databases of one scenario of the tournament fixtures, one per format, in name order.
inline std::vector<fs::path> formatsOf(const std::string& scenario) {
    std::vector<fs::path> out;
    for (const auto& f : fs::directory_iterator(fixtures() / "zkt" / scenario)) {
        auto ext = f.path().extension();
        if (ext == ".mdb" || ext == ".accdb") out.push_back(f.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Runs deletes as one statement: committed when it returns, rolled back when it throws.
template <class Deletes> auto inOneStatement(engine::Database& db, Deletes&& deletes) {
    db.begin();
    try {
        auto result = deletes();
        db.commit();
        return result;
    } catch (...) {
        db.rollback();
        throw;
    }
}

// Deletes, as one statement, the rows whose first column holds these ids: players, contests, then
// leagues, leaves first as the tool does.
inline int deleteOperation(engine::Database& db, const std::map<std::string, std::vector<std::int64_t>>& op) {
    return inOneStatement(db, [&] {
        int deleted = 0;
        for (const char* name : {"PointLeaguePlayer", "PointLeagueContest", "PointLeague"}) {
            auto it = op.find(name);
            if (it == op.end()) continue;
            engine::Table* t = db.table(name);
            for (std::int64_t id : it->second)
                for (engine::RowId r : t->findRows(0, id)) deleted += db.deleteRow(*t, r);
        }
        return deleted;
    });
}

using vz::fixture::setTextSortOrder;

inline std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

}  // namespace vz::test

#include <sstream>

#include "engine/dump/dump.h"

namespace vz::test {

inline std::string dumpText(engine::Database& db) {
    std::ostringstream os;
    engine::writeDump(db, os);
    return os.str();
}

// The first line where two texts differ, for a readable failure.
inline std::string firstDifference(const std::string& a, const std::string& b) {
    std::istringstream ia(a), ib(b);
    std::string la, lb;
    for (int n = 1;; ++n) {
        bool ea = !std::getline(ia, la), eb = !std::getline(ib, lb);
        if (ea && eb) return "";
        if (ea != eb || la != lb) return "line " + std::to_string(n) + ":\n  got:      " + la + "\n  expected: " + lb;
    }
}

}  // namespace vz::test
