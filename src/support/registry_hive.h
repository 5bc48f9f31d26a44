#pragma once
// One registry hive held in memory, and its text form in the registry export format
// ("Windows Registry Editor Version 5.00", one [HKEY_CURRENT_USER\...] section per key).
//
// Invariant: key and value names compare without regard to letter case, as the registry does, and
// keep the spelling they were created with; every value keeps its kind number and raw bytes, so
// any value survives a write and a re-read byte for byte.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <vector>

#include "registry_object.h"

namespace vz::support::registry {

struct HiveValue {
    QString name;  // "" is the key's default value, written as @
    RawValue value;
};

struct HiveKey {
    QStringList path;  // parts below the root, as first spelled
    std::vector<HiveValue> values;

    const HiveValue* find(const QString& name) const;
    void set(const QString& name, const RawValue& value);
};

class Hive {
public:
    const HiveKey* find(const QStringList& path) const;
    // Makes the key and every missing key on its path; returns it.
    HiveKey& create(const QStringList& path);
    const std::map<QString, HiveKey>& keys() const { return keys_; }

private:
    std::map<QString, HiveKey> keys_;  // by case-folded path; parents sort before children
};

// Splits a key path into its parts; nullopt when it cannot name a key (an empty part in the
// middle, or characters the text form cannot carry). One leading and one trailing backslash are
// allowed.
// Text as the registry stores it: UTF-16LE with its terminating NUL.
QByteArray utf16Data(const QString& text);

std::optional<QStringList> splitKeyPath(const QString& key);
// Whether a value name can be carried by the text form.
bool isStorableValueName(const QString& name);

QByteArray serializeHive(const Hive& hive);
// nullopt, with a reason, when the text is not a hive of the current user in the export format.
std::optional<Hive> parseHive(const QByteArray& bytes, QString* error = nullptr);

}  // namespace vz::support::registry
