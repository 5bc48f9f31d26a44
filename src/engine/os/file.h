#pragma once
// The operating system's file calls, as the pager and its journal need them. Invariant: nothing
// above this part names a platform call or type, and every failure here is an IoError whose kind
// says what went wrong, so callers decide by kind, never by the words of a message.
//
// One implementation per platform, in a file that says which: file_posix.cpp, file_win32.cpp.
// What each call promises is written here; where the platforms differ in how they keep the promise,
// the implementation says so.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "engine/base/error.h"
#include "engine/base/path_text.h"

namespace vz::engine::os {

class IoError : public Error {
public:
    enum class Kind {
        NotFound,      // no file or folder by that name
        NotAFile,      // the name leads to a folder or a device
        AccessDenied,  // permissions, a read-only mark or a read-only volume
        NoSpace,       // the disk or the user's quota is full
        Other,         // anything else: the message has the system's own words
    };
    IoError(Kind kind, const std::string& what) : Error(what), kind_(kind) {}
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// Which file a name leads to, and its state: two identities are equal only when the name led to
// the same file, of the same size, last changed at the same time. Times are the platform's own
// counts (compare them, never read them as dates).
struct FileIdentity {
    std::uint64_t volume = 0;  // device, or volume serial number
    std::uint64_t file = 0;    // inode, or file index
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // last write of the contents
    std::int64_t changed = 0;   // last change of contents or attributes, where the platform keeps it

    bool operator==(const FileIdentity&) const = default;
    bool sameFile(const FileIdentity& o) const { return volume == o.volume && file == o.file; }
};

// Whether a change made right now could leave the file's times as they are in `id` (the file system
// counts time in steps; a coarse step hides a second change made within it). A caller that must see
// every later change treats such an identity as already out of date.
bool timesMayHideLaterChanges(const FileIdentity& id);

enum class Access { ReadOnly, ReadWrite };
enum class LockMode { Shared, Exclusive };

// An open file. Other programs may go on reading, writing, renaming and removing it while it is
// open (on Windows: every share mode is granted). Closed when the object goes; its locks go with it,
// so a crash never leaves one behind.
class File {
public:
    File() = default;
    ~File();
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    // Opens an existing file. Throws IoError (NotFound when there is none, AccessDenied when the
    // access asked for is not granted).
    static File open(const std::filesystem::path& path, Access access);
    // Creates the file, or empties it when it exists, for reading and writing; where the platform
    // has permission bits, they are those of `like` (the file it belongs beside).
    static File create(const std::filesystem::path& path, const File& like);
    // A new, empty file in the system's temporary folder for the process's own scratch data, open
    // for reading and writing, which the system removes when it is closed or the process ends,
    // however it ends. Where the platform lets an open file go without a name (POSIX), it has none
    // from the start, or from just after it was made. Its path() is the folder. Throws IoError.
    static File createTemporary();

    bool isOpen() const { return handle_ != kNoHandle; }
    bool writable() const { return access_ == Access::ReadWrite; }
    const std::filesystem::path& path() const { return path_; }

    // Reads into `into` from `offset`; fewer bytes only where the file ends. Returns the count.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> into) const;
    // Writes all of `bytes` at `offset`, or throws.
    void writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes);
    std::uint64_t size() const;
    // Cuts the file back to `size` bytes (never longer than it is).
    void truncate(std::uint64_t size);
    // Makes what was written durable: the data and the size needed to read it back (not times).
    void sync();
    FileIdentity identity() const;

    // Byte-range locks, advisory between our own programs: they conflict with locks on the same
    // bytes taken through any other opening, in this process or another. Ranges may lie past the
    // end of the file. tryLock never waits.
    bool tryLock(std::uint64_t offset, std::uint64_t length, LockMode mode);
    void unlock(std::uint64_t offset, std::uint64_t length);

private:
    static constexpr std::intptr_t kNoHandle = -1;
    File(std::intptr_t handle, Access access, std::filesystem::path path)
        : handle_(handle), access_(access), path_(std::move(path)) {}
    void close() noexcept;

    std::intptr_t handle_ = kNoHandle;  // the platform's descriptor or handle
    Access access_ = Access::ReadOnly;
    std::filesystem::path path_;
    // Which file the handle leads to (volume and file number), once asked: it never changes while
    // the handle is open. Kept where asking again costs (Windows); 0 until then.
    mutable std::uint64_t volume_ = 0, fileNumber_ = 0;
};

// The identity of whatever the name leads to now; nullopt when it leads nowhere.
std::optional<FileIdentity> identityOf(const std::filesystem::path& path);

// Removes the file; false when there was none. Throws IoError for any other failure.
bool removeFile(const std::filesystem::path& path);

// Makes the entries created in or removed from the folder durable. A no-op where the platform
// makes them durable with the file's own sync.
void syncFolder(const std::filesystem::path& folder);

// Whether the file may be changed in place and a file created beside it. Read-only marks count
// even for a user whose rights would override them: the owner said "do not change".
enum class Writability { Writable, FileReadOnly, FolderReadOnly };
Writability writability(const std::filesystem::path& file);

// Whether another program holds a byte-range lock on any byte of the file, including bytes past its
// end. nullopt when the file is absent or nobody holds one; otherwise a short description of the
// holder ("process 1234").
std::optional<std::string> lockHolder(const std::filesystem::path& file);

// The folder a file lies in ("." for a bare name).
inline std::filesystem::path folderOf(const std::filesystem::path& file) {
    std::filesystem::path d = file.parent_path();
    return d.empty() ? std::filesystem::path(".") : d;
}

}  // namespace vz::engine::os
