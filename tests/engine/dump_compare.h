/*
 * Turns two parsed dumps into a list of readable differences, and loads the dump text, plain or
 * gzipped, for a caller to parse first. compareDumps checks the header keys, pairs tables by name
 * and hands each pair to compareTable; relationships and skipped tables come last. Values are
 * compared through equal, which puts numbers into a canonical text, so floating point never rounds
 * a difference away. One Diffs object is passed down the whole way, so its limit covers the
 * complete comparison and not each table.
 */
#pragma once
// Compares two database dumps value for value: a structural comparison that names the first
// differences by table, row and column. Numbers compare by exact value.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json.h"

namespace vz::testing {

namespace dump_detail {

// Exact value of a number text as sign, significant digits and the exponent of 0.digits.
inline std::string canonicalNumber(const std::string& t) {
    // Two spellings of one value must end as the same string. "1500" collects digits 1500 with
    // exponent 4, "1.5e3" collects 15 with exponent 1 + 3; once trailing zeros go, both give
    // "0.15e4".
    std::size_t i = 0;
    bool neg = false;
    if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    std::string digits;
    long exp = 0;
    bool dot = false;
    for (; i < t.size() && t[i] != 'e' && t[i] != 'E'; ++i) {
        if (t[i] == '.') {
            dot = true;
            continue;
        }
        digits.push_back(t[i]);
        // Only digits before the point raise the exponent, since the result is read as 0.digits.
        if (!dot) ++exp;
    }
    // std::stol takes a signed exponent, as in "e+3" or "e-3", and throws when no number follows
    // the e.
    if (i < t.size()) exp += std::stol(t.substr(i + 1));
    std::size_t lead = 0;
    while (lead < digits.size() && digits[lead] == '0') ++lead;
    digits.erase(0, lead);
    // Each leading zero dropped moves the point by one place: "0.05" has digits 005 and exponent
    // 1, and becomes "0.5e-1".
    exp -= long(lead);
    while (!digits.empty() && digits.back() == '0') digits.pop_back();
    // Zero has no significant digits left, so "0", "-0", "0.00" and "0e5" all meet here and lose
    // their sign and exponent.
    if (digits.empty()) return "0";
    return std::string(neg ? "-" : "") + "0." + digits + "e" + std::to_string(exp);
}

inline std::string show(const Json& j) {
    switch (j.kind) {
    case Json::Kind::Null:
        return "null";
    case Json::Kind::Bool:
        return j.b ? "true" : "false";
    case Json::Kind::Number:
        return j.text;
    case Json::Kind::String:
        // The cut at 60 bytes shortens the message only; equal still compares the full text.
        return "\"" + (j.text.size() > 60 ? j.text.substr(0, 60) + "..." : j.text) + "\"";
    case Json::Kind::Array:
        return "[" + std::to_string(j.items.size()) + " items]";
    case Json::Kind::Object:
        return "{object}";
    }
    return "?";
}

// Recursive and strict about kind: the number 1 and the string "1" differ. Only numbers get a
// looser reading, through canonicalNumber.
inline bool equal(const Json& a, const Json& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Json::Kind::Null:
        return true;
    case Json::Kind::Bool:
        return a.b == b.b;
    case Json::Kind::Number:
        return canonicalNumber(a.text) == canonicalNumber(b.text);
    case Json::Kind::String:
        return a.text == b.text;
    case Json::Kind::Array:
        if (a.items.size() != b.items.size()) return false;
        for (std::size_t i = 0; i < a.items.size(); ++i)
            if (!equal(a.items[i], b.items[i])) return false;
        return true;
    case Json::Kind::Object:
        if (a.fields.size() != b.fields.size()) return false;
        // Fields are paired by position, so the same fields in another order count as different.
        for (std::size_t i = 0; i < a.fields.size(); ++i)
            if (a.fields[i].first != b.fields[i].first || !equal(a.fields[i].second, b.fields[i].second)) return false;
        return true;
    }
    return false;
}

// Collects messages up to a limit. Once full, add drops what comes, so callers may report without
// asking first; loops test full() merely to stop work that could no longer be recorded.
struct Diffs {
    std::vector<std::string> list;
    std::size_t limit;
    bool full() const { return list.size() >= limit; }
    void add(const std::string& s) {
        if (!full()) list.push_back(s);
    }
};

inline void compareList(const std::string& where, const Json* e, const Json* a, Diffs& d) {
    if (!e || !a) {
        // Both lists absent counts as equal; the message appears only when exactly one side has
        // the list.
        if (e != a) d.add(where + ": missing");
        return;
    }
    if (e->items.size() != a->items.size())
        d.add(where + ": expected " + std::to_string(e->items.size()) + " entries, got " +
              std::to_string(a->items.size()));
    // After a size mismatch the common leading part is still compared, so the message about the
    // count is followed by the entries that differ.
    for (std::size_t i = 0; i < std::min(e->items.size(), a->items.size()) && !d.full(); ++i)
        if (!equal(e->items[i], a->items[i])) d.add(where + "[" + std::to_string(i) + "] differs");
}

inline void compareTable(const std::string& name, const Json& e, const Json& a, Diffs& d) {
    const Json* er = e.get("rowCount");
    const Json* ar = a.get("rowCount");
    // Unlike the lists, a rowCount absent from both sides is reported too.
    if (!er || !ar || !equal(*er, *ar)) d.add(name + ": rowCount differs");
    compareList(name + ".columns", e.get("columns"), a.get("columns"), d);
    compareList(name + ".indexes", e.get("indexes"), a.get("indexes"), d);
    const Json* erows = e.get("rows");
    const Json* arows = a.get("rows");
    if (!erows || !arows) {
        d.add(name + ": rows missing");
        return;
    }
    if (erows->items.size() != arows->items.size())
        d.add(name + ": expected " + std::to_string(erows->items.size()) + " rows, got " +
              std::to_string(arows->items.size()));
    const Json* cols = e.get("columns");
    // Rows are paired by position, so one row missing in the middle makes the later rows compare
    // against their neighbours.
    for (std::size_t r = 0; r < std::min(erows->items.size(), arows->items.size()) && !d.full(); ++r) {
        const Json& x = erows->items[r];
        const Json& y = arows->items[r];
        if (x.items.size() != y.items.size()) {
            d.add(name + " row " + std::to_string(r) + ": column count differs");
            // Cells are matched by position as well, so rows of unequal width are reported once
            // and not cell by cell.
            continue;
        }
        for (std::size_t c = 0; c < x.items.size(); ++c) {
            if (equal(x.items[c], y.items[c])) continue;
            std::string col = std::to_string(c);
            // The message names the column from the expected dump's own list, and falls back to
            // the zero-based position when no name is there.
            if (cols && c < cols->items.size())
                if (const Json* n = cols->items[c].get("name")) col = n->text;
            d.add(name + " row " + std::to_string(r) + " column " + col + ": expected " + show(x.items[c]) + ", got " +
                  show(y.items[c]));
        }
    }
}

}  // namespace dump_detail

