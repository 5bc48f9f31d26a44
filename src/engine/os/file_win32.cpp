// The file layer on Windows. Names go to the system as UTF-16 (the wide calls), so any name the
// file system holds opens. Every opening grants all three share modes: Access, another reader or
// a program renaming the file is never shut out by us; what keeps two writers of ours apart is the
// byte-range locks alone.
//
// Windows' byte-range locks are mandatory: while one opening holds a lock, other openings cannot
// read or write those bytes. Our lock bytes lie past any byte a database can hold, except the
// commit lock, which covers the whole file only while a statement's pages are being written: a
// reader in another program then gets a read error in place of half a statement.
#include <windows.h>

#include <cstring>
#include <limits>

#include "engine/base/path_text.h"
#include "engine/os/file.h"

namespace vz::engine::os {

namespace {

IoError::Kind kindOf(DWORD e) {
    switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_DRIVE:
        return IoError::Kind::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NOT_READY:
        return IoError::Kind::AccessDenied;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return IoError::Kind::NoSpace;
    default:
        return IoError::Kind::Other;
    }
}

// The system's own words for the error, in UTF-8.
std::string messageOf(DWORD e) {
    wchar_t* text = nullptr;
    const DWORD n =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, e, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out;
    if (n > 0 && text) {
        std::wstring w(text, n);
        while (!w.empty() && (w.back() == L'\n' || w.back() == L'\r' || w.back() == L' ' || w.back() == L'.'))
            w.pop_back();
        out = utf8Of(std::filesystem::path(w));
    }
    if (text) LocalFree(text);
    return out.empty() ? "system error " + std::to_string(e) : out;
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, DWORD e = GetLastError()) {
    throw IoError(kindOf(e), std::string(what) + " '" + utf8Of(path) + "': " + messageOf(e));
}

HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::int64_t ticks(const FILETIME& t) {
    return static_cast<std::int64_t>((std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
}

// The size and times of the open file: the part of its identity that changes. The change time
// (contents or attributes) is the file system's own, 0 where it keeps none.
void readState(HANDLE h, const std::filesystem::path& path, FileIdentity& id) {
    FILE_STANDARD_INFO standard{};
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) ||
        !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic))
        fail("could not read the state of", path);
    id.size = std::uint64_t(standard.EndOfFile.QuadPart);
    id.modified = basic.LastWriteTime.QuadPart;
    id.changed = basic.ChangeTime.QuadPart;
}

FileIdentity identityFrom(HANDLE h, const std::filesystem::path& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(h, &info)) fail("could not read the state of", path);
    FileIdentity id;
    id.volume = info.dwVolumeSerialNumber;
    id.file = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    readState(h, path, id);
    return id;
}

// Reads and writes go to the file pointer, moved there first: a handle of ours is used by one
// thread at a time. (An OVERLAPPED offset does it in one call, but under Wine, where the tests and
// some users run the program, each such call also goes to the Wine server and takes 50 times as
// long.)
void moveTo(HANDLE h, std::uint64_t offset, const char* what, const std::filesystem::path& path) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    if (!SetFilePointerEx(h, to, nullptr, FILE_BEGIN)) fail(what, path);
}

OVERLAPPED at(std::uint64_t offset) {
    OVERLAPPED o{};
    o.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    o.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return o;
}

void split(std::uint64_t length, DWORD& low, DWORD& high) {
    low = static_cast<DWORD>(length & 0xFFFFFFFFu);
    high = static_cast<DWORD>(length >> 32);
}

// One ReadFile or WriteFile moves at most this much: the count is a DWORD.
constexpr std::size_t kMaxChunk = std::size_t(1) << 30;

}  // namespace

// NTFS keeps times in 100 ns steps but may write a file's last-write time late; FAT counts in two
// seconds. Within two seconds of a change, a second change may leave every time as it was.
bool timesMayHideLaterChanges(const FileIdentity& id) {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::int64_t latest = id.modified > id.changed ? id.modified : id.changed;
    return ticks(now) - latest < std::int64_t(2) * 10000000;
}

