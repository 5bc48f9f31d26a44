// Version resources: blocks of many shapes carried in small PE files made here, the program's own
// resource carried by a built program, the program name and the year text of the caption.
#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "QVD_System.h"
#include "version_reader.h"
#include "version_writer.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace vz::support::test {
namespace {

using namespace vz::support::version;
using Bytes = std::vector<std::uint8_t>;

// Stores the low 16 bits, low byte first, and drops the rest, which put32 relies on only for its
// shift. There is no bounds check: the caller must have sized the buffer to reach at + 1.
void put16(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    put16(b, at, v & 0xFFFF);
    put16(b, at + 2, v >> 16);
}

// A minimal PE file whose resource section holds the block as its version resource (or, without
// withVersion, only an icon entry).
Bytes peFile(const Bytes& block, bool pe32plus = false, bool withVersion = true) {
    // Headers start at 0x80, the section's data lies at file offset 0x400, and in memory the
    // section begins at 0x1000. The last two differ on purpose: a reader that takes a virtual
    // address for a file offset finds the wrong bytes.
    constexpr std::size_t peAt = 0x80, rawAt = 0x400, rva = 0x1000;
    // The fixed part, 112 or 96 bytes, plus sixteen data directories of eight bytes: 112 + 128 =
    // 240 and 96 + 128 = 224.
    const std::size_t optionalSize = pe32plus ? 240 : 224;
    // The 96 bytes in front of the block are the resource tree: the type directory with room for
    // two entries at 0 (16 + 2 * 8 = 32 bytes), the name directory at 32, the language directory
    // at 56 (24 bytes each) and the 16-byte data entry at 80.
    const std::size_t resourceSize = 96 + block.size();
    // Rounds up to the 0x200 file alignment: a resource of 0x31C bytes takes 0x400 in the file.
    // The true size still goes into the directory and the data entry.
    const std::size_t rawSize = (resourceSize + 0x1FF) & ~std::size_t(0x1FF);
    Bytes f(rawAt + rawSize, 0);
    f[0] = 'M';
    f[1] = 'Z';
    put32(f, 0x3C, peAt);
    put32(f, peAt, 0x00004550);
    put16(f, peAt + 4, pe32plus ? 0x8664 : 0x14C);
    put16(f, peAt + 6, 1);
    put16(f, peAt + 20, static_cast<std::uint32_t>(optionalSize));
    // The optional header follows the four-byte signature and the 20-byte file header.
    const std::size_t opt = peAt + 24;
    put16(f, opt, pe32plus ? 0x20B : 0x10B);
    const std::size_t dirs = pe32plus ? 112 : 96;
    // The number of data directories sits directly before the first of them. The resource
    // directory is the third, at 2 * 8 = 16 bytes from the start, and takes an address and a size.
    put32(f, opt + dirs - 4, 16);
    put32(f, opt + dirs + 16, rva);
    put32(f, opt + dirs + 20, static_cast<std::uint32_t>(resourceSize));
    const std::size_t section = opt + optionalSize;
    // Five characters are copied into the eight-byte name field; the buffer began as zeros, so the
    // rest is already padded.
    std::memcpy(&f[section], ".rsrc", 5);
    put32(f, section + 8, static_cast<std::uint32_t>(resourceSize));
    put32(f, section + 12, rva);
    put32(f, section + 16, static_cast<std::uint32_t>(rawSize));
    put32(f, section + 20, rawAt);
    // Types: an icon entry, then (with withVersion) the version entry, both to the one name level.
    const std::size_t r = rawAt;
    // Offset 14 of a directory is its count of entries known by number. With a count of 1 the
    // second slot stays unused.
    put16(f, r + 14, withVersion ? 2 : 1);
    put32(f, r + 16, 3);
    // The high bit says that the offset leads to another directory; the offset counts from the
    // start of the section. At the last level the bit is clear and the offset leads to the data
    // entry.
    put32(f, r + 20, 0x80000000u | 32);
    if (withVersion) {
        put32(f, r + 24, 16);
        put32(f, r + 28, 0x80000000u | 32);
    }
    put16(f, r + 32 + 14, 1);  // names: id 1
    put32(f, r + 48, 1);
    put32(f, r + 52, 0x80000000u | 56);
    put16(f, r + 56 + 14, 1);  // languages: 0409, a data entry
    put32(f, r + 72, 0x409);
    put32(f, r + 76, 80);
    // Unlike the offsets in the directories, the data entry holds a virtual address, so the reader
    // has to map it back through the section header: 0x1060 - 0x1000 + 0x400 = 0x460 in the file.
    put32(f, r + 80, static_cast<std::uint32_t>(rva + 96));
    put32(f, r + 84, static_cast<std::uint32_t>(block.size()));
    std::copy(block.begin(), block.end(), f.begin() + static_cast<std::ptrdiff_t>(r + 96));
    return f;
}

// A minimal ELF file (64- or 32-bit) whose ".vz_version" section holds the block. Extended
// numbering puts the section count and the name table's index into section 0, as large files do.
Bytes elfFile(const Bytes& block, bool is64, bool extendedNumbering = false, std::uint32_t sectionType = 1) {
    // The length is given because the text contains NULs; without it the string would end at the
    // first one and be empty. The names begin at 1 and 11, the numbers passed to section below.
    const std::string names("\0.shstrtab\0.vz_version\0", 23);
    // 64 bytes is the larger of the two file header sizes, so the same places serve both classes.
    // The names end at 87, and the block begins at the next multiple of 8.
    const std::size_t namesAt = 64, blockAt = 88;
    const std::size_t headersAt = (blockAt + block.size() + 7) & ~std::size_t(7);
    const std::size_t entry = is64 ? 64 : 40;
    // Three section headers: the reserved one at index 0, the name table and the block.
    Bytes f(headersAt + 3 * entry, 0);
    f[0] = 0x7F, f[1] = 'E', f[2] = 'L', f[3] = 'F', f[4] = is64 ? 2 : 1, f[5] = 1, f[6] = 1;
    put32(f, is64 ? 0x28 : 0x20, static_cast<std::uint32_t>(headersAt));
    put16(f, is64 ? 0x3A : 0x2E, static_cast<std::uint32_t>(entry));
    // A count of 0 and an index of 0xFFFF tell the reader to look into section 0 instead, whose
    // size field then holds the count and whose link field holds the index of the name table.
    put16(f, is64 ? 0x3C : 0x30, extendedNumbering ? 0 : 3);
    put16(f, is64 ? 0x3E : 0x32, extendedNumbering ? 0xFFFF : 1);
    std::copy(names.begin(), names.end(), f.begin() + static_cast<std::ptrdiff_t>(namesAt));
    std::copy(block.begin(), block.end(), f.begin() + static_cast<std::ptrdiff_t>(blockAt));
    // Address, size and link lie at different offsets in the two classes. In a 64-bit file the
    // offset and size fields are eight bytes wide; writing the low four is enough because the
    // buffer is zeroed and the file is little-endian.
    auto section = [&](std::size_t i, std::uint32_t name, std::uint32_t type, std::size_t at, std::size_t size,
                       std::uint32_t link) {
        const std::size_t h = headersAt + i * entry;
        put32(f, h, name);
        put32(f, h + 4, type);
        put32(f, h + (is64 ? 24 : 16), static_cast<std::uint32_t>(at));
        put32(f, h + (is64 ? 32 : 20), static_cast<std::uint32_t>(size));
        put32(f, h + (is64 ? 40 : 24), link);
    };
    if (extendedNumbering) section(0, 0, 0, 0, 3, 1);
    section(1, 1, 3, namesAt, names.size(), 0);
    // The type is left to the caller so that a test can give the section a type that has no bytes
    // in the file while its offset and size still point at a good block.
    section(2, 11, sectionType, blockAt, block.size(), 0);
    return f;
}

// Files made by a test go into a folder of its own, which QTemporaryDir removes with the fixture.
class VersionFiles : public ::testing::Test {
protected:
    // Writing a name a second time replaces the file, which the loops below use. The file is
    // closed when f goes out of scope, so the bytes are on disk before the caller reads the path.
    QString write(const QString& name, const Bytes& bytes) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        return path;
    }
    std::pair<QString, QString> versions(const QString& path) {
        // Both start as a word the reader does not give, so a result left untouched cannot pass
        // for Unknown.
        QString file = QStringLiteral("unset"), product = QStringLiteral("unset");
        FileVersionStrings(file, product, path);
        return {file, product};
    }
    QTemporaryDir dir_;
};

