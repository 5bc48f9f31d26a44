// The registry value buffer over a private registry (a hive file, or on Windows the real registry):
// reads by kind, writes by kind, what a failed call leaves behind, and the write-back of every kind.
#include <QDirIterator>

#include "support_test_util.h"

namespace vz::support::test {
namespace {

using registry::RawValue;
namespace kind = registry::kind;

// Exercises the global buffer through which registry values are read and written. A read sets
// RegType from the kind it finds and fills the one field belonging to it; a write stores the field
// that RegType selects. The calls that take only a name use the key of the call before them, so
// their order matters. Results of writes are checked with stored(), keyExists() and the name
// lists, not through the buffer alone. The tests outside Windows also cover the hive file itself.
const QString kKey = QStringLiteral("Software\\Quenvard\\Test");

// RegType becomes 1 for REG_SZ, 2 for REG_EXPAND_SZ, 3 for REG_DWORD and 4 for REG_BINARY. The
// other kinds in the table give 0 and hand over their bytes unchanged.
struct ReadCase {
    const char* what;
    QByteArray line;  // the value as the hive file holds it
    bool result;
    std::uint8_t type;     // RegType afterwards
    QString text;          // RegString, for kinds 1 and 2
    std::int32_t integer;  // RegInteger, for kind 3
    QByteArray raw;        // RegBytes, for kinds 0 and 4
};

class ReadByKind : public HiveFileTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadByKind, FillsOnlyTheFieldOfTheKindFound) {
    const ReadCase& c = GetParam();
    writeHiveText("[HKEY_CURRENT_USER\\Software\\Quenvard\\Test]\r\n" + c.line + "\r\n");
    // Leftovers of earlier calls in every field.
    RegType = 9;
    RegString = QStringLiteral("old text");
    RegInteger = 77;
    RegBytes = "old bytes";

