#pragma once
// Shared by the index tests: the fixture databases, and each table's live rows with the values of
// an index's columns, read through the engine's own table scan.
#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "common/fixture_copy.h"
#include "engine/database_impl.h"
#include "engine/index/index_check.h"
#include "engine/table/table_impl.h"

namespace vz::engine::testing {

inline std::filesystem::path fixturesRoot() { return VEZEDIRI_FIXTURES; }

// Every fixture database that opens without a password, relative to the fixtures folder.
inline std::vector<std::string> readableFixtures(bool includeLarge) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(fixturesRoot())) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        if (ext != ".mdb" && ext != ".accdb") continue;
        const std::string name = e.path().filename().string();
        if (name == "db2007-enc.accdb" || name == "db2013-enc.accdb" || name == "pwd-jet4.mdb") continue;
        std::string rel = std::filesystem::relative(e.path(), fixturesRoot()).string();
        if (!includeLarge && rel.find("zkt/large/") == 0) continue;
        out.push_back(rel);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A private copy of a fixture (named relative to the fixtures folder).
struct FixtureCopy : vz::fixture::Copy {
    explicit FixtureCopy(const std::string& rel) : Copy(fixturesRoot() / rel) {}
    const std::filesystem::path& path() const { return file; }
};

// The family a format's index entries belong to, as the fixture expectations name it.
inline const char* familyOf(Format f) {
    switch (f) {
    case Format::Jet3:
        return "Jet3";
    case Format::Jet4:
        return "Jet4";
    default:
        return "ACE";
    }
}

// Bytes as hex digits, for failure messages.
inline std::string hexOf(std::span<const std::uint8_t> bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    for (std::uint8_t x : bytes) {
        s += kDigits[x >> 4];
        s += kDigits[x & 0xF];
    }
    return s;
}

// The table's live rows, each with its values of the index's columns (index column order).
inline std::vector<IndexedRow> indexedRows(const TableImpl& table, const PhysicalIndexDef& index) {
    std::vector<IndexedRow> rows;
    auto c = table.scan();
    while (c->next()) {
        IndexedRow r;
        r.row = c->rowId();
        for (const IndexColumn& ic : index.columns) r.keyValues.push_back(c->value(ic.column));
        rows.push_back(std::move(r));
    }
    return rows;
}

}  // namespace vz::engine::testing
