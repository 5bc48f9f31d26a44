// The real registry under HKEY_CURRENT_USER, through the wide calls.
#include "registry_win32_key.h"

#include <windows.h>

namespace vz::support::registry::win32 {

namespace {

// Wraps the Windows registry calls for the current user's root. Key::open yields a Key that owns
// its handle until destruction, and value and setValue work on that handle, while deleteTree takes
// a path and needs no open key. below drops one leading backslash, since subkey paths are relative
// to the root, and makes the NUL-terminated copy the calls need.
std::wstring below(std::wstring_view path) {
    if (!path.empty() && path.front() == L'\\') path.remove_prefix(1);
    return std::wstring(path);
}

HKEY hkey(void* h) { return static_cast<HKEY>(h); }

}  // namespace

std::unique_ptr<Key> Key::open(std::wstring_view path, bool create, std::uint32_t access) {
    const std::wstring p = below(path);
    HKEY h = nullptr;
    LONG rc;
    // RegCreateKeyExW also opens a key that already exists, and makes missing keys along the path.
    if (create) {
        rc = RegCreateKeyExW(HKEY_CURRENT_USER, p.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             static_cast<REGSAM>(access), nullptr, &h, nullptr);
    } else {
        rc = RegOpenKeyExW(HKEY_CURRENT_USER, p.c_str(), 0, static_cast<REGSAM>(access), &h);
    }
    if (rc != ERROR_SUCCESS) return nullptr;
    return std::unique_ptr<Key>(new Key(h));
}

Key::~Key() { RegCloseKey(hkey(handle_)); }

std::optional<Value> Key::value(std::wstring_view name) const {
    const std::wstring n(name);
    // The value may change between asking its size and reading it: ask again a few times.
    for (int attempt = 0; attempt < 8; ++attempt) {
        DWORD type = 0, size = 0;
        LONG rc = RegQueryValueExW(hkey(handle_), n.c_str(), nullptr, &type, nullptr, &size);
        if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
        if (rc != ERROR_SUCCESS) throw RegistryKeyError("cannot read the value");
        Value v;
        // At least one byte, so that data() is not null: given a null buffer, the call would
        // merely report the size again.
        v.data.resize(size ? size : 1);
        DWORD got = size;
        rc = RegQueryValueExW(hkey(handle_), n.c_str(), nullptr, &type, v.data.data(), &got);
        // The value grew between the two calls, say from 8 to 12 bytes, so the next round asks for
        // the size anew.
        if (rc == ERROR_MORE_DATA) continue;
        if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
        if (rc != ERROR_SUCCESS) throw RegistryKeyError("cannot read the value");
        v.kind = type;
        // got is the count actually read, which is smaller than the buffer if the value shrank in
        // between, and 0 for an empty value despite its one-byte buffer.
        v.data.resize(got);
        return v;
    }
    throw RegistryKeyError("the value keeps changing");
}

void Key::setValue(std::wstring_view name, const Value& value) {
    const std::wstring n(name);
    const LONG rc = RegSetValueExW(hkey(handle_), n.c_str(), 0, value.kind, value.data.data(),
                                   static_cast<DWORD>(value.data.size()));
    if (rc != ERROR_SUCCESS) throw RegistryKeyError("the registry refused the value");
}

// Removes the key together with its values and everything below it. A key that was not there gives
// false; other failures throw.
bool deleteTree(std::wstring_view path) {
    const std::wstring p = below(path);
    const LONG rc = RegDeleteTreeW(HKEY_CURRENT_USER, p.c_str());
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS) throw RegistryKeyError("cannot remove the key");
    return true;
}

}  // namespace vz::support::registry::win32
