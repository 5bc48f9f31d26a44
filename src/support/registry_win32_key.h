#pragma once
// One key of the real registry under HKEY_CURRENT_USER, in plain C++ (UTF-16 names, raw bytes):
// what the registry access object works through on Windows. Windows only.
//
// Invariant: a key opened without creation never creates one; every refusal of the registry is a
// RegistryKeyError, and a missing value or key is nullopt, never an error.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vz::support::registry::win32 {

class RegistryKeyError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Value {
    std::uint32_t kind = 0;  // the registry's own kind number (REG_SZ is 1, ...)
    std::vector<std::uint8_t> data;
};

class Key {
public:
    // path: backslash-separated below HKEY_CURRENT_USER, one leading backslash allowed. With
    // create, the key and every missing key on its path are made. nullptr when the key is missing
    // (without create) or cannot be opened or made with the rights asked for.
    static std::unique_ptr<Key> open(std::wstring_view path, bool create, std::uint32_t access);
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;

    std::optional<Value> value(std::wstring_view name) const;
    void setValue(std::wstring_view name, const Value& value);

private:
    explicit Key(void* handle) : handle_(handle) {}
    void* handle_;  // HKEY
};

// Removes the key with everything below it; false when there was none. For tidying up after tests.
bool deleteTree(std::wstring_view path);

}  // namespace vz::support::registry::win32
