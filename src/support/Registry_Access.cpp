// The registry value buffer and its four operations. Each read or write makes its own access
// object for the one call; only the buffer carries over between calls.
#include "Registry_Access.h"

#include "registry_object.h"

namespace vz::support {

// Moves single values between the current user's registry hive and one process-wide buffer. The
// public calls store the key and value name in the buffer and then run the shared read or write,
// so a call that gives only a name works on the key left by the call before it, be that a read or
// a write. RegType is the switch in both directions: a read sets it and fills the matching field,
// a write obeys what it finds there.
QString RegKey;
QString RegName;
std::uint8_t RegType = 0;
std::int32_t RegInteger = 0;
QString RegString;
QByteArray RegBytes;
const RegistryRoot RegRoot = RegistryRoot::CurrentUser;

namespace {

using registry::RegistryObject;

bool ReadRegistry() {
    RegistryObject reg(registry::KeyRead);
    reg.setRootKey(RegRoot);
    bool result = false;
    if (!reg.openKey(RegKey, false)) return false;
    if (reg.valueExists(RegName)) {
        try {
            // The kind is stored before the data is fetched, so a read that fails after this point
            // leaves the new kind beside older data; callers test the result before the buffer.
            RegType = reg.getDataType(RegName);
            switch (RegType) {
            case rdString:
            case rdExpandString:
                RegString = reg.readString(RegName);
                break;
            case rdInteger:
                RegInteger = reg.readInteger(RegName);
                break;
            case rdUnknown:
            case rdBinary: {
                const std::int64_t size = reg.getDataSize(RegName);
                // Thrown to the handler below rather than returned, so that the key is still
                // closed.
                if (size < 0) throw registry::RegistryError("the value's size cannot be had");
                RegBytes.resize(static_cast<qsizetype>(size));
                // An empty value just empties RegBytes; there is nothing to fetch.
                if (size > 0) reg.readBinaryData(RegName, RegBytes.data(), size);
                break;
            }
            default:
                break;
            }
            result = true;
        } catch (const std::exception&) {
            result = false;
        }
    }
    reg.closeKey();
    return result;
}

bool WriteRegistry() {
    RegistryObject reg(registry::KeyWrite);
    reg.setRootKey(RegRoot);
    // Unlike the read, this open passes true, so a first write to a new key can succeed.
    if (!reg.openKey(RegKey, true)) return false;
    bool result = false;
    try {
        switch (RegType) {
        case rdString:
            reg.writeString(RegName, RegString);
            break;
        case rdExpandString:
            reg.writeExpandString(RegName, RegString);
            break;
        case rdInteger:
            reg.writeInteger(RegName, RegInteger);
            break;
        case rdUnknown:
        case rdBinary:
            reg.writeBinaryData(RegName, RegBytes.constData(), RegBytes.size());
            break;
        default:
            break;  // kinds beyond 4 store nothing
        }
        result = true;
    } catch (const std::exception&) {
        result = false;
    }
    reg.closeKey();
    return result;
}

}  // namespace

bool ReadRegistryValue(const QString& Key, const QString& ValueName) {
    RegKey = Key;
    return ReadRegistryName(ValueName);
}

bool ReadRegistryName(const QString& ValueName) {
    RegName = ValueName;
    return ReadRegistry();
}

bool WriteRegistryValue(const QString& Key, const QString& ValueName) {
    RegKey = Key;
    return WriteRegistryName(ValueName);
}

bool WriteRegistryName(const QString& ValueName) {
    RegName = ValueName;
    return WriteRegistry();
}

}  // namespace vz::support