void File::close() noexcept {
    if (handle_ != kNoHandle) CloseHandle(handleOf(handle_));
    handle_ = kNoHandle;
}

File File::open(const std::filesystem::path& path, Access access) {
    const DWORD rights = GENERIC_READ | (access == Access::ReadWrite ? GENERIC_WRITE : 0);
    HANDLE h = CreateFileW(path.c_str(), rights, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        // A folder refuses to open as a file with "access denied".
        const DWORD attributes = GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
            throw IoError(IoError::Kind::NotAFile, "'" + utf8Of(path) + "' is not a file");
        fail("could not open", path, e);
    }
    if (GetFileType(h) != FILE_TYPE_DISK) {
        CloseHandle(h);
        throw IoError(IoError::Kind::NotAFile, "'" + utf8Of(path) + "' is not a file");
    }
    return File(reinterpret_cast<std::intptr_t>(h), access, path);
}

// Windows has no permission bits of the kind `like` would lend: the journal takes the folder's
// inherited rights, as every new file there does.
File File::create(const std::filesystem::path& path, const File&) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) fail("could not create", path);
    return File(reinterpret_cast<std::intptr_t>(h), Access::ReadWrite, path);
}

// GetTempFileNameW makes the file under a name nobody has; it is opened again over itself to be
// deleted on close, which the system does also for a process that ends without closing it.
File File::createTemporary() {
    wchar_t folder[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);  // TMP, TEMP, then the user's folder
    if (length == 0 || length > MAX_PATH) {
        const DWORD e = length == 0 ? GetLastError() : DWORD(ERROR_FILENAME_EXCED_RANGE);
        throw IoError(kindOf(e), "could not find the temporary folder: " + messageOf(e));
    }
    const std::filesystem::path dir(folder);
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetTempFileNameW(folder, L"vz", 0, name)) fail("could not create a temporary file in", dir);
    HANDLE h = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        DeleteFileW(name);
        fail("could not create a temporary file in", dir, e);
    }
    return File(reinterpret_cast<std::intptr_t>(h), Access::ReadWrite, dir);
}

std::size_t File::readAt(std::uint64_t offset, std::span<std::uint8_t> into) const {
    std::size_t done = 0;
    while (done < into.size()) {
        const DWORD want = static_cast<DWORD>(std::min(into.size() - done, kMaxChunk));
        moveTo(handleOf(handle_), offset + done, "could not read", path_);
        DWORD got = 0;
        if (!ReadFile(handleOf(handle_), into.data() + done, want, &got, nullptr)) fail("could not read", path_);
        if (got == 0) break;
        done += got;
    }
    return done;
}

void File::writeAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD want = static_cast<DWORD>(std::min(bytes.size() - done, kMaxChunk));
        moveTo(handleOf(handle_), offset + done, "could not write", path_);
        DWORD put = 0;
        if (!WriteFile(handleOf(handle_), bytes.data() + done, want, &put, nullptr)) fail("could not write", path_);
        if (put == 0) fail("could not write", path_, ERROR_WRITE_FAULT);
        done += put;
    }
}

std::uint64_t File::size() const {
    LARGE_INTEGER n{};
    if (!GetFileSizeEx(handleOf(handle_), &n)) fail("could not read the size of", path_);
    return std::uint64_t(n.QuadPart);
}

void File::truncate(std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    if (!SetFileInformationByHandle(handleOf(handle_), FileEndOfFileInfo, &end, sizeof end))
        fail("could not shorten", path_);
}

// FlushFileBuffers writes the data and the file's metadata (its size among them) through to the
// disk.
void File::sync() {
    if (!FlushFileBuffers(handleOf(handle_))) fail("could not sync", path_);
}

// Which file the handle leads to is asked once (the volume's serial number costs a round trip to
// the volume under Wine); its size and times each time.
FileIdentity File::identity() const {
    if (volume_ == 0 && fileNumber_ == 0) {
        const FileIdentity id = identityFrom(handleOf(handle_), path_);
        volume_ = id.volume;
        fileNumber_ = id.file;
        return id;
    }
    FileIdentity id;
    id.volume = volume_;
    id.file = fileNumber_;
    readState(handleOf(handle_), path_, id);
    return id;
}

