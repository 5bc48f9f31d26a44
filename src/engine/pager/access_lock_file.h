#pragma once
// The lock file that Access keeps beside a database while it has the database open. Invariant:
// while any program holds a lock on it, Access (or a program like it) may be using the database,
// and nothing of ours writes the database.
#include <filesystem>
#include <optional>
#include <string>

namespace vz::engine {

// .laccdb beside .accdb (and .accde, .accdr), .ldb beside anything else.
std::filesystem::path accessLockFilePath(const std::filesystem::path& db);

// Who holds the lock file of db ("process 1234"); nullopt when it is absent or nobody holds it.
std::optional<std::string> accessLockHolder(const std::filesystem::path& db);

}  // namespace vz::engine