    EXPECT_EQ(ReadRegistryValue(kKey, QStringLiteral("V")), c.result) << c.what;
    // Key and name are recorded even when the read fails, as the rows with a false result show.
    EXPECT_EQ(RegKey, kKey);
    EXPECT_EQ(RegName, QStringLiteral("V"));
    // RegType is compared without regard to the result, because a failed read can still change it:
    // a missing value leaves the 9, while a REG_DWORD of the wrong size leaves 3.
    EXPECT_EQ(RegType, c.type) << c.what;
    // After a failed read the three data fields must all hold their leftovers. After a good one,
    // just the field of the kind found may differ from them.
    const bool fresh = c.result;
    EXPECT_EQ(RegString, fresh && (c.type == 1 || c.type == 2) ? c.text : QStringLiteral("old text")) << c.what;
    EXPECT_EQ(RegInteger, fresh && c.type == 3 ? c.integer : 77) << c.what;
    EXPECT_EQ(RegBytes, fresh && (c.type == 0 || c.type == 4) ? c.raw : QByteArray("old bytes")) << c.what;
}

// The number in hex(n) is the registry's kind, written in hexadecimal, and text data is UTF-16
// with the low byte first. So 61,00,62,00,00,00,63,00,00,00 is a, b, NUL, c, NUL, and the read
// stops at the first NUL with "ab". A dword is shown as one number: 00000230 is 2 * 256 + 48 =
// 560, and values from 80000000 up turn negative in the signed RegInteger.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReadByKind,
    ::testing::Values(
        ReadCase{"REG_SZ", R"("V"="C:\\Data\\ZKT.mdb")", true, 1, QStringLiteral("C:\\Data\\ZKT.mdb"), 0, {}},
        ReadCase{"empty REG_SZ", R"("V"="")", true, 1, QString(), 0, {}},
        ReadCase{"REG_SZ with quotes and non-ASCII", R"("V"="Ærø \"x\"")", true, 1, QStringLiteral("Ærø \"x\""), 0, {}},
        ReadCase{"NUL inside REG_SZ: text before it",
                 "\"V\"=hex(1):61,00,62,00,00,00,63,00,00,00",
                 true,
                 1,
                 QStringLiteral("ab"),
                 0,
                 {}},
        ReadCase{"REG_SZ of size 0", "\"V\"=hex(1):", true, 1, QString(), 0, {}},
        ReadCase{"REG_EXPAND_SZ stays unexpanded",
                 "\"V\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,5c,00,78,00,00,00",
                 true,
                 2,
                 QStringLiteral("%HOME%\\x"),
                 0,
                 {}},
        ReadCase{"REG_DWORD", "\"V\"=dword:00000230", true, 3, {}, 560, {}},
        ReadCase{"REG_DWORD 0xFFFFFFFF is -1", "\"V\"=dword:ffffffff", true, 3, {}, -1, {}},
        ReadCase{"REG_DWORD 0x80000000", "\"V\"=dword:80000000", true, 3, {}, INT32_MIN, {}},
        ReadCase{"REG_BINARY", "\"V\"=hex:00,ff,10", true, 4, {}, 0, bytes({0, 0xff, 0x10})},
        ReadCase{"REG_BINARY of size 0", "\"V\"=hex:", true, 4, {}, 0, {}},
        ReadCase{"REG_MULTI_SZ as raw bytes",
                 "\"V\"=hex(7):61,00,00,00,62,00,00,00,00,00",
                 true,
                 0,
                 {},
                 0,
                 bytes({0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0})},
        ReadCase{"REG_QWORD as raw bytes",
                 "\"V\"=hex(b):01,02,03,04,05,06,07,08",
                 true,
                 0,
                 {},
                 0,
                 bytes({1, 2, 3, 4, 5, 6, 7, 8})},
        ReadCase{"REG_NONE of size 0", "\"V\"=hex(0):", true, 0, {}, 0, {}},
        ReadCase{"REG_NONE with data", "\"V\"=hex(0):2a", true, 0, {}, 0, bytes({0x2a})},
        ReadCase{"REG_DWORD_BIG_ENDIAN as raw bytes", "\"V\"=hex(5):00,00,00,01", true, 0, {}, 0, bytes({0, 0, 0, 1})},
        ReadCase{"a kind number never assigned", "\"V\"=hex(ffff0000):09", true, 0, {}, 0, bytes({9})},
        ReadCase{"value names ignore letter case", R"("v"="lower")", true, 1, QStringLiteral("lower"), 0, {}},
        // The kind is known before the data turns out unreadable: RegType says 3, the integer is old.
        ReadCase{"REG_DWORD of 2 bytes cannot be read", "\"V\"=hex(4):01,02", false, 3, {}, 0, {}},
        ReadCase{"value missing", R"("Other"="x")", false, 9, {}, 0, {}}),
    [](const auto& testCase) { return "case" + std::to_string(testCase.index); });

TEST_F(HiveFileTest, ReadUnderMissingKeyIsFalseAndCreatesNothing) {
    RegType = 4;
    RegBytes = "keep";
    // The missing key is found out before any kind is known, so RegType and RegBytes both keep
    // what was put there.
    EXPECT_FALSE(ReadRegistryValue(kKey, QStringLiteral("DSN")));
    EXPECT_EQ(RegType, 4);
    EXPECT_EQ(RegBytes, QByteArray("keep"));
#ifndef _WIN32
    EXPECT_FALSE(QFile::exists(hivePath_)) << "a read must not create the hive file";
#endif
    EXPECT_FALSE(keyExists(QStringLiteral("Software\\Quenvard")));

    // Second round: the parent key now exists but the key asked for does not. The read must
    // neither add the missing part of the path nor rewrite the file, which is compared byte for
    // byte.
    writeHiveText("[HKEY_CURRENT_USER\\Software]\r\n\"A\"=\"b\"\r\n\r\n");
#ifndef _WIN32
    const QByteArray before = hiveBytes();
#endif
    EXPECT_FALSE(ReadRegistryValue(kKey, QStringLiteral("DSN")));
#ifndef _WIN32
    EXPECT_EQ(hiveBytes(), before);
#endif
    EXPECT_FALSE(keyExists(kKey));
    EXPECT_FALSE(keyExists(QStringLiteral("Software\\Quenvard")));
}

