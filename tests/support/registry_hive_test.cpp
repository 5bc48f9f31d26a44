// The hive's text form: every value kind survives a write and a re-read byte for byte, the text
// is the platform's export format, and anything not understood makes the whole text unparsable.
#include "support_test_util.h"

namespace vz::support::test {
namespace {

using registry::Hive;
using registry::RawValue;
namespace kind = registry::kind;

// Writes every UTF-16 code unit low byte first and ends with a two-byte zero, the shape a
// well-formed REG_SZ has in the registry. A character outside the basic plane is two QChars and so
// gives four bytes. An empty string gives just the two zeros, which differs from a value of size
// 0.
QByteArray utf16z(const QString& s) {
    QByteArray out;
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out + QByteArray(2, '\0');
}

// The value is held as raw bytes rather than as a QString, so that a case can carry data no string
// would produce: an odd size, a missing terminator, half of a surrogate pair.
struct RoundTripCase {
    const char* what;
    RawValue value;
    const char* expectedLine;  // nullptr: not checked
};

class HiveRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(HiveRoundTrip, KeepsKindAndBytes) {
    const RoundTripCase& c = GetParam();
    Hive hive;
    // create returns the key itself, so the value is set directly on it. One value under one key
    // is enough here; the full layout is checked in HiveText.
    hive.create({QStringLiteral("Software"), QStringLiteral("Test")}).set(QStringLiteral("V"), c.value);
    const QByteArray text = registry::serializeHive(hive);
    if (c.expectedLine) {
        // The line end is part of the searched text, so a longer value that merely starts with the
        // expected one, or one continued on the next line, does not match.
        EXPECT_TRUE(text.contains(QByteArray(c.expectedLine) + "\r\n")) << c.what << "\n" << text.constData();
    }
    QString error;
    const auto parsed = registry::parseHive(text, &error);
    // Must be an ASSERT: the lines below dereference the result. The serialized text is added to
    // the message because the bytes that failed to parse are otherwise lost.
    ASSERT_TRUE(parsed.has_value()) << c.what << ": " << error.toStdString() << "\n" << text.constData();
    const auto* key = parsed->find({QStringLiteral("Software"), QStringLiteral("Test")});
    ASSERT_NE(key, nullptr);
    const auto* v = key->find(QStringLiteral("V"));
    ASSERT_NE(v, nullptr);
    // Kind and data are compared separately, since a REG_SZ written as hex(1) could come back with
    // the right bytes under the wrong kind.
    EXPECT_EQ(v->value.kind, c.value.kind) << c.what;
    EXPECT_EQ(v->value.data, c.value.data) << c.what;
}

// The cast wraps at 256, so the 300 bytes run from 0 to 255 and then from 0 to 43. Every byte
// value is therefore written and read at least once, and the hex text is long enough to need
// several lines.
QByteArray longBytes() {
    QByteArray b;
    for (int i = 0; i < 300; ++i) b.append(static_cast<char>(i));
    return b;
}

// The quoted form is expected where the bytes are whole UTF-16 text with a single terminator at
// the end; otherwise a REG_SZ falls back to hex(1), so no byte is lost. Likewise a REG_DWORD needs
// exactly four bytes for the dword form: 78 56 34 12 is read low byte first and gives 12345678,
// while three bytes become hex(4). The number in the brackets is the kind in hexadecimal, hence b
// for REG_QWORD. The two cases with nullptr check the round trip alone.
INSTANTIATE_TEST_SUITE_P(
    Kinds, HiveRoundTrip,
    ::testing::Values(
        RoundTripCase{
            "REG_SZ", {kind::RegSz, utf16z(QStringLiteral("C:\\Data\\ZKT.mdb"))}, R"("V"="C:\\Data\\ZKT.mdb")"},
        RoundTripCase{"REG_SZ with quotes", {kind::RegSz, utf16z(QStringLiteral("say \"hi\""))}, R"("V"="say \"hi\"")"},
        RoundTripCase{"REG_SZ non-ASCII", {kind::RegSz, utf16z(QStringLiteral("Ærø 😀"))}, "\"V\"=\"Ærø 😀\""},
        RoundTripCase{"empty REG_SZ", {kind::RegSz, utf16z(QString())}, R"("V"="")"},
        RoundTripCase{"REG_SZ with NUL inside",
                      {kind::RegSz, bytes({'a', 0, 0, 0, 'b', 0, 0, 0})},
                      "\"V\"=hex(1):61,00,00,00,62,00,00,00"},
        RoundTripCase{"REG_SZ without terminator", {kind::RegSz, bytes({'a', 0})}, "\"V\"=hex(1):61,00"},
        RoundTripCase{"REG_SZ of odd size", {kind::RegSz, bytes({'a', 0, 0})}, "\"V\"=hex(1):61,00,00"},
        RoundTripCase{"REG_SZ of size 0", {kind::RegSz, {}}, "\"V\"=hex(1):"},
        RoundTripCase{"REG_SZ with a line break", {kind::RegSz, utf16z(QStringLiteral("a\nb"))}, nullptr},
        RoundTripCase{
            "REG_SZ with a lone surrogate", {kind::RegSz, bytes({0x00, 0xD8, 0, 0})}, "\"V\"=hex(1):00,d8,00,00"},
        RoundTripCase{"REG_EXPAND_SZ",
                      {kind::RegExpandSz, utf16z(QStringLiteral("%A%"))},
                      "\"V\"=hex(2):25,00,41,00,25,00,00,00"},
        RoundTripCase{"REG_DWORD", {kind::RegDword, bytes({0x78, 0x56, 0x34, 0x12})}, "\"V\"=dword:12345678"},
        RoundTripCase{"REG_DWORD of 3 bytes", {kind::RegDword, bytes({1, 2, 3})}, "\"V\"=hex(4):01,02,03"},
        RoundTripCase{"REG_BINARY", {kind::RegBinary, bytes({0, 0xab})}, "\"V\"=hex:00,ab"},
        RoundTripCase{"empty REG_BINARY", {kind::RegBinary, {}}, "\"V\"=hex:"},
        RoundTripCase{"long REG_BINARY wraps", {kind::RegBinary, longBytes()}, nullptr},
        RoundTripCase{
            "REG_MULTI_SZ", {kind::RegMultiSz, bytes({'a', 0, 0, 0, 0, 0})}, "\"V\"=hex(7):61,00,00,00,00,00"},
        RoundTripCase{
            "REG_QWORD", {kind::RegQword, bytes({1, 2, 3, 4, 5, 6, 7, 8})}, "\"V\"=hex(b):01,02,03,04,05,06,07,08"},
        RoundTripCase{"REG_NONE", {kind::RegNone, {}}, "\"V\"=hex(0):"},
        RoundTripCase{
            "REG_DWORD_BIG_ENDIAN", {kind::RegDwordBigEndian, bytes({0, 0, 0, 1})}, "\"V\"=hex(5):00,00,00,01"},
        RoundTripCase{"REG_RESOURCE_LIST", {kind::RegResourceList, bytes({9})}, "\"V\"=hex(8):09"},
        RoundTripCase{"large kind number", {0xffff0000u, bytes({9})}, "\"V\"=hex(ffff0000):09"}),
    [](const auto& testCase) { return "case" + std::to_string(testCase.index); });

// Compares the whole text, so the order of keys and values, the blank lines and the escapes are
// all fixed. Three keys on the way down are never created by hand, yet the root, Software and
// Quenvard each get a header, because creating a key brings its parents with it.
TEST(HiveText, IsTheExportFormat) {
    Hive hive;
    auto& key = hive.create({QStringLiteral("Software"), QStringLiteral("Quenvard"), QStringLiteral("Vezediri")});
    key.set(QStringLiteral("DSN"), {kind::RegSz, utf16z(QStringLiteral("C:\\ZKT.mdb"))});
    // The four bytes are low byte first: 30 02 00 00 is 0x00000230, written with all eight digits.
    hive.create({QStringLiteral("Software"), QStringLiteral("Quenvard"), QStringLiteral("Vezediri"),
                 QStringLiteral("Position")})
        .set(QStringLiteral("X"), {kind::RegDword, bytes({0x30, 0x02, 0, 0})});
    // The reference taken above is used again after another key was created, so a change to Hive
    // must keep references to keys valid across create. The empty name is the key's default value,
    // written as @. It stays second, where it was set, and is not moved to the front.
    key.set(QString(), {kind::RegSz, utf16z(QStringLiteral("d"))});
    // A backslash and a quote in a name need the same escapes as in text values, or the name would
    // end at the quote when read back.
    key.set(QStringLiteral("a\\b\"c"), {kind::RegBinary, bytes({1})});
    EXPECT_EQ(registry::serializeHive(hive),
              QByteArray("Windows Registry Editor Version 5.00\r\n"
                         "\r\n"
                         "[HKEY_CURRENT_USER]\r\n"
                         "\r\n"
                         "[HKEY_CURRENT_USER\\Software]\r\n"
                         "\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Quenvard]\r\n"
                         "\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Quenvard\\Vezediri]\r\n"
                         "\"DSN\"=\"C:\\\\ZKT.mdb\"\r\n"
                         "@=\"d\"\r\n"
                         "\"a\\\\b\\\"c\"=hex:01\r\n"
                         "\r\n"
                         "[HKEY_CURRENT_USER\\Software\\Quenvard\\Vezediri\\Position]\r\n"
                         "\"X\"=dword:00000230\r\n"
                         "\r\n"));
}

TEST(HiveText, WrapsLongHexLinesUnderEightyColumns) {
    Hive hive;
    hive.create({QStringLiteral("K")}).set(QStringLiteral("V"), {kind::RegBinary, longBytes()});
    // Splitting at the line feed leaves the carriage return on each line, which is why the limit
    // below is 81: 80 visible characters and the return.
    const QList<QByteArray> lines = registry::serializeHive(hive).split('\n');
    int continued = 0;
    for (const QByteArray& line : lines) {
        EXPECT_LE(line.size(), 81) << line.constData();
        // A continued line ends with a backslash, followed here by the carriage return that the
        // split left in place.
        if (line.endsWith("\\\r")) ++continued;
    }
    // 300 bytes at two digits and a comma take about 900 characters, at least twelve lines of 80.
    // More than five continuations shows that wrapping took place without fixing the exact width.
    EXPECT_GT(continued, 5);
}

// Input our own writer does not produce: a byte order mark, bare line feeds, a comment, the root
// in lower case, spaces around the equals sign, a short dword, an indented continuation,
// upper-case hex digits and the same key listed twice.
TEST(HiveText, ReadsTheFormsOtherToolsWrite) {
    const QByteArray text =
        "\xEF\xBB\xBFWindows Registry Editor Version 5.00\n"
        "; a comment\n"
        "\n"
        "[hkey_current_user\\Software\\X]\n"
        "\"Spaced\" = dword:7\n"
        "\"Wrapped\"=hex(2):41,00,\\\n"
        "    42,00,00,00\n"
        "[HKEY_CURRENT_USER\\Software\\X]\n"
        "\"Later\"=hex:FF\n";
    QString error;
    const auto hive = registry::parseHive(text, &error);
    ASSERT_TRUE(hive.has_value()) << error.toStdString();
    // Looked up in lower case although the text spells the key with capitals. Values from both
    // listings must be found under this one key: the second header adds to the key and does not
    // replace it.
    const auto* key = hive->find({QStringLiteral("software"), QStringLiteral("x")});
    ASSERT_NE(key, nullptr);
    // The single digit is padded as a number, not as text: 7 becomes 07 00 00 00.
    EXPECT_EQ(key->find(QStringLiteral("Spaced"))->value.data, bytes({7, 0, 0, 0}));
    EXPECT_EQ(key->find(QStringLiteral("Wrapped"))->value.kind, kind::RegExpandSz);
    EXPECT_EQ(key->find(QStringLiteral("Wrapped"))->value.data, bytes({'A', 0, 'B', 0, 0, 0}));
    EXPECT_EQ(key->find(QStringLiteral("Later"))->value.data, bytes({0xff}));
    // An empty text lacks the header line and is refused, not taken as an empty hive. A caller for
    // whom an empty file means an empty registry has to handle that before parsing.
    EXPECT_TRUE(registry::parseHive(QByteArray()) == std::nullopt);
}

// The pair is a description for the failure message and the text to parse, in the short notation
// that the test body expands.
class UnparsableHive : public ::testing::TestWithParam<std::pair<const char*, QByteArray>> {};

TEST_P(UnparsableHive, IsRefused) {
    const QByteArray header = "Windows Registry Editor Version 5.00\r\n\r\n";
    const QByteArray& body = GetParam().second;
    // A leading ! marks a complete text, and the mark itself is removed. The other bodies get a
    // valid header in front; without it they would be refused for the missing header, and the
    // fault each is meant to show would go untested.
    const QByteArray text = body.startsWith("!") ? body.mid(1) : header + body;
    EXPECT_FALSE(registry::parseHive(text).has_value()) << GetParam().first;
}

// Each body is close to a valid one, so that its named fault is what gets it refused. The two
// deletions are legal in the export format but have no meaning for a stored hive. In the unknown
// escape the text holds a backslash and the letter n, not a line feed. The dword has nine digits
// where eight are the most that fit.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnparsableHive,
    ::testing::Values(std::pair{"no header", QByteArray("![HKEY_CURRENT_USER\\A]\r\n")},
                      std::pair{"old header", QByteArray("!REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\A]\r\n")},
                      std::pair{"value before any key", QByteArray("\"V\"=dword:1\r\n")},
                      std::pair{"another root", QByteArray("[HKEY_LOCAL_MACHINE\\Software]\r\n")},
                      std::pair{"key deletion", QByteArray("[-HKEY_CURRENT_USER\\Software]\r\n")},
                      std::pair{"value deletion", QByteArray("[HKEY_CURRENT_USER\\A]\r\n\"V\"=-\r\n")},
                      std::pair{"empty key part", QByteArray("[HKEY_CURRENT_USER\\A\\\\B]\r\n")},
                      std::pair{"unclosed key", QByteArray("[HKEY_CURRENT_USER\\A\r\n")},
                      std::pair{"bad byte", QByteArray("[HKEY_CURRENT_USER\\A]\r\n\"V\"=hex:0g\r\n")},
                      std::pair{"three-digit byte", QByteArray("[HKEY_CURRENT_USER\\A]\r\n\"V\"=hex:100\r\n")},
                      std::pair{"trailing comma", QByteArray("[HKEY_CURRENT_USER\\A]\r\n\"V\"=hex:01,\r\n")},
                      std::pair{"dword too long", QByteArray("[HKEY_CURRENT_USER\\A]\r\n\"V\"=dword:123456789\r\n")},
                      std::pair{"unterminated text", QByteArray("[HKEY_CURRENT_USER\\A]\r\n\"V\"=\"abc\r\n")},
                      std::pair{"unknown escape", QByteArray("[HKEY_CURRENT_USER\\A]\r\n\"V\"=\"a\\nb\"\r\n")},
                      std::pair{"continuation at end", QByteArray("[HKEY_CURRENT_USER\\A]\r\n\"V\"=hex:01,\\\r\n")},
                      std::pair{"stray text", QByteArray("[HKEY_CURRENT_USER\\A]\r\nhello\r\n")},
                      std::pair{"invalid UTF-8", QByteArray("[HKEY_CURRENT_USER\\A]\r\n\"V\"=\"\xff\"\r\n")}),
    [](const auto& testCase) { return "case" + std::to_string(testCase.index); });

}  // namespace
}  // namespace vz::support::test
