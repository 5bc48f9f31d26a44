#pragma once
// Builds a version resource block (VS_VERSIONINFO: fixed file info, string tables, translation
// list) in the platform's binary layout. Used at build time to embed the program's own resource,
// and by tests to make resources of any shape. Plain C++, no Qt.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vz::support::version {

struct StringEntry {
    std::u16string name;
    std::u16string value;
    // Stored length in characters; by default the value's length with its terminator.
    std::optional<std::uint16_t> valueLength;
};

struct StringTable {
    std::u16string key;  // language and code page as 8 hex digits, e.g. u"040904E4"
    std::vector<StringEntry> strings;
};

struct Translation {
    std::uint16_t language;
    std::uint16_t codePage;
};

struct VersionInfo {
    std::uint16_t fileVersion[4] = {0, 0, 0, 0};
    std::uint16_t productVersion[4] = {0, 0, 0, 0};
    std::vector<StringTable> stringTables;
    std::vector<Translation> translations;
    bool withVarFileInfo = true;
};

std::vector<std::uint8_t> buildVersionInfo(const VersionInfo& info);

// The program's own resource, from its version numbers (e.g. 1.3.5.10: FileVersion "1.3.5.10",
// ProductVersion "1.3"), US English, code page 1252.
VersionInfo programVersionInfo(std::uint16_t major, std::uint16_t minor, std::uint16_t patch, std::uint16_t tweak);

}  // namespace vz::support::version
