#include "engine/pager/access_lock_file.h"

#include <algorithm>
#include <cctype>

#include "engine/os/file.h"

namespace vz::engine {

std::filesystem::path accessLockFilePath(const std::filesystem::path& db) {
    std::string ext = utf8Of(db.extension());
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    std::filesystem::path p = db;
    p.replace_extension(ext.rfind(".acc", 0) == 0 ? ".laccdb" : ".ldb");
    return p;
}

// Access locks bytes of its lock file per user, some far past the file's end; any lock counts.
std::optional<std::string> accessLockHolder(const std::filesystem::path& db) {
    return os::lockHolder(accessLockFilePath(db));
}

}  // namespace vz::engine