// The starting point for the variants below, which each change one thing in a copy. It has one
// translation, 0409 with 04E4, and the string table that belongs to it.
VersionInfo ownInfo() { return programVersionInfo(1, 3, 5, 10); }

struct BlockCase {
    const char* what;
    VersionInfo info;
    QString file, product;
};

VersionInfo withTranslations(std::vector<Translation> t) {
    VersionInfo i = ownInfo();
    i.translations = std::move(t);
    return i;
}
// Both the language and the remaining strings stay, so a lookup that fails does so for the missing
// name alone.
VersionInfo without(const std::u16string& name) {
    VersionInfo i = ownInfo();
    auto& s = i.stringTables[0].strings;
    s.erase(std::remove_if(s.begin(), s.end(), [&](const StringEntry& e) { return e.name == name; }), s.end());
    return i;
}
// A given length is written into the block as it stands, even if it does not fit the text; an
// empty optional leaves the length to the writer.
VersionInfo withValue(const std::u16string& name, std::u16string value, std::optional<std::uint16_t> length) {
    VersionInfo i = ownInfo();
    for (auto& e : i.stringTables[0].strings)
        if (e.name == name) {
            e.value = std::move(value);
            e.valueLength = length;
        }
    return i;
}
VersionInfo german() {
    VersionInfo i = ownInfo();
    i.translations = {{0x0407, 0x04B0}};
    i.stringTables[0].key = u"040704b0";  // looked up without regard to case
    return i;
}
// The translation list still names 0409 with 04E4, but the only table is now filed under another
// language, so following the list leads nowhere.
VersionInfo tableMissing() {
    VersionInfo i = ownInfo();
    i.stringTables[0].key = u"041404E4";
    return i;
}
VersionInfo noVarFileInfo() {
    VersionInfo i = ownInfo();
    i.withVarFileInfo = false;
    return i;
}
VersionInfo noStrings() {
    VersionInfo i = ownInfo();
    i.stringTables.clear();
    return i;
}
const QString kUnknown = QStringLiteral("Unknown");