TEST_F(HiveFileTest, DefaultValueIsTheEmptyName) {
    writeHiveText("[HKEY_CURRENT_USER\\Software\\Quenvard\\Test]\r\n@=\"default\"\r\n");
    // The registry file format writes a key's default value as @, and the buffer reaches it
    // through an empty name.
    ASSERT_TRUE(ReadRegistryValue(kKey, QString()));
    EXPECT_EQ(RegString, QStringLiteral("default"));
}

// Each kind read and written back under another name: what the file then holds.
struct WriteBackCase {
    const char* what;
    QByteArray line;
    // Differs from the kind in the line where the read gives RegType 0, because the buffer does
    // not remember which kind that was.
    std::uint32_t storedKind;
    // Text includes its terminator: "ab" takes three UTF-16 units, which is 6 bytes.
    QByteArray storedData;
};

class WriteBack : public HiveFileTest, public ::testing::WithParamInterface<WriteBackCase> {};

TEST_P(WriteBack, StoresTheKindOfTheBuffer) {
    const WriteBackCase& c = GetParam();
    writeHiveText("[HKEY_CURRENT_USER\\Software\\Quenvard\\Test]\r\n" + c.line + "\r\n");
    ASSERT_TRUE(ReadRegistryValue(kKey, QStringLiteral("V"))) << c.what;
    // The key and the data both come from the read just above; only the name is new. A call in
    // between that touched the buffer would change what is stored here.
    ASSERT_TRUE(WriteRegistryName(QStringLiteral("W"))) << c.what;
    const auto w = stored(kKey, QStringLiteral("W"));
    // An assertion and not an expectation, because the lines below dereference the optional.
    ASSERT_TRUE(w.has_value()) << c.what;
    EXPECT_EQ(w->kind, c.storedKind) << c.what;
    EXPECT_EQ(w->data, c.storedData) << c.what;
    // And the original is left alone.
    const auto v = stored(kKey, QStringLiteral("V"));
    ASSERT_TRUE(v.has_value());
}

// A round trip can lose information. Text holding a, NUL, b is read as "a" and goes back as 4
// bytes, so the b is gone. A REG_MULTI_SZ keeps all its bytes but returns as REG_BINARY, since
// RegType 0 is stored as binary.
INSTANTIATE_TEST_SUITE_P(
    Kinds, WriteBack,
    ::testing::Values(WriteBackCase{"REG_SZ", R"("V"="ab")", kind::RegSz, bytes({'a', 0, 'b', 0, 0, 0})},
                      WriteBackCase{"REG_SZ cut at its NUL", "\"V\"=hex(1):61,00,00,00,62,00,00,00", kind::RegSz,
                                    bytes({'a', 0, 0, 0})},
                      WriteBackCase{"REG_EXPAND_SZ", "\"V\"=hex(2):25,00,41,00,25,00,00,00", kind::RegExpandSz,
                                    bytes({'%', 0, 'A', 0, '%', 0, 0, 0})},
                      WriteBackCase{"REG_DWORD", "\"V\"=dword:ffffffff", kind::RegDword,
                                    bytes({0xff, 0xff, 0xff, 0xff})},
                      WriteBackCase{"REG_BINARY", "\"V\"=hex:01,02", kind::RegBinary, bytes({1, 2})},
                      WriteBackCase{"empty REG_BINARY", "\"V\"=hex:", kind::RegBinary, {}},
                      WriteBackCase{"REG_MULTI_SZ comes back as REG_BINARY", "\"V\"=hex(7):61,00,00,00,00,00",
                                    kind::RegBinary, bytes({0x61, 0, 0, 0, 0, 0})},
                      WriteBackCase{"REG_QWORD comes back as REG_BINARY", "\"V\"=hex(b):01,00,00,00,00,00,00,00",
                                    kind::RegBinary, bytes({1, 0, 0, 0, 0, 0, 0, 0})},
                      WriteBackCase{"REG_NONE comes back as REG_BINARY", "\"V\"=hex(0):", kind::RegBinary, {}}),
    [](const auto& testCase) { return "case" + std::to_string(testCase.index); });

