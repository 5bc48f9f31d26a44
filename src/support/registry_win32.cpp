// The real registry under HKEY_CURRENT_USER, on Windows: the access object's values as QString and
// QByteArray over the plain key of registry_win32_key.h.
#ifdef _WIN32
#include "registry_object.h"
#include "registry_win32_key.h"

namespace vz::support::registry {

namespace {

// Adapts win32::Key to the OpenedKey interface: openBackendKey wraps the opened key in a Win32Key,
// which converts names to wide strings and copies kind and bytes unchanged in both directions. The
// kinds are interpreted above this layer, in RegistryObject.
std::wstring wide(const QString& s) { return s.toStdWString(); }

class Win32Key : public OpenedKey {
public:
    explicit Win32Key(std::unique_ptr<win32::Key> key) : key_(std::move(key)) {}

    std::optional<RawValue> value(const QString& name) override {
        try {
            const std::optional<win32::Value> v = key_->value(wide(name));
            if (!v) return std::nullopt;
            return RawValue{v->kind,
                            QByteArray(reinterpret_cast<const char*>(v->data.data()), qsizetype(v->data.size()))};
        } catch (const win32::RegistryKeyError& e) {
            // RegistryObject's valueExists and getDataSize catch RegistryError to answer false or
            // -1, so the lower layer's exception has to be translated here and in setValue.
            throw RegistryError(e.what());
        }
    }

    void setValue(const QString& name, const RawValue& value) override {
        win32::Value v;
        v.kind = value.kind;
        v.data.assign(value.data.begin(), value.data.end());
        try {
            key_->setValue(wide(name), v);
        } catch (const win32::RegistryKeyError& e) {
            throw RegistryError(e.what());
        }
    }

private:
    std::unique_ptr<win32::Key> key_;
};

}  // namespace

std::unique_ptr<OpenedKey> openBackendKey(RegistryRoot, const QString& key, bool create, std::uint32_t access) {
    std::unique_ptr<win32::Key> k = win32::Key::open(wide(key), create, access);
    // A null result covers a missing key and a refused one alike; RegistryObject::openKey reports
    // both as false.
    if (!k) return nullptr;
    return std::make_unique<Win32Key>(std::move(k));
}

}  // namespace vz::support::registry
#endif