// VersionFiles is already a test fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class BlockShapes : public VersionFiles, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(BlockShapes, GiveVersionsOrUnknown) {
    const BlockCase& c = GetParam();
    // The optional header differs in size between the two formats, which moves the data
    // directories and the section table; every block must read the same through both.
    for (bool plus : {false, true}) {
        const auto [file, product] = versions(write(QStringLiteral("f.exe"), peFile(buildVersionInfo(c.info), plus)));
        EXPECT_EQ(file, c.file) << c.what;
        EXPECT_EQ(product, c.product) << c.what;
    }
}

// The versions come from the table that the single translation names. With two translations, or
// none, the answer is Unknown and no first or default table is tried. The two versions fail
// independently: without FileVersion the product is still 1.3. For "2.0" the length 8 counts
// bytes, (3 + 1) * 2, where 4 characters would be usual, and the text must still be read
// correctly. An empty text counts as missing whichever length it has.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlockShapes,
    ::testing::Values(
        BlockCase{"the program's own", ownInfo(), QStringLiteral("1.3.5.10"), QStringLiteral("1.3")},
        BlockCase{"two translations", withTranslations({{0x0409, 0x04E4}, {0x0414, 0x04E4}}), kUnknown, kUnknown},
        BlockCase{"no translation", withTranslations({}), kUnknown, kUnknown},
        BlockCase{"no translation list", noVarFileInfo(), kUnknown, kUnknown},
        BlockCase{"no string tables", noStrings(), kUnknown, kUnknown},
        BlockCase{"table of the translation missing", tableMissing(), kUnknown, kUnknown},
        BlockCase{"FileVersion missing", without(u"FileVersion"), kUnknown, QStringLiteral("1.3")},
        BlockCase{"ProductVersion missing", without(u"ProductVersion"), QStringLiteral("1.3.5.10"), kUnknown},
        BlockCase{"empty FileVersion of length 0", withValue(u"FileVersion", u"", 0), kUnknown, QStringLiteral("1.3")},
        BlockCase{"empty FileVersion of length 1", withValue(u"FileVersion", u"", {}), kUnknown, QStringLiteral("1.3")},
        BlockCase{"value length counted in bytes", withValue(u"FileVersion", u"2.0", 8), QStringLiteral("2.0"),
                  QStringLiteral("1.3")},
        BlockCase{"other language and code page", german(), QStringLiteral("1.3.5.10"), QStringLiteral("1.3")}),
    [](const auto& testCase) { return "case" + std::to_string(testCase.index); });