TEST_F(HiveFileTest, WriteCreatesTheKeyAndAllItsParents) {
    RegType = rdString;
    RegString = QStringLiteral("C:\\Turnering\\ZKT.mdb");
    EXPECT_TRUE(WriteRegistryValue(QStringLiteral("Software\\Quenvard\\Vezediri"), QStringLiteral("DSN")));
    for (const char* key : {"Software", "Software\\Quenvard", "Software\\Quenvard\\Vezediri"})
        EXPECT_TRUE(keyExists(QString::fromLatin1(key))) << key;
    // Without this, the checks below could pass on what the write left in the buffer.
    resetBuffer();
    ASSERT_TRUE(ReadRegistryValue(QStringLiteral("Software\\Quenvard\\Vezediri"), QStringLiteral("DSN")));
    EXPECT_EQ(RegType, rdString);
    EXPECT_EQ(RegString, QStringLiteral("C:\\Turnering\\ZKT.mdb"));
}

// All three data fields are filled, so a write that fell back on one of them would show up. Type 5
// selects none of them, yet the call still reports success, so true does not prove that a value
// was stored.
TEST_F(HiveFileTest, KindFiveAtAWriteCreatesTheKeyAndStoresNothing) {
    RegType = 5;
    RegString = QStringLiteral("x");
    RegInteger = 3;
    RegBytes = "y";
    EXPECT_TRUE(WriteRegistryValue(kKey, QStringLiteral("V")));
    EXPECT_TRUE(keyExists(kKey));
    EXPECT_FALSE(stored(kKey, QStringLiteral("V")).has_value());
}

TEST_F(HiveFileTest, EmptyBytesStoreABinaryValueOfSizeZero) {
    RegType = rdBinary;
    RegBytes.clear();
    ASSERT_TRUE(WriteRegistryValue(kKey, QStringLiteral("V")));
    const auto v = stored(kKey, QStringLiteral("V"));
    // Size zero is a value in its own right: it must be found under its name, not be taken for a
    // missing one.
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ(v->kind, kind::RegBinary);
    EXPECT_TRUE(v->data.isEmpty());
    // The junk has to be cleared by the read; otherwise the last check would pass on the empty
    // bytes from the write.
    RegBytes = "junk";
    ASSERT_TRUE(ReadRegistryName(QStringLiteral("V")));
    EXPECT_EQ(RegType, rdBinary);
    EXPECT_TRUE(RegBytes.isEmpty());
}

TEST_F(HiveFileTest, KindZeroStoresBinary) {
    RegType = rdUnknown;
    RegBytes = bytes({7, 8, 9});
    ASSERT_TRUE(WriteRegistryValue(kKey, QStringLiteral("V")));
    // Type 0 has no registry kind of its own, so it does not survive a round trip: it is stored as
    // REG_BINARY, and the read below reports rdBinary.
    EXPECT_EQ(stored(kKey, QStringLiteral("V"))->kind, kind::RegBinary);
    ASSERT_TRUE(ReadRegistryName(QStringLiteral("V")));
    EXPECT_EQ(RegType, rdBinary);
}

