#pragma once
// The current user's hive kept in one text file (everywhere but Windows, whose own registry is
// used there). Default place: $XDG_CONFIG_HOME/vezediri/registry.reg, else
// ~/.config/vezediri/registry.reg.
//
// Invariant: the file is only ever replaced whole (temporary file, sync, rename), under an
// exclusive lock on a lock file beside it, and each change is applied to the file as re-read under
// that lock; so two running programs never lose each other's values and a reader never sees half
// a file. A file that cannot be parsed reads as empty and is renamed aside, never overwritten.
#include <QString>
#include <functional>

#include "registry_hive.h"

namespace vz::support::registry {

QString defaultHiveFilePath();
// Points the layer at another file (tests); an empty path returns to the default.
void setHiveFilePath(const QString& path);
QString hiveFilePath();

// The hive as the file holds it now; empty when the file is missing or cannot be parsed.
Hive loadHive(const QString& path);
// Under the lock: re-reads the file, lets change edit the hive, and when change returns true
// stores the result. Returns the hive as stored. Throws RegistryError when it cannot be stored.
Hive updateHive(const QString& path, const std::function<bool(Hive&)>& change);

}  // namespace vz::support::registry
