#pragma once
// Our own reader of version resources: finds the VS_VERSIONINFO block in a file (a Windows PE
// file's resource section, or the ".vz_version" section of one of our own ELF program files) and
// looks values up in it by path, e.g. "\VarFileInfo\Translation" or
// "\StringFileInfo\040904E4\FileVersion". Plain C++, no Qt.
//
// Invariant: every byte of the file is read through bounds checks; a damaged or hostile file
// yields "no resource" or "not found", never a read outside the data.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vz::support::version {

struct QueryResult {
    const std::uint8_t* data = nullptr;  // points into the block
    std::size_t bytes = 0;               // bytes available at data (within the node)
    std::uint32_t length = 0;            // characters for a text value, bytes otherwise
    bool isText = false;
};

class VersionBlock {
public:
    explicit VersionBlock(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
    // Path parts separated by backslashes; letter case is ignored. nullopt when not there or when
    // the block is damaged on the way.
    std::optional<QueryResult> query(std::u16string_view path) const;
    const std::vector<std::uint8_t>& bytes() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// The version resource of the file at path; nullopt when it has none or cannot be read.
std::optional<std::vector<std::uint8_t>> readVersionResource(const std::filesystem::path& path);

// The same from bytes already in memory (used by the above on small files, and by tests).
std::optional<std::vector<std::uint8_t>> versionResourceOfImage(const std::vector<std::uint8_t>& image);

}  // namespace vz::support::version