TEST_F(HiveFileTest, SecondValueByNameLandsUnderTheKeyOfTheFirstCall) {
    RegType = rdInteger;
    RegInteger = 10;
    ASSERT_TRUE(WriteRegistryValue(kKey + QStringLiteral("\\Position"), QStringLiteral("X")));
    // RegType still says rdInteger after the first write, so changing the number is enough for the
    // second one.
    RegInteger = 20;
    ASSERT_TRUE(WriteRegistryName(QStringLiteral("Y")));
    EXPECT_EQ(stored(kKey + QStringLiteral("\\Position"), QStringLiteral("X"))->data, bytes({10, 0, 0, 0}));
    EXPECT_EQ(stored(kKey + QStringLiteral("\\Position"), QStringLiteral("Y"))->data, bytes({20, 0, 0, 0}));

    // And a read by name alone goes to the key of that last write.
    RegInteger = 0;
    // RegInteger was set to 0 just before, so the 10 must come from the registry. It is X that is
    // read, although Y was written last: the remembered key counts, not the remembered name.
    ASSERT_TRUE(ReadRegistryName(QStringLiteral("X")));
    EXPECT_EQ(RegInteger, 10);
}

TEST_F(HiveFileTest, TextWithANulInsideKeepsItsBytesButReadsUpToTheNul) {
    RegType = rdString;
    // The explicit length keeps the NUL inside the text; without it the conversion would stop
    // there and the test would store just "a".
    RegString = QString::fromUtf16(u"a\0b", 3);
    ASSERT_TRUE(WriteRegistryValue(kKey, QStringLiteral("V")));
    // Three characters and the added terminator make four units, 8 bytes. The write uses the full
    // length of the text, while the read below stops at the first NUL, so b is stored but not
    // returned.
    EXPECT_EQ(stored(kKey, QStringLiteral("V"))->data, bytes({'a', 0, 0, 0, 'b', 0, 0, 0}));
    ASSERT_TRUE(ReadRegistryName(QStringLiteral("V")));
    EXPECT_EQ(RegString, QStringLiteral("a"));
}

TEST_F(HiveFileTest, KeysAndNamesIgnoreLetterCaseAndKeepTheirFirstSpelling) {
    RegType = rdInteger;
    RegInteger = 1;
    ASSERT_TRUE(WriteRegistryValue(QStringLiteral("Software\\Quenvard"), QStringLiteral("Count")));
    RegInteger = 2;
    // The other spelling reaches the same key and value, so this overwrites the 1 and adds
    // nothing.
    ASSERT_TRUE(WriteRegistryValue(QStringLiteral("SOFTWARE\\quenvard"), QStringLiteral("COUNT")));
    ASSERT_TRUE(ReadRegistryValue(QStringLiteral("software\\QUENVARD"), QStringLiteral("count")));
    EXPECT_EQ(RegInteger, 2);
    // Checked with contains(), because on Windows the real Software key also holds the keys of
    // other programs.
    EXPECT_TRUE(subkeyNames(QStringLiteral("software")).contains(QStringLiteral("Quenvard")));
    // One name in its first spelling shows that the second write made no second value.
    EXPECT_EQ(valueNames(QStringLiteral("Software\\Quenvard")), QStringList{QStringLiteral("Count")});
#ifndef _WIN32
    const QByteArray text = hiveBytes();
    EXPECT_TRUE(text.contains("[HKEY_CURRENT_USER\\Software\\Quenvard]"));
    EXPECT_TRUE(text.contains("\"Count\"=dword:00000002"));
#endif
}

// Each row pairs a key and a name of which one is unacceptable. The rows differ by platform, since
// the hive file and the real registry refuse different things.
struct RefusedCase {
    const char* what;
    QString key;
    QString name;
};