TEST_F(VersionFiles, FilesWithoutAResourceGiveUnknown) {
    const std::pair<QString, QString> unknown{kUnknown, kUnknown};
    EXPECT_EQ(versions(dir_.filePath(QStringLiteral("missing.exe"))), unknown);
    EXPECT_EQ(versions(write(QStringLiteral("empty.exe"), {})), unknown);
    EXPECT_EQ(versions(dir_.path()), unknown);  // a folder
    EXPECT_EQ(versions(write(QStringLiteral("text.txt"), Bytes(200, 'x'))), unknown);
    // The good block is in this file, but under the icon type, so the reader must go by the type
    // number and not take the first resource it meets.
    EXPECT_EQ(versions(write(QStringLiteral("icon-only.exe"), peFile(buildVersionInfo(ownInfo()), false, false))),
              unknown);
    // A program without a version resource (or version section): this test program.
    EXPECT_EQ(versions(QCoreApplication::applicationFilePath()), unknown);
    // A name runs to its first NUL.
    const QString good = write(QStringLiteral("good.exe"), peFile(buildVersionInfo(ownInfo())));
    // The NUL and what follows it are dropped from the path, so the lookup reaches the existing
    // good.exe.
    EXPECT_EQ(versions(good + QChar(0) + QStringLiteral("junk")).first, QStringLiteral("1.3.5.10"));
}

#ifndef _WIN32
// Windows reads version resources with its own calls, which know only its own program files; the
// ELF section is what our programs carry elsewhere.
TEST_F(VersionFiles, ElfSectionIsFoundInEveryLayout) {
    const Bytes block = buildVersionInfo(ownInfo());
    const std::pair<QString, QString> own{QStringLiteral("1.3.5.10"), QStringLiteral("1.3")};
    // Covers both classes with and without extended numbering, four files in all, since each
    // combination takes its own path to the section table.
    for (bool is64 : {true, false})
        for (bool extended : {false, true}) {
            EXPECT_EQ(versions(write(QStringLiteral("prog"), elfFile(block, is64, extended))), own) << is64 << extended;
        }
    // A section of type 8 occupies no space in the file, so its offset and size must not be
    // followed, even though here they lead to a valid block.
    constexpr std::uint32_t kNoBits = 8;
    EXPECT_EQ(versions(write(QStringLiteral("prog"), elfFile(block, true, false, kNoBits))),
              (std::pair{kUnknown, kUnknown}));
    Bytes bigEndian = elfFile(block, true);
    // Byte 5 of the header names the byte order. The other fields stay little-endian; the declared
    // order alone must be enough for the file to be refused.
    bigEndian[5] = 2;
    EXPECT_EQ(versions(write(QStringLiteral("prog"), bigEndian)), (std::pair{kUnknown, kUnknown}));
}
#endif

