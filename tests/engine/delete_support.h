#pragma once
// Helpers for the delete tests: fixture copies, the operations of ops.json, and mdb-export as an
// independent reader.
#include <sys/wait.h>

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
#include "engine/database.h"
#include "engine/database_impl.h"

namespace vz::test {

namespace fs = std::filesystem;

inline fs::path fixtures() { return fs::path(VEZEDIRI_FIXTURES); }

using TempCopy = vz::fixture::Copy;

inline std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// ops.json: operation -> table -> ids (first-column values) it deletes.
using Ops = std::map<std::string, std::map<std::string, std::vector<std::int64_t>>>;
inline Ops readOps(const fs::path& p) {
    const std::string s = readText(p);
    Ops ops;
    std::size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && std::string(" \n\r\t,:").find(s[i]) != std::string::npos) ++i;
    };
    auto str = [&] {
        skip();
        if (s.at(i) != '"') throw std::runtime_error("ops.json: expected a string");
        std::size_t e = s.find('"', i + 1);
        std::string out = s.substr(i + 1, e - i - 1);
        i = e + 1;
        return out;
    };
    skip();
    ++i;  // {
    for (skip(); s.at(i) != '}'; skip()) {
        std::string op = str();
        skip();
        ++i;  // {
        for (skip(); s.at(i) != '}'; skip()) {
            std::string table = str();
            skip();
            ++i;  // [
            std::vector<std::int64_t>& ids = ops[op][table];
            for (skip(); s.at(i) != ']'; skip()) {
                std::size_t used = 0;
                ids.push_back(std::stoll(s.substr(i, 24), &used));
                i += used;
            }
            ++i;
        }
        ++i;
    }
    return ops;
}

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

// Deletes, as one statement, the rows whose first column holds these ids: players, contests, then
// leagues, leaves first as the tool does.
inline int deleteOperation(engine::Database& db, const std::map<std::string, std::vector<std::int64_t>>& op) {
    int deleted = 0;
    db.begin();
    try {
        for (const char* name : {"PointLeaguePlayer", "PointLeagueContest", "PointLeague"}) {
            auto it = op.find(name);
            if (it == op.end()) continue;
            engine::Table* t = db.table(name);
            for (std::int64_t id : it->second)
                for (engine::RowId r : t->findRows(0, id)) deleted += db.deleteRow(*t, r);
        }
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
    return deleted;
}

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
