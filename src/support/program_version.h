#pragma once
// The version strings a program file carries in its version resource, and the running program's own
// file. Plain C++, no Qt: the command-line program and the window's caption read them the same way.
//
// Invariant: a lookup never throws; a value that cannot be had (no file, no resource, a damaged
// one, no translation, an empty string) is nullopt, and the caller words that as "Unknown".
#include <filesystem>
#include <optional>
#include <string>

namespace vz::support::version {

struct VersionStrings {
    std::optional<std::u16string> fileVersion;
    std::optional<std::u16string> productVersion;
};

// FileVersion and ProductVersion of the first translation the resource lists.
VersionStrings versionStringsOf(const std::filesystem::path& file) noexcept;

// The running program's file, by its full path; empty when the system does not say.
std::filesystem::path programFile();

std::string utf8Of(std::u16string_view text);

}  // namespace vz::support::version