TEST(VersionBlockQuery, FindsNodesByPathWithoutRegardToCase) {
    const VersionBlock block(buildVersionInfo(ownInfo()));
    const auto translation = block.query(u"\\VarFileInfo\\Translation");
    ASSERT_TRUE(translation);
    // Binary values count their length in bytes: one language and one code page of two bytes each,
    // low byte first, so 0x0409 and 0x04E4 read as 09 04 E4 04.
    EXPECT_EQ(translation->length, 4u);
    EXPECT_FALSE(translation->isText);
    EXPECT_EQ(Bytes(translation->data, translation->data + 4), (Bytes{0x09, 0x04, 0xE4, 0x04}));
    const auto product = block.query(u"\\stringfileinfo\\040904e4\\productversion");
    ASSERT_TRUE(product);
    EXPECT_TRUE(product->isText);
    // Text counts in characters, not bytes, and includes the terminator; the same value takes
    // eight bytes.
    EXPECT_EQ(product->length, 4u);  // "1.3" and its terminator
    const auto root = block.query(u"\\");
    ASSERT_TRUE(root);
    // The root's value is the fixed file information, thirteen 32-bit fields, 52 bytes.
    EXPECT_EQ(root->length, 52u);
    EXPECT_FALSE(block.query(u"\\StringFileInfo\\040904E4\\Comments"));
    // A block without any bytes has no root either; the query must give nothing instead of reading
    // a header that is not there.
    EXPECT_FALSE(VersionBlock({}).query(u"\\"));
}

// Every truncation and every single-byte change of a file: an answer or none, never a crash or a
// read outside the data (run under the sanitizers to see the latter).
TEST(VersionRobustness, DamagedFilesNeverReadOutside) {
    // Goes the whole way from the image to the block to the values, with queries for a binary
    // value, a text and the root. An ASSERT in here leaves the lambda, not the test, so the
    // remaining images are still tried.
    auto lookUp = [](const Bytes& image) {
        const auto block = versionResourceOfImage(image);
        if (!block) return;
        const VersionBlock b(*block);
        for (const auto* path : {u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040904E4\\FileVersion", u"\\"}) {
            const auto r = b.query(path);
            if (r) {
                ASSERT_GE(r->data, b.bytes().data());
                // The end may equal the end of the block but not pass it. This uses the size in
                // bytes, because length counts characters for text.
                ASSERT_LE(r->data + r->bytes, b.bytes().data() + b.bytes().size());
            }
        }
    };
    const Bytes block = buildVersionInfo(ownInfo());
    for (const Bytes& good : {peFile(block), peFile(block, true), elfFile(block, true), elfFile(block, false, true)}) {
        // Every shorter prefix, the empty one included, is copied into a vector of its own, so a
        // read past the cut leaves the allocation, where the address sanitizer can see it.
        for (std::size_t n = 0; n < good.size(); ++n) lookUp(Bytes(good.begin(), good.begin() + std::ptrdiff_t(n)));
        for (std::size_t i = 0; i < good.size(); ++i)
            for (int x : {0xFF, 0x80, 0x01}) {
                // One byte is changed in a fresh copy each time, so damage does not add up. 0xFF
                // inverts the byte, 0x80 makes offsets and sizes jump far, and 0x01 moves them by
                // one, which finds checks that are off by one.
                Bytes bad = good;
                bad[i] = static_cast<std::uint8_t>(bad[i] ^ x);
                lookUp(bad);
            }
    }
}

// ---- the built program ------------------------------------------------------------------------

std::map<QString, QString> runProbe(const QString& program, const QString& year) {
    // The probe gets the year as its argument and answers in lines of the form name=value.
    QProcess p;
    p.start(program, {year});
    EXPECT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    std::map<QString, QString> out;
    for (QString line : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);  // a Windows program's standard output
        // Splits at the first equals sign, so a value such as a path may contain further ones.
        // Lines without a name are skipped.
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq > 0) out[line.left(eq)] = line.mid(eq + 1);
    }
    return out;
}

