#pragma once
// Paths as UTF-8 text and back, the same on every platform. Invariant: a path's text in a message,
// on a command line or in a connection string is UTF-8; where the system's own narrow form of a
// path is something else (Windows' code pages), it never takes part.
#include <filesystem>
#include <string>
#include <string_view>

namespace vz::engine {

inline std::filesystem::path pathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace vz::engine
