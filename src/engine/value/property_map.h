#pragma once
// Property maps, as stored in a catalog row's LvProp value: named blocks (the object itself, then
// one per column) of named, typed values. Only what the reader needs is exposed.
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "engine/base/bytes.h"

namespace vz::engine {

struct PropertyValue {
    std::uint8_t type = 0;  // a column type byte
    std::string bytes;
};

// Block name ("" for the object itself) -> property name -> value. Throws CorruptError when the
// bytes are not a property map.
using PropertyMaps = std::map<std::string, std::map<std::string, PropertyValue>>;
PropertyMaps readPropertyMaps(ByteView bytes, bool jet3, std::uint16_t codePage);

// The "ResultType" of a calculated column, if its block has one.
std::optional<std::uint8_t> calculatedResultType(const PropertyMaps& maps, const std::string& column);

}  // namespace vz::engine