TEST_F(VersionFiles, BuiltProgramCarriesItsVersion) {
    QString file, product;
    // First the file is read from outside; further down the running probe reports on itself, and
    // both must agree.
    FileVersionStrings(file, product, QStringLiteral(VZ_VERSION_PROBE));
    EXPECT_EQ(file, QStringLiteral("1.3.5.10"));
    EXPECT_EQ(product, QStringLiteral("1.3"));

    auto out = runProbe(QStringLiteral(VZ_VERSION_PROBE), QStringLiteral("2026"));
    // A name the probe did not print gives an empty string through operator[], which then fails
    // the comparison.
    EXPECT_EQ(out[QStringLiteral("file")], QStringLiteral("1.3.5.10"));
    EXPECT_EQ(out[QStringLiteral("product")], QStringLiteral("1.3"));
    EXPECT_EQ(out[QStringLiteral("path")],
              QDir::toNativeSeparators(QFileInfo(QStringLiteral(VZ_VERSION_PROBE)).canonicalFilePath()));
    EXPECT_EQ(out[QStringLiteral("caption")], QStringLiteral("support_version_probe 1.3.5.10  2015 - 2026"));
    EXPECT_EQ(out[QStringLiteral("productCaption")], QStringLiteral("support_version_probe 1.3  2015 - 2026"));
}

TEST(ProgramFile, CarriesItsVersion) {
#ifdef VZ_PROGRAM_FILE
    // The path is fixed when the tests are compiled, but the program may not have been built yet,
    // and that is no failure.
    if (!QFile::exists(QStringLiteral(VZ_PROGRAM_FILE))) GTEST_SKIP() << "the program has not been built";
    QString file, product;
    FileVersionStrings(file, product, QStringLiteral(VZ_PROGRAM_FILE));
    EXPECT_EQ(file, QStringLiteral("1.3.5.10"));
    EXPECT_EQ(product, QStringLiteral("1.3"));
#else
    GTEST_SKIP() << "the program is not part of this build";
#endif
}

// The shown name follows the file, not anything built into the program, and loses just what comes
// after its last dot: a.b.exe shows a.b, while NoDot stays whole.
TEST_F(VersionFiles, CaptionShowsTheProgramFilesOwnName) {
    const struct {
        const char* fileName;
        const char* shown;
    } cases[] = {{"Other.Name.bin", "Other.Name"}, {"NoDot", "NoDot"}, {"a.b.exe", "a.b"}};
    for (const auto& c : cases) {
        const QString copy = dir_.filePath(QString::fromLatin1(c.fileName));
        ASSERT_TRUE(QFile::copy(QStringLiteral(VZ_VERSION_PROBE), copy));
        // The copy must be readable to report its own version and executable to be started, so
        // both rights are set explicitly.
        QFile(copy).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        auto out = runProbe(copy, QStringLiteral("2015"));
        EXPECT_EQ(out[QStringLiteral("caption")], QString::fromLatin1(c.shown) + QStringLiteral(" 1.3.5.10  2015"));
    }
}

#ifndef _WIN32
// Windows starts no program whose path is longer than MAX_PATH, so the cut cannot be seen there.
TEST_F(VersionFiles, LongProgramPathIsCutToTheBuffer) {
    // Each added folder name has 200 characters, below the usual limit of 255 for one name, while
    // the whole path grows past 1023 characters.
    QString folder = dir_.path();
    while (folder.size() < 1100) folder += QLatin1Char('/') + QString(200, QLatin1Char('d'));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString copy = folder + QStringLiteral("/probe");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VZ_VERSION_PROBE), copy));
    QFile(copy).setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    auto out = runProbe(copy, QStringLiteral("2015"));
    // The expected path is the full one cut after 1023 characters, so it ends inside a folder name
    // and no longer names a file.
    EXPECT_EQ(out[QStringLiteral("path")], QFileInfo(copy).canonicalFilePath().left(1023));
}
#endif

