#pragma once
// Tests never change the shared fixtures: each works on a copy in a fresh temporary folder,
// removed with the object (also when a test left the folder read-only). The tests' one way to a
// temporary folder or copy.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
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
    // punctuation shows that paths reach the engine unchanged).
    explicit TempDir(const std::string& folderName = {}) {
        char tmpl[] = "/tmp/vz-test-XXXXXX";
        const char* made = ::mkdtemp(tmpl);
        if (!made) throw std::runtime_error("mkdtemp failed");
        base_ = made;
        dir = folderName.empty() ? base_ : base_ / folderName;
        fs::create_directories(dir);
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::permissions(base_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(base_, ec);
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
