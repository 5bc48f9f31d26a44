#pragma once
// Typed access to single values of the current user's registry hive, through one process-wide
// value buffer: a caller names key and value, calls a read or a write, and finds the value in (or
// puts it beforehand into) the buffer's field for the value's kind.
//
// Invariant: every failure of a value operation ends as the result false; a read never creates a
// key, and a read that finds no key or no value leaves the buffer as it was.
// All calls come from the GUI thread; the buffer is unguarded shared state.
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace vz::support {

// The data kinds a value reads as (the registry kinds map onto them; see registry_object.h).
enum RegDataType : std::uint8_t {
    rdUnknown = 0,       // every registry kind not named below; RegBytes
    rdString = 1,        // REG_SZ; RegString
    rdExpandString = 2,  // REG_EXPAND_SZ; RegString, references left unexpanded
    rdInteger = 3,       // REG_DWORD; RegInteger
    rdBinary = 4,        // REG_BINARY; RegBytes
};

// The registry root keys are opened under.
enum class RegistryRoot { CurrentUser };

// The registry value buffer, one for the whole process.
extern QString RegKey;           // key path relative to RegRoot, parts separated by backslashes
extern QString RegName;          // value name within that key ("" is the key's default value)
extern std::uint8_t RegType;     // a read stores the kind it found; a write stores by this kind
extern std::int32_t RegInteger;  // the value when RegType is 3
extern QString RegString;        // the value when RegType is 1 or 2
extern QByteArray RegBytes;      // the value when RegType is 0 or 4; its length is the value's size

// HKEY_CURRENT_USER from program start; nothing changes it.
extern const RegistryRoot RegRoot;

// Each returns true when the value was read or written.
bool ReadRegistryValue(const QString& Key, const QString& ValueName);   // sets RegKey, then as below
bool ReadRegistryName(const QString& ValueName);                        // sets RegName, then reads
bool WriteRegistryValue(const QString& Key, const QString& ValueName);  // sets RegKey, then as below
bool WriteRegistryName(const QString& ValueName);                       // sets RegName, then writes

}  // namespace vz::support
