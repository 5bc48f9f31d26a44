#pragma once
// A registry access object: opens one key under a root with fixed access rights and reads or
// writes its values by kind. It is the layer the registry value buffer works through; underneath
// sits either the real registry (Windows) or the hive file (elsewhere).
//
// Invariant: an object opened with read rights never writes, and opening without creation never
// creates a key. Every refusal or unreadable value raises RegistryError.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>

#include "Registry_Access.h"

namespace vz::support::registry {

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The registry's own value kinds (numbers as stored).
namespace kind {
inline constexpr std::uint32_t RegNone = 0;
inline constexpr std::uint32_t RegSz = 1;
inline constexpr std::uint32_t RegExpandSz = 2;
inline constexpr std::uint32_t RegBinary = 3;
inline constexpr std::uint32_t RegDword = 4;
inline constexpr std::uint32_t RegDwordBigEndian = 5;
inline constexpr std::uint32_t RegLink = 6;
inline constexpr std::uint32_t RegMultiSz = 7;
inline constexpr std::uint32_t RegResourceList = 8;
inline constexpr std::uint32_t RegQword = 11;
}  // namespace kind

struct RawValue {
    std::uint32_t kind = kind::RegNone;
    QByteArray data;
};

// Access rights, as the registry numbers them.
inline constexpr std::uint32_t KeyRead = 0x20019;
inline constexpr std::uint32_t KeyWrite = 0x20006;

// One opened key of a backend.
class OpenedKey {
public:
    virtual ~OpenedKey() = default;
    // nullopt when the value is missing; throws RegistryError when it cannot be read.
    virtual std::optional<RawValue> value(const QString& name) = 0;
    // Throws RegistryError when the registry refuses.
    virtual void setValue(const QString& name, const RawValue& value) = 0;
};

// Opens Key (backslash-separated, relative to the root); with create, makes it and every missing
// key on its path. nullptr when the key is missing (without create) or cannot be opened or made.
std::unique_ptr<OpenedKey> openBackendKey(RegistryRoot root, const QString& key, bool create, std::uint32_t access);

// The registry kind a value reads as.
std::uint8_t dataTypeOf(std::uint32_t registryKind);

class RegistryObject {
public:
    explicit RegistryObject(std::uint32_t access) : access_(access) {}
    void setRootKey(RegistryRoot root) { root_ = root; }

    bool openKey(const QString& key, bool canCreate);
    void closeKey() { key_.reset(); }

    bool valueExists(const QString& name);
    std::uint8_t getDataType(const QString& name);  // throws when unreadable
    std::int64_t getDataSize(const QString& name);  // -1 when it cannot be had
    QString readString(const QString& name);        // kinds 1 and 2; up to the first NUL
    std::int32_t readInteger(const QString& name);  // kind 3 (4 bytes exactly)
    // Kinds 0 and 4: copies the bytes into buffer[0..size); throws when they do not fit.
    std::int64_t readBinaryData(const QString& name, char* buffer, std::int64_t size);

    void writeString(const QString& name, const QString& text);
    void writeExpandString(const QString& name, const QString& text);
    void writeInteger(const QString& name, std::int32_t v);
    void writeBinaryData(const QString& name, const char* data, std::int64_t size);

private:
    RawValue mustRead(const QString& name);
    OpenedKey& opened();

    std::uint32_t access_;
    RegistryRoot root_ = RegistryRoot::CurrentUser;
    std::unique_ptr<OpenedKey> key_;
};

}  // namespace vz::support::registry