bool File::tryLock(std::uint64_t offset, std::uint64_t length, LockMode mode) {
    DWORD low = 0, high = 0;
    split(length, low, high);
    OVERLAPPED o = at(offset);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (mode == LockMode::Exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(handleOf(handle_), flags, 0, low, high, &o) != 0;
}

// Windows unlocks only a range exactly as it was locked; every caller of ours does so.
void File::unlock(std::uint64_t offset, std::uint64_t length) {
    DWORD low = 0, high = 0;
    split(length, low, high);
    OVERLAPPED o = at(offset);
    UnlockFileEx(handleOf(handle_), 0, low, high, &o);
}

std::optional<FileIdentity> identityOf(const std::filesystem::path& path) {
    // No rights asked for: the state can be read even of a file another program holds open
    // without sharing. FILE_FLAG_BACKUP_SEMANTICS lets a folder open too.
    HANDLE h = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        if (kindOf(e) == IoError::Kind::NotFound) return std::nullopt;
        fail("could not read the state of", path, e);
    }
    try {
        // A removed file that is still open somewhere keeps its name until the last opening closes
        // (unless the file system deletes the POSIX way): it is gone all the same.
        FILE_STANDARD_INFO standard{};
        if (GetFileInformationByHandleEx(h, FileStandardInfo, &standard, sizeof standard) && standard.DeletePending) {
            CloseHandle(h);
            return std::nullopt;
        }
        const FileIdentity id = identityFrom(h, path);
        CloseHandle(h);
        return id;
    } catch (...) {
        CloseHandle(h);
        throw;
    }
}

// A file that is still open elsewhere (with delete sharing, as all of ours are) goes when its last
// opening closes.
bool removeFile(const std::filesystem::path& path) {
    if (DeleteFileW(path.c_str())) return true;
    const DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND) return false;
    fail("could not remove", path, e);
}

// NTFS logs changes to its folders itself; flushing a folder needs rights an ordinary user lacks.
void syncFolder(const std::filesystem::path&) {}

// The read-only attribute of a file is a mark the owner set; on a folder Windows uses the same
// attribute for other purposes (a customised folder carries it) and never enforces it, so only a
// read-only volume makes a folder read-only here. Rights that refuse writing show when writing.
Writability writability(const std::filesystem::path& file) {
    const DWORD attributes = GetFileAttributesW(file.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
        return Writability::FileReadOnly;
    std::filesystem::path folder = std::filesystem::absolute(folderOf(file));
    wchar_t volume[MAX_PATH + 1] = {};
    DWORD flags = 0;
    if (GetVolumePathNameW(folder.c_str(), volume, MAX_PATH) &&
        GetVolumeInformationW(volume, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
        (flags & FILE_READ_ONLY_VOLUME))
        return Writability::FolderReadOnly;
    return Writability::Writable;
}

// Windows cannot ask who holds a lock without taking one: the whole range is locked for an instant
// and given back at once. A file opened elsewhere without sharing counts as held too.
std::optional<std::string> lockHolder(const std::filesystem::path& file) {
    HANDLE h =
        CreateFileW(file.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_SHARING_VIOLATION) return std::string("another program");
        return std::nullopt;  // absent (or unreadable: then nobody we could see holds it)
    }
    OVERLAPPED o = at(0);
    const DWORD all = std::numeric_limits<DWORD>::max();
    std::optional<std::string> holder;
    if (LockFileEx(h, LOCKFILE_FAIL_IMMEDIATELY | LOCKFILE_EXCLUSIVE_LOCK, 0, all, all, &o)) {
        o = at(0);
        UnlockFileEx(h, 0, all, all, &o);
    } else {
        holder = "another program";
    }
    CloseHandle(h);
    return holder;
}

}  // namespace vz::engine::os
