#pragma once
// Tests never change the shared fixtures: each works on a copy in a fresh temporary folder,
// removed with the object (also when a test left the folder read-only). The tests' one way to a
// temporary folder or copy.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>

namespace vz::fixture {

namespace fs = std::filesystem;

inline fs::path root() { return fs::path(VEZEDIRI_FIXTURES); }

inline std::string readBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A fresh temporary folder, removed with the object (also when a test left it read-only).
class TempDir {
public:
    // folderName, when given, is a sub-folder of the temporary one (a name with blanks or
    // punctuation shows that paths reach the engine unchanged); it is UTF-8 on every platform.
    explicit TempDir(const std::string& folderName = {}) : base_(make("vz-test-")) {
        dir = folderName.empty() ? base_ : base_ / fs::path(std::u8string(folderName.begin(), folderName.end()));
        fs::create_directories(dir);
    }
    ~TempDir() { removeAll(base_); }

    // A new, empty folder in the system's temporary folder, its name beginning with prefix.
    static fs::path make(const std::string& prefix) {
#ifdef _WIN32
        // A name nobody has: create_directory reports whether it made the folder.
        std::random_device seed;
        std::mt19937_64 random(seed());
        for (int attempt = 0; attempt < 100; ++attempt) {
            fs::path p = fs::temp_directory_path() / (prefix + std::to_string(random() % 1000000000));
            if (fs::create_directory(p)) return p;
        }
        throw std::runtime_error("no temporary folder could be made");
#else
        std::string tmpl = "/tmp/" + prefix + "XXXXXX";
        const char* made = ::mkdtemp(tmpl.data());
        if (!made) throw std::runtime_error("mkdtemp failed");
        return made;
#endif
    }

    // Removes the folder with everything in it, also what a test made read-only (Windows refuses
    // to remove a read-only file; POSIX a file in a folder that is).
    static void removeAll(const fs::path& folder) {
        std::error_code ec;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(folder, ec);
    }

    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    fs::path dir;

private:
    fs::path base_;
};

// A writable copy of a file in a fresh temporary folder.
class Copy : public TempDir {
public:
    explicit Copy(const fs::path& source, const std::string& folderName = {}) : TempDir(folderName) {
        file = dir / source.filename();
        fs::copy_file(source, file);
        fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    }

    fs::path file;
};

}  // namespace vz::fixture