// A null address means the program itself; another address is resolved to whichever loaded module
// contains it.
TEST(ModulePath, NamesTheProgramOrTheModuleHoldingAnAddress) {
#ifdef _WIN32
    EXPECT_EQ(ModuleFileName(nullptr), QDir::toNativeSeparators(QCoreApplication::applicationFilePath()));
    EXPECT_EQ(ProgramFileName(), ModuleFileName(nullptr));
    // An address of the program's own code names the program; one in a system library, that library.
    EXPECT_EQ(ModuleFileName(reinterpret_cast<const void*>(&runProbe)), ProgramFileName());
    // (Its loaded image begins at its handle: many of its functions forward into other libraries.)
    const void* inKernel = GetModuleHandleW(L"kernel32.dll");
    ASSERT_NE(inKernel, nullptr);
    const QString kernel = ModuleFileName(inKernel);
    EXPECT_EQ(QFileInfo(kernel).fileName().toLower(), QStringLiteral("kernel32.dll")) << kernel.toStdString();
    EXPECT_TRUE(QFileInfo(kernel).isAbsolute()) << kernel.toStdString();
#else
    EXPECT_EQ(ModuleFileName(nullptr), QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
    EXPECT_EQ(ProgramFileName(), ModuleFileName(nullptr));
    // qVersion is a function in QtCore, so its address must name that library and not the test
    // program that calls it.
    const QString qtCore = ModuleFileName(reinterpret_cast<const void*>(&qVersion));
    EXPECT_TRUE(QFileInfo(qtCore).fileName().startsWith(QStringLiteral("libQt6Core.so"))) << qtCore.toStdString();
#endif
}

// ---- year text --------------------------------------------------------------------------------

class YearText : public ::testing::TestWithParam<std::tuple<int, const char*>> {
protected:
    // The year source outlives a single test; unless it is cleared, later captions would show the
    // year set here.
    void TearDown() override { SetLocalYearSource({}); }
};

TEST_P(YearText, FollowsTheFirstYear) {
    const auto year = static_cast<std::uint16_t>(std::get<0>(GetParam()));
    // The lambda holds its own copy of the year, as the source is kept beyond this statement.
    SetLocalYearSource([year] { return year; });
    // This test program carries no version resource.
    EXPECT_EQ(ProgramCaption(2015),
              QStringLiteral("support_tests Unknown  ") + QString::fromLatin1(std::get<1>(GetParam())));
    EXPECT_EQ(ProgramCaptionEx(2015, true), ProgramCaption(2015));
}

// The range is left out just when the current year equals the first. A clock that runs behind
// still gives a range, 2015 - 2014, and 65535 is the largest year the 16-bit type can hold.
INSTANTIATE_TEST_SUITE_P(Years, YearText,
                         ::testing::Values(std::tuple{2015, "2015"}, std::tuple{2022, "2015 - 2022"},
                                           std::tuple{2014, "2015 - 2014"}, std::tuple{65535, "2015 - 65535"}));

TEST(YearTextClock, UsesTheLocalDate) {
    // An empty source brings back the system clock, which is then compared with Qt's local date.
    SetLocalYearSource({});
    const QString caption = ProgramCaption(2015);
    const int year = QDate::currentDate().year();
    EXPECT_TRUE(caption.endsWith(year == 2015 ? QStringLiteral("  2015") : QStringLiteral("  2015 - %1").arg(year)))
        << caption.toStdString();
}

}  // namespace
}  // namespace vz::support::test