class RefusedWrite : public HiveFileTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedWrite, IsFalse) {
    // Type and text are valid, so a refusal can come only from the key or the name.
    RegType = rdString;
    RegString = QStringLiteral("x");
    EXPECT_FALSE(WriteRegistryValue(GetParam().key, GetParam().name)) << GetParam().what;
    // The read with the same key and name must fail too, so the refused write has left nothing
    // that can be found there.
    EXPECT_FALSE(ReadRegistryValue(GetParam().key, GetParam().name)) << GetParam().what;
}

#ifdef _WIN32
// Names beyond the registry's own limits: 255 characters a key name (Wine allows one more), 16383 a
// value name.
INSTANTIATE_TEST_SUITE_P(
    RegistryLimits, RefusedWrite,
    ::testing::Values(RefusedCase{"key name too long", QStringLiteral("Software\\Quenvard\\") + QString(300, u'k'),
                                  QStringLiteral("V")},
                      RefusedCase{"value name too long", QStringLiteral("Software\\Quenvard"), QString(16384, u'v')}));
#else
// Key paths and names the hive file's text form cannot carry. The real registry takes them: it
// skips an empty part of a path, and a line break is a character like any other there.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWrite,
    ::testing::Values(RefusedCase{"empty key part", QStringLiteral("Software\\\\X"), QStringLiteral("V")},
                      RefusedCase{"line break in key", QStringLiteral("Soft\nware"), QStringLiteral("V")},
                      RefusedCase{"line break in name", QStringLiteral("Software"), QStringLiteral("a\nb")}));

// ---- the hive file itself (Windows has none: its registry is the real one) ----------------------

TEST_F(HiveFileTest, UnparsableFileReadsAsEmptyAndIsKeptAsideAtTheNextWrite) {
    // The first line is not a registry file header, so the whole text is rejected, even though the
    // lines after it look like a key with a value A.
    const QByteArray garbage = "this is not a registry file\n[HKEY_CURRENT_USER\\Software]\n\"A\"=dword:1\n";
    // With false the bytes go into the file exactly as given, without a header in front, which the
    // comparisons with garbage depend on.
    writeHiveText(garbage, false);
    QDir folder(QFileInfo(hivePath_).absolutePath());

    EXPECT_FALSE(ReadRegistryValue(QStringLiteral("Software"), QStringLiteral("A")));
    EXPECT_EQ(hiveBytes(), garbage) << "a read leaves the damaged file where it is";

    RegType = rdInteger;
    RegInteger = 5;
    // The write is what moves the damaged file aside. It then starts from an empty registry, so B
    // exists afterwards and A is not taken over from the old text.
    ASSERT_TRUE(WriteRegistryValue(QStringLiteral("Software"), QStringLiteral("B")));
    // The end of the name varies, so the file is looked up by pattern.
    const QStringList aside = folder.entryList({QStringLiteral("registry.reg.unreadable-*")});
    ASSERT_EQ(aside.size(), 1);
    QFile kept(folder.filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), garbage);
    EXPECT_TRUE(stored(QStringLiteral("Software"), QStringLiteral("B")).has_value());
    EXPECT_FALSE(stored(QStringLiteral("Software"), QStringLiteral("A")).has_value());
}

TEST_F(HiveFileTest, SecondUnparsableFileDoesNotReplaceTheFirstKeptAside) {
    QDir folder;
    for (int round = 0; round < 2; ++round) {
        // In the second round this replaces the good file left by the first round's write, so the
        // next write again meets an unreadable one. Both damaged files must survive, which needs
        // two different names.
        writeHiveText(QByteArray("garbage ") + QByteArray::number(round), false);
        RegType = rdInteger;
        ASSERT_TRUE(WriteRegistryValue(QStringLiteral("Software"), QStringLiteral("B")));
    }
    folder.setPath(QFileInfo(hivePath_).absolutePath());
    EXPECT_EQ(folder.entryList({QStringLiteral("registry.reg.unreadable-*")}).size(), 2);
}

