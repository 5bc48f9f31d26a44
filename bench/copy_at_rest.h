#pragma once
// A writable copy of a database for a measurement that writes, made durable before the clock
// starts. A keeper's database sits on disk long before a deletion; a copy just made does not, and
// the first sync of the copy would then flush all of it, timing the copy instead of the statement.
#include <filesystem>

#include "engine/os/file.h"

namespace vz::bench {

inline void copyAtRest(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    engine::os::File::open(to, engine::os::Access::ReadWrite).sync();
    engine::os::syncFolder(to.parent_path());
}

}  // namespace vz::bench
