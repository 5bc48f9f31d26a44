// The version strings of our own program files, read by our own reader: the build's version
// (FileVersion the whole of it, ProductVersion its first two parts), whichever file format carries
// them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "program_version.h"

namespace vz::support::version {
namespace {

// Checks the version reader and its UTF-8 conversion. The reader hands back optional UTF-16
// strings; this helper turns them into UTF-8 for comparison with the build's macros, and an absent
// string becomes "Unknown", so it fails as a readable mismatch instead of dereferencing an empty
// optional.
std::string utf8OrUnknown(const std::optional<std::u16string>& v) { return v ? utf8Of(*v) : "Unknown"; }

TEST(ProgramVersion, TheRunningProgramCarriesTheBuildsVersion) {
    const std::filesystem::path self = programFile();
    ASSERT_FALSE(self.empty());
    EXPECT_TRUE(self.is_absolute()) << utf8Of(self.u16string());
    // The stem drops the extension, so one expectation fits both support_core_tests and
    // support_core_tests.exe.
    EXPECT_EQ(self.stem(), std::filesystem::path("support_core_tests"));
    const VersionStrings v = versionStringsOf(self);
    EXPECT_EQ(utf8OrUnknown(v.fileVersion), VZ_PROJECT_VERSION);
    EXPECT_EQ(utf8OrUnknown(v.productVersion), VZ_PRODUCT_VERSION);
}

#ifdef VEZEDIRI_CLI
TEST(ProgramVersion, TheCommandLineProgramCarriesTheBuildsVersion) {
    const VersionStrings v = versionStringsOf(VEZEDIRI_CLI);
    EXPECT_EQ(utf8OrUnknown(v.fileVersion), VZ_PROJECT_VERSION);
    EXPECT_EQ(utf8OrUnknown(v.productVersion), VZ_PRODUCT_VERSION);
}
#endif

TEST(ProgramVersion, FilesWithoutAResourceGiveNothing) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vz-version-test";
    std::filesystem::create_directories(dir);
    const std::filesystem::path plain = dir / "plain.txt";
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // loop reads it.
    std::ofstream(plain, std::ios::binary) << "MZ but nothing more";
    // Three ways to have no version: a 19-byte file that starts with MZ and then ends, a path that
    // does not exist, and a directory.
    for (const std::filesystem::path& p : {plain, dir / "missing.exe", dir}) {
        const VersionStrings v = versionStringsOf(p);
        EXPECT_FALSE(v.fileVersion) << p;
        EXPECT_FALSE(v.productVersion) << p;
    }
    std::filesystem::remove_all(dir);
}

TEST(ProgramVersion, Utf8OfKeepsEveryCharacter) {
    EXPECT_EQ(utf8Of(u"1.3.5.10"), "1.3.5.10");
    EXPECT_EQ(utf8Of(u"Sommer-cup \u00C6\u00D8\u00C5"), "Sommer-cup \xC3\x86\xC3\x98\xC3\x85");
    // U+1F600 is the surrogate pair D83D DE00 in UTF-16; it must be joined into one four-byte
    // sequence, not written as two of three bytes.
    EXPECT_EQ(utf8Of(u"\u20AC \U0001F600"), "\xE2\x82\xAC \xF0\x9F\x98\x80");
    EXPECT_EQ(utf8Of(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");  // a lone surrogate
}

}  // namespace
}  // namespace vz::support::version
