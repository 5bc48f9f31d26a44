#pragma once
// Giving a text column another language's sort order in a copy of a file, as a database made in
// that language records it: what the engine must then treat as text it cannot make keys for.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/fixture_copy.h"
#include "engine/database_impl.h"

namespace vz::fixture {

// Gives the one text column of table's definition page that is in sort order 1033 ("General")
// the sort order sortOrder, in the file itself. False when no such column, or more than one, is
// there.
inline bool setTextSortOrder(const fs::path& file, const std::string& table, std::uint16_t sortOrder) {
    std::size_t page = 0, pageSize = 0, at = 0, block = 0;
    {
        auto db = engine::Database::open(file, engine::OpenMode::ReadOnly);
        auto& d = dynamic_cast<engine::DatabaseImpl&>(*db);
        pageSize = db->pageSize();
        page = std::size_t(d.anyTable(table)->def().tdefPage) * pageSize;
        at = d.traits().colSortOrderOffset;
        block = d.traits().columnBlockSize;
    }
    std::string bytes = readBytes(file);
    int patched = 0;
    for (std::size_t off = page; off + block <= page + pageSize; ++off) {
        if (bytes[off] != 0x0A || bytes[off + at] != 0x09 || bytes[off + at + 1] != 0x04) continue;  // Text, 1033
        bytes[off + at] = static_cast<char>(sortOrder & 0xFF);
        bytes[off + at + 1] = static_cast<char>(sortOrder >> 8);
        ++patched;
    }
    if (patched != 1) return false;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    return true;
}

}  // namespace vz::fixture
