// The real registry under HKEY_CURRENT_USER, on Windows.
#ifdef _WIN32
#include "registry_object.h"

#include <windows.h>

#include <vector>

namespace vz::support::registry {

namespace {

std::wstring wide(const QString& s) { return s.toStdWString(); }

class Win32Key : public OpenedKey {
public:
    explicit Win32Key(HKEY key) : key_(key) {}
    ~Win32Key() override { RegCloseKey(key_); }
    Win32Key(const Win32Key&) = delete;
    Win32Key& operator=(const Win32Key&) = delete;

    std::optional<RawValue> value(const QString& name) override {
        const std::wstring n = wide(name);
        for (int attempt = 0; attempt < 8; ++attempt) {
            DWORD type = 0, size = 0;
            LONG rc = RegQueryValueExW(key_, n.c_str(), nullptr, &type, nullptr, &size);
            if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
            if (rc != ERROR_SUCCESS) throw RegistryError("cannot read the value");
            std::vector<BYTE> buf(size ? size : 1);
            DWORD got = size;
            rc = RegQueryValueExW(key_, n.c_str(), nullptr, &type, buf.data(), &got);
            if (rc == ERROR_MORE_DATA) continue;  // changed in between; ask again
            if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
            if (rc != ERROR_SUCCESS) throw RegistryError("cannot read the value");
            return RawValue{type, QByteArray(reinterpret_cast<const char*>(buf.data()), qsizetype(got))};
        }
        throw RegistryError("the value keeps changing");
    }

    void setValue(const QString& name, const RawValue& value) override {
        const std::wstring n = wide(name);
        const LONG rc =
            RegSetValueExW(key_, n.c_str(), 0, value.kind, reinterpret_cast<const BYTE*>(value.data.constData()),
                           static_cast<DWORD>(value.data.size()));
        if (rc != ERROR_SUCCESS) throw RegistryError("the registry refused the value");
    }

private:
    HKEY key_;
};

}  // namespace

std::unique_ptr<OpenedKey> openBackendKey(RegistryRoot, const QString& key, bool create, std::uint32_t access) {
    QString k = key;
    if (k.startsWith(QLatin1Char('\\'))) k.remove(0, 1);
    const std::wstring path = wide(k);
    HKEY h = nullptr;
    LONG rc;
    if (create) {
        rc = RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             static_cast<REGSAM>(access), nullptr, &h, nullptr);
    } else {
        rc = RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, static_cast<REGSAM>(access), &h);
    }
    if (rc != ERROR_SUCCESS) return nullptr;
    return std::make_unique<Win32Key>(h);
}

}  // namespace vz::support::registry
#endif
