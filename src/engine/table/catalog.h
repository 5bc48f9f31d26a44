#pragma once
// The system catalog (MSysObjects, whose definition is always on page 2): one row per object.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/format/format.h"
#include "engine/format/schema.h"

namespace vz::engine {

class Pager;

inline constexpr std::uint32_t kCatalogTdefPage = 2;
inline constexpr std::int16_t kCatalogTypeTable = 1;
// Either flag marks an object of the system's own.
inline constexpr std::uint32_t kSystemObjectFlags = 0x80000000u | 0x00000002u;

struct CatalogEntry {
    std::string name;
    std::int32_t id = 0;
    std::int32_t parentId = 0;
    std::int16_t type = 0;
    std::uint32_t flags = 0;
    RowId row;  // the catalog row, for reading more of it
    std::uint32_t tdefPage() const { return static_cast<std::uint32_t>(id) & 0x00FFFFFFu; }
    bool isTable() const { return type == kCatalogTypeTable; }
    bool isSystem() const { return (flags & kSystemObjectFlags) != 0; }
    bool operator==(const CatalogEntry&) const = default;
};

// Every catalog row, in storage order.
std::vector<CatalogEntry> readCatalog(const Pager& pager, const FormatTraits& t);

}  // namespace vz::engine
