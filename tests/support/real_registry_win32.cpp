// The support tests' own way into the current user's registry on Windows: the registry's calls
// themselves, so that what a test sets up or looks at does not depend on the code it tests.
#include <windows.h>

#include <string>

#include "support_test_util.h"

namespace vz::support::test {

namespace {

std::wstring wide(const QString& s) { return s.toStdWString(); }

// Within HKEY_CURRENT_USER\Software\Quenvard, which reset() empties as a whole.
bool isOwn(const QStringList& path) {
    return path.size() >= 2 && path[0].compare(QLatin1String("Software"), Qt::CaseInsensitive) == 0 &&
           path[1].compare(QLatin1String("Quenvard"), Qt::CaseInsensitive) == 0;
}

class HeldKey {
public:
    HeldKey(const QString& key, REGSAM access) {
        if (RegOpenKeyExW(HKEY_CURRENT_USER, wide(key).c_str(), 0, access, &handle_) != ERROR_SUCCESS)
            handle_ = nullptr;
    }
    ~HeldKey() {
        if (handle_) RegCloseKey(handle_);
    }
    HeldKey(const HeldKey&) = delete;
    HeldKey& operator=(const HeldKey&) = delete;
    HKEY get() const { return handle_; }

private:
    HKEY handle_ = nullptr;
};

}  // namespace

void RealRegistry::reset() {
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Quenvard");
    for (const auto& [key, name] : valuesPut_)
        RegDeleteKeyValueW(HKEY_CURRENT_USER, wide(key).c_str(), wide(name).c_str());
    for (auto key = keysMade_.rbegin(); key != keysMade_.rend(); ++key)
        RegDeleteTreeW(HKEY_CURRENT_USER, wide(*key).c_str());
    valuesPut_.clear();
    keysMade_.clear();
}

QString RealRegistry::write(const registry::Hive& hive) {
    for (const auto& [folded, key] : hive.keys()) {  // parents come before their children
        const QString path = key.path.join(QLatin1Char('\\'));
        HKEY handle = nullptr;
        DWORD disposition = 0;
        LONG rc = RegCreateKeyExW(HKEY_CURRENT_USER, wide(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                  KEY_SET_VALUE, nullptr, &handle, &disposition);
        if (rc != ERROR_SUCCESS) return QStringLiteral("the key \"%1\" cannot be made (error %2)").arg(path).arg(rc);
        const bool outside = !isOwn(key.path);
        // The root is the current user's hive itself, which was there before: Wine says it was
        // created, and deleting it as a key made here would empty the whole hive.
        const bool made = disposition == REG_CREATED_NEW_KEY && !key.path.isEmpty();
        if (outside && made) keysMade_.push_back(path);
        for (const registry::HiveValue& v : key.values) {
            if (outside && !made) valuesPut_.emplace_back(path, v.name);
            // Two zero bytes beyond the data: the registry looks one unit past text that is not
            // terminated, to see whether the caller only forgot to count the terminator.
            QByteArray data = v.value.data;
            data.append(2, '\0');
            rc = RegSetValueExW(handle, wide(v.name).c_str(), 0, v.value.kind,
                                reinterpret_cast<const BYTE*>(data.constData()),
                                static_cast<DWORD>(v.value.data.size()));
            if (rc != ERROR_SUCCESS) {
                RegCloseKey(handle);
                return QStringLiteral("the value \"%1\" of \"%2\" cannot be stored (error %3)")
                    .arg(v.name, path)
                    .arg(rc);
            }
        }
        RegCloseKey(handle);
    }
    return {};
}

std::optional<registry::RawValue> RealRegistry::value(const QString& key, const QString& name) const {
    const HeldKey k(key, KEY_QUERY_VALUE);
    if (!k.get()) return std::nullopt;
    const std::wstring n = wide(name);
    DWORD kind = 0, size = 0;
    if (RegQueryValueExW(k.get(), n.c_str(), nullptr, &kind, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    QByteArray data(static_cast<qsizetype>(size) + 2, '\0');
    DWORD got = size;
    if (RegQueryValueExW(k.get(), n.c_str(), nullptr, &kind, reinterpret_cast<BYTE*>(data.data()), &got) !=
        ERROR_SUCCESS)
        return std::nullopt;
    data.resize(static_cast<qsizetype>(got));
    return registry::RawValue{kind, data};
}

bool RealRegistry::keyExists(const QString& key) const { return HeldKey(key, KEY_READ).get() != nullptr; }

QStringList RealRegistry::subkeyNames(const QString& key) const {
    const HeldKey k(key, KEY_ENUMERATE_SUB_KEYS);
    QStringList names;
    if (!k.get()) return names;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];  // the longest key name and its terminator
        DWORD length = 256;
        if (RegEnumKeyExW(k.get(), i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names << QString::fromWCharArray(name, static_cast<qsizetype>(length));
    }
    return names;
}

QStringList RealRegistry::valueNames(const QString& key) const {
    const HeldKey k(key, KEY_QUERY_VALUE);
    QStringList names;
    if (!k.get()) return names;
    for (DWORD i = 0;; ++i) {
        std::wstring name(16384, L'\0');  // the longest value name and its terminator
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumValueW(k.get(), i, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        names << QString::fromWCharArray(name.data(), static_cast<qsizetype>(length));
    }
    return names;
}

}  // namespace vz::support::test
