// Version strings out of a version resource, found by the translation the resource names first.
#include "program_version.h"

#include <cstdio>
#include <string>
#include <vector>

#include "version_reader.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vz::support::version {

namespace {

// "\StringFileInfo\LLLLCCCC\" for a translation entry of 4 bytes: the language, then the code
// page, each little-endian and written as four upper-case hex digits.
std::string stringTablePrefix(const std::uint8_t* t) {
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "\\StringFileInfo\\%.2X%.2X%.2X%.2X\\", t[1], t[0], t[3], t[2]);
    return prefix;
}

// A string value's UTF-16 units up to its terminator; nullopt for an empty one, which says no
// more than a missing one.
std::optional<std::u16string> textUpToTerminator(std::u16string text) {
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    if (text.empty()) return std::nullopt;
    return text;
}

}  // namespace

#ifdef _WIN32
// Windows reads version resources itself, from any file it can load as an image, in the way every
// other program on the machine sees them; our own reader stands in only where there is no Windows.
VersionStrings versionStringsOf(const std::filesystem::path& file) noexcept {
    VersionStrings out;
    try {
        DWORD handle = 0;
        const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
        if (size == 0) return out;
        std::vector<std::uint8_t> block(size);
        if (!GetFileVersionInfoW(file.c_str(), handle, size, block.data())) return out;
        void* translation = nullptr;
        UINT translationBytes = 0;
        if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &translation, &translationBytes) ||
            translationBytes != 4)
            return out;
        const std::string prefix = stringTablePrefix(static_cast<const std::uint8_t*>(translation));

        auto valueOf = [&](const char* valueName) -> std::optional<std::u16string> {
            const std::string path = prefix + valueName;
            const std::wstring widePath(path.begin(), path.end());
            void* value = nullptr;
            UINT units = 0;
            if (!VerQueryValueW(block.data(), widePath.c_str(), &value, &units) || units == 0) return std::nullopt;
            const auto* text = static_cast<const char16_t*>(value);
            return textUpToTerminator(std::u16string(text, text + units));
        };
        out.fileVersion = valueOf("FileVersion");
        out.productVersion = valueOf("ProductVersion");
    } catch (...) {
        return {};
    }
    return out;
}
#else
VersionStrings versionStringsOf(const std::filesystem::path& file) noexcept {
    VersionStrings out;
    try {
        const auto resource = readVersionResource(file);
        if (!resource || resource->empty()) return out;
        const VersionBlock block(*resource);
        const auto translation = block.query(u"\\VarFileInfo\\Translation");
        if (!translation || translation->length != 4 || translation->bytes < 4) return out;
        const std::string prefix = stringTablePrefix(translation->data);

        auto valueOf = [&](const char* valueName) -> std::optional<std::u16string> {
            const std::string path = prefix + valueName;
            const auto value = block.query(std::u16string(path.begin(), path.end()));
            if (!value || value->length == 0) return std::nullopt;
            std::u16string text;
            for (std::size_t i = 0; i + 1 < value->bytes; i += 2)
                text.push_back(static_cast<char16_t>(value->data[i] | (value->data[i + 1] << 8)));
            return textUpToTerminator(std::move(text));
        };
        out.fileVersion = valueOf("FileVersion");
        out.productVersion = valueOf("ProductVersion");
    } catch (...) {
        return {};
    }
    return out;
}
#endif

std::filesystem::path programFile() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
        if (buffer.size() >= 32768) return {};
        buffer.resize(buffer.size() * 2);
    }
#else
    std::string buffer(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return {};
    return std::filesystem::path(buffer.substr(0, std::size_t(n)));
#endif
}

std::string utf8Of(std::u16string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0xFFFD;  // a lone surrogate
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

}  // namespace vz::support::version
