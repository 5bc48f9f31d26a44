// The real registry under HKEY_CURRENT_USER: values of every kind written and read back byte for
// byte, non-ASCII names and text included, keys made only when asked, and the test's key removed
// again. Windows only (elsewhere the hive file stands in, tested with the Qt units).
#ifdef _WIN32
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "registry_win32_key.h"

namespace vz::support::registry::win32 {
namespace {

// Exercises Key and deleteTree against the live registry. Each test works below a base key of its
// own process, which the fixture clears before and after, so the tests neither depend on one
// another nor leave anything behind. Values are compared as kind plus raw bytes, so text goes
// through bytesOf first.
constexpr std::uint32_t kRead = KEY_READ;
constexpr std::uint32_t kWrite = KEY_WRITE;

// Splits each 16-bit wchar_t low byte first: the euro sign, 0x20AC, becomes AC 20, followed by the
// two zero bytes of the NUL.
std::vector<std::uint8_t> bytesOf(std::wstring_view text) {  // UTF-16LE with its NUL, as stored
    std::vector<std::uint8_t> out;
    for (wchar_t c : text) {
        out.push_back(std::uint8_t(c & 0xFF));
        out.push_back(std::uint8_t(c >> 8));
    }
    out.push_back(0);
    out.push_back(0);
    return out;
}

class RealRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs running at the same time out of each other's keys.
        base = L"Software\\Quenvard\\Vezediri test " + std::to_wstring(GetCurrentProcessId());
        // Clears what an interrupted run with the same process id may have left. The result is
        // ignored, because usually there is nothing to delete.
        deleteTree(base);
    }
    void TearDown() override {
        deleteTree(base);
        EXPECT_EQ(Key::open(base, false, kRead), nullptr) << "the test key was not removed";
    }
    std::wstring base;
};

TEST_F(RealRegistry, ValuesOfEveryKindRoundTrip) {
    // Neither level below the base exists yet, so creating this key must also make its parent.
    const std::wstring key = base + L"\\\u00C5se\\Turnering \u00C6\u00D8\u00C5";
    // The empty name addresses the key's default value. "Empty" holds zero bytes and must still
    // come back as present, unlike a name that was never written.
    const struct {
        std::wstring name;
        Value value;
    } cases[] = {
        {L"DSN", {REG_SZ, bytesOf(L"C:\\Users\\\u00C5se\\Turnering\\ZKT.mdb")}},
        {L"Sommer-cup \u00C6\u00D8\u00C5", {REG_SZ, bytesOf(L"\u00E6\u00F8\u00E5 \u20AC \U0001F600")}},
        {L"", {REG_SZ, bytesOf(L"the key's default value")}},
        {L"Path", {REG_EXPAND_SZ, bytesOf(L"%USERPROFILE%\\Turnering")}},
        {L"X", {REG_DWORD, {0x2C, 0x01, 0x00, 0x00}}},
        {L"Y", {REG_DWORD, {0xFF, 0xFF, 0xFF, 0xFF}}},
        {L"Bytes", {REG_BINARY, {0x00, 0x01, 0xFE, 0xFF, 0x00}}},
        {L"Empty", {REG_BINARY, {}}},
        {L"Big", {REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}}},
    };
    {
        // The writer goes out of scope before the reader is opened, so the values come back
        // through a separate Key.
        auto w = Key::open(key, true, kWrite);
        ASSERT_NE(w, nullptr);
        for (const auto& c : cases) w->setValue(c.name, c.value);
    }
    auto r = Key::open(key, false, kRead);
    ASSERT_NE(r, nullptr);
    for (const auto& c : cases) {
        const std::optional<Value> got = r->value(c.name);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(got->kind, c.value.kind);
        EXPECT_EQ(got->data, c.value.data);
    }
    EXPECT_FALSE(r->value(L"not there").has_value());
    // A later write replaces the value, kind and all.
    Key::open(key, true, kWrite)->setValue(L"X", {REG_SZ, bytesOf(L"300")});
    // The reader was opened before this write and must still see it: X was the DWORD 2C 01 00 00,
    // which is 300, and is now text.
    EXPECT_EQ(r->value(L"X")->kind, std::uint32_t(REG_SZ));
}

TEST_F(RealRegistry, KeysAreMadeOnlyWhenAsked) {
    const std::wstring key = base + L"\\Position";
    EXPECT_EQ(Key::open(key, false, kRead), nullptr);
    // Write access alone must not create the key; the next open would find it if it did.
    EXPECT_EQ(Key::open(key, false, kWrite), nullptr);
    EXPECT_EQ(Key::open(key, false, kRead), nullptr) << "opening without creation made the key";
    ASSERT_NE(Key::open(L"\\" + key, true, kWrite), nullptr);  // one leading backslash is allowed
    // Opened without the leading backslash, so both spellings must reach the same key.
    EXPECT_NE(Key::open(key, false, kRead), nullptr);
}

TEST_F(RealRegistry, AKeyOpenedForReadingRefusesWrites) {
    // SetUp removed the base, so it has to exist again before it can be opened for reading.
    ASSERT_NE(Key::open(base, true, kWrite), nullptr);
    auto r = Key::open(base, false, kRead);
    ASSERT_NE(r, nullptr);
    EXPECT_THROW(r->setValue(L"X", {REG_DWORD, {1, 0, 0, 0}}), RegistryKeyError);
    // The throw alone does not prove that nothing was stored, so the value is looked up too.
    EXPECT_FALSE(r->value(L"X").has_value());
}

TEST_F(RealRegistry, RemovingATreeTakesEverythingBelow) {
    ASSERT_NE(Key::open(base + L"\\a\\b\\c", true, kWrite), nullptr);
    // Gives the middle key a value as well as a subkey, so the removal has to deal with both.
    Key::open(base + L"\\a\\b", true, kWrite)->setValue(L"v", {REG_DWORD, {1, 0, 0, 0}});
    EXPECT_TRUE(deleteTree(base + L"\\a"));
    EXPECT_EQ(Key::open(base + L"\\a", false, kRead), nullptr);
    // A second removal finds nothing and reports false.
    EXPECT_FALSE(deleteTree(base + L"\\a"));
}

}  // namespace
}  // namespace vz::support::registry::win32
#endif