TEST_F(HiveFileTest, FileWrittenAsUtf16WithMarkIsRead) {
    const QString text = QString::fromUtf8(kHiveHeader) +
                         QStringLiteral("[HKEY_CURRENT_USER\\Software\\Quenvard\\Test]\r\n\"V\"=\"Ærø\"\r\n");
    // FF FE marks UTF-16 with the low byte first, and the loop writes the units in that order: Æ,
    // U+00C6, becomes C6 00. The header is part of the text here because the file is written as
    // given.
    QByteArray utf16("\xFF\xFE", 2);
    for (QChar c : text) {
        utf16.append(char(c.unicode() & 0xFF));
        utf16.append(char(c.unicode() >> 8));
    }
    writeHiveText(utf16, false);
    ASSERT_TRUE(ReadRegistryValue(kKey, QStringLiteral("V")));
    EXPECT_EQ(RegString, QStringLiteral("Ærø"));
}

TEST_F(HiveFileTest, WritesLeaveNoTemporaryFilesBehind) {
    RegType = rdString;
    for (int i = 0; i < 5; ++i) {
        RegString = QString::number(i);
        ASSERT_TRUE(WriteRegistryValue(kKey, QStringLiteral("V%1").arg(i)));
    }
    QDir folder(QFileInfo(hivePath_).absolutePath());
    // The whole folder listing is compared, so a leftover of any name fails the test. The lock
    // file is expected to stay beside the hive file after the writes.
    EXPECT_EQ(folder.entryList(QDir::Files, QDir::Name),
              (QStringList{QStringLiteral("registry.reg"), QStringLiteral("registry.reg.lock")}));
}

TEST_F(HiveFileTest, WriteKeepsEveryOtherValueOfTheFile) {
    // Values another program wrote, of kinds this program never writes itself.
    writeHiveText(
        "[HKEY_CURRENT_USER\\Software\\Other]\r\n"
        "\"M\"=hex(7):61,00,00,00,00,00\r\n"
        "\"Q\"=hex(b):01,02,03,04,05,06,07,08\r\n\r\n");
    RegType = rdString;
    RegString = QStringLiteral("x");
    ASSERT_TRUE(WriteRegistryValue(kKey, QStringLiteral("V")));
    // The buffer could store this kind only as REG_BINARY. That it is still REG_MULTI_SZ shows
    // that a write carries the other values over without passing them through the buffer.
    EXPECT_EQ(stored(QStringLiteral("Software\\Other"), QStringLiteral("M"))->kind, kind::RegMultiSz);
    EXPECT_EQ(stored(QStringLiteral("Software\\Other"), QStringLiteral("Q"))->data, bytes({1, 2, 3, 4, 5, 6, 7, 8}));
}

// Changes an environment variable of the whole test process, so the old value is saved first and
// put back at the end. Only path names are compared; no file is created at these places.
TEST(HiveFileLocation, FollowsTheUsersConfigurationFolder) {
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/xdg-place");
    EXPECT_EQ(registry::defaultHiveFilePath(), QStringLiteral("/tmp/xdg-place/vezediri/registry.reg"));
    qputenv("XDG_CONFIG_HOME", "relative/place");  // not absolute: to be ignored
    EXPECT_EQ(registry::defaultHiveFilePath(), QDir::homePath() + QStringLiteral("/.config/vezediri/registry.reg"));
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(registry::defaultHiveFilePath(), QDir::homePath() + QStringLiteral("/.config/vezediri/registry.reg"));
    // Holds only while no other path is set with setHiveFilePath(), so a test that set one must
    // have taken it back before this runs.
    EXPECT_EQ(registry::hiveFilePath(), registry::defaultHiveFilePath());
    // qgetenv() gives a null array for an unset variable and an empty one for a variable set to
    // nothing. An unset variable therefore stays unset here, and an empty one is restored as
    // empty.
    if (!saved.isNull()) qputenv("XDG_CONFIG_HOME", saved);
}
#endif

}  // namespace
}  // namespace vz::support::test
