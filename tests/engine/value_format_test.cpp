// How values print in dumps: numbers that read back exactly in the fixed layout, dates from the
// stored day counts (negative days keep a positive time of day), and the extended date text.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/format/text_codec.h"
#include "engine/value/value_decode.h"
#include "engine/value/value_format.h"

using namespace vz::engine;

// Plain digits are used from 0.001 up to just below 1.0e7, and an exponent in the cases outside
// that range: 9999999.0 stays plain, 1.0e7 becomes 1.0E7. At least one fraction digit is kept, and
// negative zero keeps its sign.
TEST(ValueFormat, Doubles) {
    struct Case {
        double d;
        const char* text;
    };
    for (const Case& c : {Case{12.0, "12.0"}, Case{-6.3, "-6.3"}, Case{1.0e-5, "1.0E-5"}, Case{0.0, "0.0"},
                          Case{-0.0, "-0.0"}, Case{0.001, "0.001"}, Case{9999999.0, "9999999.0"}, Case{1.0e7, "1.0E7"},
                          Case{123456789.25, "1.2345678925E8"}, Case{0.1 + 0.2, "0.30000000000000004"},
                          Case{std::numeric_limits<double>::quiet_NaN(), "NaN"},
                          Case{-std::numeric_limits<double>::infinity(), "-Infinity"}})
        EXPECT_EQ(formatDouble(c.d), c.text) << c.text;
}

TEST(ValueFormat, SinglesUseTheFloatsOwnShortestDigits) {
    EXPECT_EQ(formatSingle(1.27413E-10f), "1.27413E-10");
    EXPECT_EQ(formatSingle(2583.2092f), "2583.2092");
    EXPECT_EQ(formatSingle(0.1f), "0.1");  // not the double 0.10000000149011612
}

// The argument counts ten-thousandths, so 35000 is 3.5000.
TEST(ValueFormat, CurrencyHasFourFractionDigits) {
    EXPECT_EQ(formatCurrency(35000), "3.5000");
    // Dividing -833 by 10000 as integers gives 0 and drops the minus, so the sign has to be
    // carried separately from the whole part.
    EXPECT_EQ(formatCurrency(-833), "-0.0833");
    EXPECT_EQ(formatCurrency(0), "0.0000");
    // The smallest 64-bit value has no positive counterpart in the same type, so negating it to
    // get the digits would overflow.
    EXPECT_EQ(formatCurrency(std::numeric_limits<std::int64_t>::min()), "-922337203685477.5808");
}

// The whole part counts days from 1899-12-30, and the size of the fraction is the time of day. So
// -1.25 is one day back plus a quarter day, 06:00 on the 29th; rounding down to -2 would give
// 18:00 on the 28th.
TEST(ValueFormat, DateTimes) {
    struct Case {
        double days;
        const char* text;
    };
    // Milliseconds are printed only when they are not zero after rounding. The last case rounds to
    // 86,400,000 ms, a whole day, which must become the next midnight and not 24:00:00.
    for (const Case& c :
         {Case{0.0, "1899-12-30T00:00:00"}, Case{1.5, "1899-12-31T12:00:00"}, Case{-1.25, "1899-12-29T06:00:00"},
          Case{45000.0, "2023-03-15T00:00:00"}, Case{45000.0 + 0.5 / 86400.0, "2023-03-15T00:00:00.500"},
          Case{45000.0 + 0.4 / 86400000.0, "2023-03-15T00:00:00"},  // rounds to the millisecond
          Case{1.0 - 0.1 / 86400000.0, "1899-12-31T00:00:00"}})     // rounding carries into the day
        EXPECT_EQ(formatDateTime(c.days), c.text) << c.days;
    // Values that are no calendar date come out in the layout of formatDouble.
    EXPECT_EQ(formatDateTime(std::numeric_limits<double>::quiet_NaN()), "NaN");
    EXPECT_EQ(formatDateTime(1e300), "1.0E300");
}

TEST(ValueFormat, ExtendedDateTimes) {
    // The first field counts days from 0001-01-01, the second units of 100 ns: 459000000000 is
    // 45,900 seconds, 12:45:00. The length 42 keeps the trailing NUL in the string, which must not
    // disturb the parsing.
    EXPECT_EQ(formatExtendedDateTime(std::string("0000000000000737592:0000000459000000000:7\0", 42)),
              "2020-06-17T12:45:00");
    // 1234567 units are 0.1234567 s, printed with nine digits, while the whole milliseconds of the
    // next case take three.
    EXPECT_EQ(formatExtendedDateTime("0000000000000000000:0000000000001234567:7"), "0001-01-01T00:00:00.123456700");
    EXPECT_EQ(formatExtendedDateTime("0000000000000000000:0000000000011230000:7"), "0001-01-01T00:00:01.123");
    // Text that does not parse is returned unchanged.
    EXPECT_EQ(formatExtendedDateTime("not a date"), "not a date");
}

