#pragma once
// Advisory locks shared with other programs. Invariant: our own locks are open-file-description
// locks, so they conflict with other processes and with other openings in this process alike, and
// they vanish with the descriptor (a crash never leaves one behind).
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vz::engine {

// One byte far past any offset the file format's own locking uses, taken exclusively by a writer
// from the start of a statement to its end: two of our writers never run a statement at once.
bool tryLockWriter(int fd);
// Whole-file exclusive lock, taken while a statement's pages are written (and while a journal is
// played back): no reader loads a half-written file, and no other program holding any lock on the
// file is written under.
bool tryLockExclusive(int fd);
// Shared lock on another such byte: held by a reader
// while it loads the file, so it never sees a statement half written by another of our processes.
bool tryLockShared(int fd);
void unlockAll(int fd);

// The lock file that Access keeps beside a database while it has it open: .laccdb for .accdb
// (and .accde/.accdr), .ldb otherwise.
std::filesystem::path accessLockFilePath(const std::filesystem::path& db);

// Whether another process holds a lock on any byte of the lock file (including the ranges past its
// end that Access locks per user). nullopt when the file is absent or nobody holds it; otherwise a
// short description of the holder.
std::optional<std::string> lockFileHolder(const std::filesystem::path& lockFile);

}  // namespace vz::engine