// Differences between an expected and an actual dump (at most `limit`); empty when equal.
// The header lines file/format/versionByte/pageSize are compared too.
inline std::vector<std::string> compareDumps(const Json& expected, const Json& actual, std::size_t limit = 20) {
    using namespace dump_detail;
    Diffs d{{}, limit};
    for (const char* key : {"file", "format", "versionByte", "pageSize"}) {
        const Json* e = expected.get(key);
        const Json* a = actual.get(key);
        if (!e || !a || !equal(*e, *a))
            d.add(std::string(key) + ": expected " + (e ? show(*e) : "none") + ", got " + (a ? show(*a) : "none"));
    }
    const Json* et = expected.get("tables");
    const Json* at = actual.get("tables");
    if (!et || !at) {
        d.add("tables missing");
        return d.list;
    }
    // Looking tables up by name lets a table that merely moved be compared with its counterpart.
    // The pointers refer into actual, which outlives the map.
    std::map<std::string, const Json*> actualTables;
    for (const Json& t : at->items)
        if (const Json* n = t.get("name")) actualTables[n->text] = &t;
    std::vector<std::string> expectedNames, actualNames;
    for (const Json& t : et->items) {
        const Json* n = t.get("name");
        if (!n) continue;
        expectedNames.push_back(n->text);
        auto it = actualTables.find(n->text);
        if (it == actualTables.end()) {
            d.add("table " + n->text + " missing");
            continue;
        }
        compareTable(n->text, t, *it->second, d);
    }
    for (const Json& t : at->items)
        if (const Json* n = t.get("name")) actualNames.push_back(n->text);
    // Catches what the lookup by name cannot: a table found only in the actual dump, or the same
    // tables in another order. A missing table is therefore reported here as well, if the limit
    // allows.
    if (expectedNames != actualNames) d.add("tables differ in names or order");
    compareList("relationships", expected.get("relationships"), actual.get("relationships"), d);
    compareList("skippedTables", expected.get("skippedTables"), actual.get("skippedTables"), d);
    return d.list;
}

// Reads a file, or a .gz file through gzip.
inline std::string readFileOrGzip(const std::string& path) {
    // The size test keeps compare from starting before the beginning of a short path.
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".gz") == 0) {
#ifdef _WIN32
        throw std::runtime_error("compressed dumps are read through gzip, in the Linux pass only: " + path);
#else
        std::string cmd = "gzip -dc '" + path + "'";
        FILE* f = ::popen(cmd.c_str(), "r");
        if (!f) throw std::runtime_error("cannot run gzip");
        std::string out;
        char buf[1 << 16];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        // The exit status is known only after the output has been read to its end. A failure
        // throws, so partial output is not returned as a complete dump.
        if (::pclose(f) != 0) throw std::runtime_error("gzip failed on " + path);
        return out;
#endif
    }
    // Binary mode keeps line endings as stored, which matters to callers that compare the text
    // exactly.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace vz::testing
