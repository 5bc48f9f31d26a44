/*
 * Parses a serialized property map into values keyed by block name and property name. After a
 * four-byte signature come length-prefixed blocks. Name lists build up a table of names, and value
 * blocks refer to it by index, so a list has to come before the blocks that use it.
 * calculatedResultType then searches the finished maps without regard to case.
 */
#include "engine/value/property_map.h"

#include <strings.h>
#include <cstring>
#include <vector>

#include "engine/format/text_codec.h"

namespace vz::engine {

namespace {

constexpr std::uint16_t kNameList = 0x80;

std::string readName(ByteView b, std::size_t& pos, bool jet3, std::uint16_t codePage) {
    // The length counts bytes, not characters: a length of 8 at position 0 moves pos to 10.
    std::size_t len = b.u16(pos);
    ByteView raw = b.sub(pos + 2, len);
    pos += 2 + len;
    return jet3 ? decodeCodePageText(raw, codePage) : decodeUnicodeText(raw);
}

}  // namespace

PropertyMaps readPropertyMaps(ByteView b, bool jet3, std::uint16_t codePage) {
    PropertyMaps maps;
    // No bytes means no properties, which is not an error.
    if (b.empty()) return maps;
    if (b.size() < 4 || (std::memcmp(b.data(), "MR2\0", 4) != 0 && std::memcmp(b.data(), "KKD\0", 4) != 0))
        throw CorruptError("Corrupt database: a property map of unknown kind.");
    std::vector<std::string> names;
    std::size_t pos = 4;
    while (pos < b.size()) {
        std::size_t len = b.u32(pos);
        std::uint16_t type = b.u16(pos + 4);
        // The length includes the 6-byte header. A smaller one would wrap len - 6, and zero would
        // keep the loop in place.
        if (len < 6) throw CorruptError("Corrupt database: a property map block is too short.");
        ByteView block = b.sub(pos + 6, len - 6);
        pos += len;
        std::size_t p = 0;
        if (type == kNameList) {
            while (p < block.size()) names.push_back(readName(block, p, jet3, codePage));
            continue;
        }
        std::string mapName;
        if (p < block.size()) {
            std::size_t nameBlockLen = block.u32(p);
            std::size_t end = p + nameBlockLen;
            // The length counts its own 4 bytes and the name's 2-byte length, so 6 means an empty
            // name. With 14, the name takes 8 bytes and the values start at p + 14.
            if (nameBlockLen > 6) {
                std::size_t q = p + 4;
                mapName = readName(block, q, jet3, codePage);
            }
            if (nameBlockLen < 4) throw CorruptError("Corrupt database: a property map name is too short.");
            p = end;
        }
        // Blocks of the same name share one map, and a block without a name goes under "".
        auto& map = maps[mapName];
        while (p < block.size()) {
            std::size_t valLen = block.u16(p);
            // The header before the data takes 8 bytes, and this minimum also keeps the loop
            // moving.
            if (valLen < 8) throw CorruptError("Corrupt database: a property value is too short.");
            std::uint8_t dataType = block.u8(p + 3);
            std::size_t nameIdx = block.u16(p + 4);
            std::size_t dataSize = block.u16(p + 6);
            ByteView data = block.sub(p + 8, dataSize);
            // A value whose index is outside the name table is dropped without an error.
            if (nameIdx < names.size())
                map[names[nameIdx]] =
                    PropertyValue{dataType, std::string(reinterpret_cast<const char*>(data.data()), data.size())};
            // Steps by the entry's own length, so any bytes after the data are skipped.
            p += valLen;
        }
    }
    return maps;
}

std::optional<std::uint8_t> calculatedResultType(const PropertyMaps& maps, const std::string& column) {
    for (const auto& [name, props] : maps) {
        if (strcasecmp(name.c_str(), column.c_str()) != 0) continue;
        for (const auto& [prop, value] : props)
            if (strcasecmp(prop.c_str(), "ResultType") == 0 && !value.bytes.empty())
                return static_cast<std::uint8_t>(value.bytes[0]);
    }
    return std::nullopt;
}

}  // namespace vz::engine
