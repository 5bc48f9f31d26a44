// Value operations by kind over an opened key of whichever backend this platform has.
#include "registry_object.h"
#include "registry_hive.h"

#include <cstring>

namespace vz::support::registry {

// Converts between a backend's raw kind-and-bytes values and text, 32-bit integers and byte
// blocks. openKey stores the backend key in key_; the typed reads then go through mustRead and the
// writes through opened, and both throw while no key is open. dataTypeOf decides which read
// accepts a value: kinds without a case, such as RegMultiSz or RegQword, become rdUnknown, which
// readBinaryData takes as well as rdBinary.
std::uint8_t dataTypeOf(std::uint32_t registryKind) {
    switch (registryKind) {
    case kind::RegSz:
        return rdString;
    case kind::RegExpandSz:
        return rdExpandString;
    case kind::RegDword:
        return rdInteger;
    case kind::RegBinary:
        return rdBinary;
    default:
        return rdUnknown;
    }
}

namespace {

// Joins byte pairs, low byte first: 41 00 42 00 gives "AB". Halving the size drops an odd last
// byte, and text without a NUL ends with the data.
QString textUpToNul(const QByteArray& data) {
    QString out;
    const qsizetype units = data.size() / 2;
    for (qsizetype i = 0; i < units; ++i) {
        // Without the unsigned cast, a byte such as E9 could turn negative where char is signed
        // and fill the upper bits of the unit.
        const auto lo = static_cast<unsigned char>(data[2 * i]);
        const auto hi = static_cast<unsigned char>(data[2 * i + 1]);
        const char16_t u = static_cast<char16_t>(lo | (hi << 8));
        if (u == 0) break;
        out.append(QChar(u));
    }
    return out;
}

}  // namespace

bool RegistryObject::openKey(const QString& key, bool canCreate) {
    // The old key goes first, so a failed opening leaves no key open rather than the previous one.
    key_.reset();
    key_ = openBackendKey(root_, key, canCreate, access_);
    return key_ != nullptr;
}

OpenedKey& RegistryObject::opened() {
    if (!key_) throw RegistryError("no key is open");
    return *key_;
}

// False also covers a closed object and a key opened without read rights, not just a missing
// value.
bool RegistryObject::valueExists(const QString& name) {
    if (!key_) return false;
    try {
        return key_->value(name).has_value();
    } catch (const RegistryError&) {
        return false;
    }
}

RawValue RegistryObject::mustRead(const QString& name) {
    auto v = opened().value(name);
    if (!v) throw RegistryError("the value does not exist");
    return *v;
}

std::uint8_t RegistryObject::getDataType(const QString& name) { return dataTypeOf(mustRead(name).kind); }

// Counts stored bytes, not characters: "AB" from writeString takes 6, including the two of its
// terminating NUL.
std::int64_t RegistryObject::getDataSize(const QString& name) {
    try {
        return mustRead(name).data.size();
    } catch (const RegistryError&) {
        return -1;
    }
}

QString RegistryObject::readString(const QString& name) {
    const RawValue v = mustRead(name);
    const auto t = dataTypeOf(v.kind);
    if (t != rdString && t != rdExpandString) throw RegistryError("the value is not text");
    return textUpToNul(v.data);
}

std::int32_t RegistryObject::readInteger(const QString& name) {
    const RawValue v = mustRead(name);
    if (dataTypeOf(v.kind) != rdInteger || v.data.size() != 4) throw RegistryError("the value is not an integer");
    std::uint32_t u = 0;
    // Goes from the highest byte down, whatever the machine's byte order: D2 04 00 00 builds
    // 0x04D2, which is 1234, and FF FF FF FF comes out as -1.
    for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<unsigned char>(v.data[i]);
    return static_cast<std::int32_t>(u);
}

std::int64_t RegistryObject::readBinaryData(const QString& name, char* buffer, std::int64_t size) {
    const RawValue v = mustRead(name);
    const auto t = dataTypeOf(v.kind);
    if (t != rdUnknown && t != rdBinary) throw RegistryError("the value is not binary");
    // Refuses rather than truncating, before a byte is copied; a negative size therefore always
    // throws.
    if (v.data.size() > size) throw RegistryError("the value does not fit the buffer");
    if (!v.data.isEmpty()) std::memcpy(buffer, v.data.constData(), static_cast<std::size_t>(v.data.size()));
    return v.data.size();
}

void RegistryObject::writeString(const QString& name, const QString& text) {
    opened().setValue(name, {kind::RegSz, utf16Data(text)});
}

void RegistryObject::writeExpandString(const QString& name, const QString& text) {
    opened().setValue(name, {kind::RegExpandSz, utf16Data(text)});
}

void RegistryObject::writeInteger(const QString& name, std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    QByteArray data(4, '\0');
    // Lowest byte first, the mirror of readInteger: -2 is 0xFFFFFFFE and is stored as FE FF FF FF.
    for (int i = 0; i < 4; ++i) data[i] = static_cast<char>((u >> (8 * i)) & 0xFF);
    opened().setValue(name, {kind::RegDword, data});
}

void RegistryObject::writeBinaryData(const QString& name, const char* data, std::int64_t size) {
    // QByteArray takes a negative length to mean NUL-terminated data and would measure the buffer
    // itself.
    if (size < 0) throw RegistryError("negative size");
    opened().setValue(name, {kind::RegBinary, QByteArray(data, static_cast<qsizetype>(size))});
}

}  // namespace vz::support::registry