// The first three groups are stored low byte first, so bytes 0 to 3 print as 03020100; the last
// eight bytes print in stored order.
TEST(ValueFormat, GuidsAndBinary) {
    std::string g;
    for (int i = 0; i < 16; ++i) g.push_back(static_cast<char>(i));
    EXPECT_EQ(formatGuid(g), "{03020100-0504-0706-0809-0A0B0C0D0E0F}");
    EXPECT_EQ(formatHex(std::string("\x00\xff\x10", 3)), "00ff10");
}

TEST(ValueFormat, Decimals) {
    // The lowest byte is at index 12 and the next at 13: 0x39 + 0x30 * 256 = 57 + 12288.
    const std::uint8_t one[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x39, 0x30, 0, 0};  // 12345
    ByteView mag(one, 16);
    EXPECT_EQ(decimalText(false, mag, 2), "123.45");
    // A scale beyond the five digits pads with zeros after the point.
    EXPECT_EQ(decimalText(true, mag, 7), "-0.0012345");
    EXPECT_EQ(decimalText(false, mag, 0), "12345");
    const std::uint8_t zero[16] = {};
    // Zero drops the minus sign, unlike a double, but still shows its scale.
    EXPECT_EQ(decimalText(true, ByteView(zero, 16), 3), "0.000");
}

TEST(TextCodec, CompressedAndPlainUnicode) {
    struct Case {
        std::string stored;
        std::string text;
    };
    // After the FF FE prefix each character takes one byte, and a zero byte switches to two-byte
    // units, low byte first, and back: 61, 00, 92 21, 00, 62 gives a, U+2192, b. Without the
    // prefix the text is plain UTF-16. The literals are split because a hex escape would swallow a
    // following letter such as "a".
    const std::vector<Case> cases = {
        {std::string("\xff\xfe"
                     "abc",
                     5),
         "abc"},
        {std::string("\xff\xfe"
                     "H\xf8st",
                     6),
         "H\xc3\xb8st"},  // Høst
        {std::string("\xff\xfe"
                     "a\x00\x92\x21\x00"
                     "b",
                     8),
         "a\xe2\x86\x92"
         "b"},                                                           // a→b
        {std::string("A\x00\x3d\xd8\x00\xde", 6), "A\xf0\x9f\x98\x80"},  // A😀 (surrogates)
        {std::string("\x3d\xd8", 2), "\xef\xbf\xbd"},                    // lone surrogate
        {std::string("\xff\xfe", 2), ""},
        // Longer runs, read eight bytes at a time up to the first byte that is not plain ASCII.
        {std::string("\xff\xfe"
                     "Tournament Bj\xf8rn Hansen",
                     25),
         "Tournament Bj\xc3\xb8rn Hansen"},
        {std::string("\xff\xfe"
                     "abcdefgh\x00\x92\x21\x00"
                     "ijklmnopq",
                     23),
         "abcdefgh\xe2\x86\x92ijklmnopq"},
        {std::string("\xff\xfe"
                     "\x01\x7f"
                     "abcdefghijklmn\x80",
                     19),
         "\x01\x7f"
         "abcdefghijklmn\xc2\x80"},
        {std::string("\xff\xfe"
                     "\x01\x7f"
                     "abcdefghijklmn",
                     18),
         "\x01\x7f"
         "abcdefghijklmn"},
    };
    // The views share one scratch buffer, left holding the previous case's text.
    std::string scratch = "left over from an earlier value, longer than any case";
    for (const Case& c : cases) {
        ByteView b(reinterpret_cast<const std::uint8_t*>(c.stored.data()), c.stored.size());
        EXPECT_EQ(decodeUnicodeText(b), c.text);
        EXPECT_EQ(unicodeTextView(b, scratch), c.text);
    }
    // Compressed ASCII is UTF-8 already: the view is the stored bytes themselves.
    const std::string plain(
        "\xff\xfe"
        "abc",
        5);
    // Comparing addresses, not text, proves that nothing was copied; the 2 skips the prefix.
    EXPECT_EQ(
        unicodeTextView(ByteView(reinterpret_cast<const std::uint8_t*>(plain.data()), plain.size()), scratch).data(),
        plain.data() + 2);

    struct CodePageCase {
        std::string stored;
        std::string text;
    };
    // 0x80 is the euro sign in code page 1252, and a zero byte here is an ordinary character, not
    // a switch.
    const std::vector<CodePageCase> codePageCases = {
        {"\x80\xe6\xf8\xe5", "\xe2\x82\xac\xc3\xa6\xc3\xb8\xc3\xa5"},  // €æøå
        {"plain", "plain"},
        {std::string("a\x00"
                     "b",
                     3),
         std::string("a\x00"
                     "b",
                     3)},
        {"", ""},
    };
    for (const CodePageCase& c : codePageCases) {
        ByteView b(reinterpret_cast<const std::uint8_t*>(c.stored.data()), c.stored.size());
        EXPECT_EQ(decodeCodePageText(b, 1252), c.text);
        EXPECT_EQ(codePageTextView(b, 1252, scratch), c.text);
    }
}
