// The value forms and field layouts scripts read (value_text.h): one form per kind of value, a row
// that stays one line in the tab-separated layout, RFC 4180 quoting in CSV, and output that does not
// change where the buffer hands it on.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <sstream>
#include <vector>

#include "engine/value/value_format.h"
#include "value_text.h"

namespace vz::cli {
namespace {

// Writes one row and returns it with its line end. The inner block matters: the buffer may hold
// text back until it is destroyed, so the stream is read only after that. The writer is declared
// after the buffer it refers to and is therefore destroyed before it.
std::string row(Layout layout, const std::function<void(FieldWriter&)>& fields) {
    std::ostringstream s;
    {
        OutputBuffer buffer(s);
        FieldWriter w(buffer, layout);
        fields(w);
        w.endRow();
    }
    return s.str();
}

// Returns the row without its \n. The check is an EXPECT because ASSERT cannot be used in a
// function that returns a value.
std::string tsv(const std::function<void(FieldWriter&)>& fields) {
    std::string line = row(Layout::TabSeparated, fields);
    EXPECT_EQ(line.back(), '\n');
    line.pop_back();
    return line;
}

TEST(CliValueText, EachKindOfValueHasOneForm) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<void(FieldWriter&)> write;
        const char* text;
    };
    // Dates are days since 1899-12-30 with the time as a fraction: 45000.75 is 18:00 on day 45000.
    // Before day zero the fraction still counts forward in the day, so -1.25 is day -1 at 06:00.
    // Times round to milliseconds, and 86399.9996 seconds round up to the next midnight. Days
    // outside the years 100 to 9999 are written as plain numbers.
    const Case cases[] = {
        {"whole number", [](FieldWriter& w) { w.integer(-3); }, "-3"},
        {"zero", [](FieldWriter& w) { w.integer(0); }, "0"},
        {"odd number of digits", [](FieldWriter& w) { w.integer(-100); }, "-100"},
        {"largest whole number", [](FieldWriter& w) { w.integer(std::numeric_limits<std::int64_t>::max()); },
         "9223372036854775807"},
        {"smallest whole number", [](FieldWriter& w) { w.integer(std::numeric_limits<std::int64_t>::min()); },
         "-9223372036854775808"},
        {"fraction with a decimal point", [](FieldWriter& w) { w.number(44.33); }, "44.33"},
        {"currency amount", [](FieldWriter& w) { w.number(1234.5); }, "1234.5"},
        {"whole double", [](FieldWriter& w) { w.number(12.0); }, "12"},
        {"negative fraction", [](FieldWriter& w) { w.number(-0.5); }, "-0.5"},
        {"shortest that reads back", [](FieldWriter& w) { w.number(0.1 + 0.2); }, "0.30000000000000004"},
        {"small, still plain", [](FieldWriter& w) { w.number(0.000001); }, "0.000001"},
        {"smaller, exponent", [](FieldWriter& w) { w.number(1.5e-7); }, "1.5e-7"},
        {"large, still plain", [](FieldWriter& w) { w.number(1.2345678901234568e20); }, "123456789012345680000"},
        {"larger, exponent", [](FieldWriter& w) { w.number(1e21); }, "1e+21"},
        {"huge", [](FieldWriter& w) { w.number(-2.5e300); }, "-2.5e+300"},
        {"negative zero", [](FieldWriter& w) { w.number(-0.0); }, "0"},
        {"not a number", [nan](FieldWriter& w) { w.number(nan); }, "NaN"},
        {"infinity", [inf](FieldWriter& w) { w.number(-inf); }, "-Infinity"},
        {"single with its own digits", [](FieldWriter& w) { w.single(0.1f); }, "0.1"},
        {"single fraction", [](FieldWriter& w) { w.single(3.14159f); }, "3.14159"},
        {"large single, its own digits", [](FieldWriter& w) { w.single(3e10f); }, "30000000000"},
        {"date at midnight", [](FieldWriter& w) { w.dateTime(45000.0); }, "2023-03-15T00:00:00"},
        {"date with time", [](FieldWriter& w) { w.dateTime(45000.75); }, "2023-03-15T18:00:00"},
        {"date with milliseconds", [](FieldWriter& w) { w.dateTime(45000.0 + 0.5 / 86400); },
         "2023-03-15T00:00:00.500"},
        {"time of day zero", [](FieldWriter& w) { w.dateTime(0.5); }, "1899-12-30T12:00:00"},
        {"before day zero", [](FieldWriter& w) { w.dateTime(-1.25); }, "1899-12-29T06:00:00"},
        {"first day Access holds", [](FieldWriter& w) { w.dateTime(-657434.0); }, "0100-01-01T00:00:00"},
        {"last second Access holds", [](FieldWriter& w) { w.dateTime(2958465.0 + 86399.0 / 86400); },
         "9999-12-31T23:59:59"},
        {"rounded to the next day", [](FieldWriter& w) { w.dateTime(45000.0 + 86399.9996 / 86400); },
         "2023-03-16T00:00:00"},
        {"before the years Access holds", [](FieldWriter& w) { w.dateTime(-700000.0); }, "-700000"},
        {"after them", [](FieldWriter& w) { w.dateTime(3e6); }, "3000000"},
        {"a date that is no number", [nan](FieldWriter& w) { w.dateTime(nan); }, "NaN"},
        {"true", [](FieldWriter& w) { w.boolean(true); }, "true"},
        {"false", [](FieldWriter& w) { w.boolean(false); }, "false"},
        {"bytes", [](FieldWriter& w) { w.hex(std::string("\x00\x7f\xff", 3)); }, "007fff"},
        {"guid",
         [](FieldWriter& w) {
             // The first three groups are stored with their low byte first, so 33 22 11 00 reads
             // 00112233, while the last eight bytes keep their order. The length is given because
             // the fourth byte is zero and would end a C string.
             w.guid({"\x33\x22\x11\x00\x55\x44\x77\x66\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16});
         },
         "{00112233-4455-6677-8899-AABBCCDDEEFF}"},
        {"guid of another length", [](FieldWriter& w) { w.guid("\x01\x02"); }, "0102"},
        {"text", [](FieldWriter& w) { w.text("Sommer-cup ÆØÅ"); }, "Sommer-cup ÆØÅ"},
    };
    for (const Case& c : cases) {
        // Each case runs in both layouts. None of these texts holds a comma, quote or line break,
        // so CSV must give the same characters unquoted.
        EXPECT_EQ(tsv(c.write), c.text) << c.what;
        EXPECT_EQ(row(Layout::Csv, c.write), std::string(c.text) + "\r\n") << c.what << " needs no quotes";
    }
}

TEST(CliValueText, DatesMatchTheDumpsFormWhereAccessHoldsThem) {
    // A fixed seed gives the same values on each run, so a failure can be repeated.
    std::mt19937_64 random(11);
    std::uniform_real_distribution<double> days(-657434.0, 2958465.0);
    std::uniform_int_distribution<std::int64_t> seconds(0, 86399);
    for (int i = 0; i < 20000; ++i) {
        // Whole seconds and arbitrary fractions, on both sides of day zero.
        const double whole = std::trunc(days(random));
        // The seconds are added away from zero, because a negative date's fraction is read by its
        // size: day -1 with 21600 seconds is -1.25, which is 06:00. Adding them with a plus sign
        // would give -0.75, a time on day zero. Odd rounds use whole seconds and even rounds an
        // arbitrary fraction.
        const double d =
            i % 2 ? whole + (whole < 0 ? -1.0 : 1.0) * static_cast<double>(seconds(random)) / 86400 : days(random);
        char buf[kMaxValueText];
        // The buffer is not cleared between rounds, so the text is bounded by what the function
        // returns and not by a terminator.
        const std::string text(buf, dateTimeText(buf, d));
        ASSERT_EQ(text, engine::formatDateTime(d)) << std::hexfloat << d;
    }
}

TEST(CliValueText, NumbersReadBackAsTheSameValue) {
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        double d;
        // Random bits, not a random range, reach every exponent of a double, the very small ones
        // included. Patterns that are infinite or not a number are skipped below.
        const std::uint64_t bits = random();
        std::memcpy(&d, &bits, sizeof d);
        if (!std::isfinite(d)) continue;
        char buf[kMaxValueText];
        const std::string text(buf, numberText(buf, d));
        ASSERT_EQ(std::strtod(text.c_str(), nullptr), d == 0 ? 0.0 : d) << text;
        // Besides the digits only a sign, a point and an exponent may occur, which rules out a
        // decimal comma or a grouping mark.
        ASSERT_EQ(text.find_first_not_of("0123456789.-+e"), std::string::npos) << text;
        float f = static_cast<float>(d);
        // Many doubles are too large for a float. Only the single form is skipped for them; the
        // double form has been checked by now.
        if (!std::isfinite(f)) continue;
        const std::string single(buf, singleText(buf, f));
        ASSERT_EQ(std::strtof(single.c_str(), nullptr), f == 0 ? 0.0f : f) << single;
    }
}

// The significant digits of a number's text, without leading or trailing zeros.
std::string significantDigits(std::string_view t) {
    // The exponent's digits are not digits of the number. Without an 'e', find gives npos and the
    // whole text stays.
    t = t.substr(0, t.find('e'));
    std::string ds;
    for (char c : t)
        if (c >= '0' && c <= '9') ds += c;
    // "0.00120" becomes 000120, then 120, then 12, the same as "1.2e-3". When there are no digits
    // but zeros, find_first_not_of gives npos, and min turns that into erasing the whole string.
    ds.erase(0, std::min(ds.find_first_not_of('0'), ds.size()));
    while (!ds.empty() && ds.back() == '0') ds.pop_back();
    return ds;
}

// A number's text reads back as the number, is plain exactly in its range, carries no more
// significant digits than to_chars' shortest exponent form, and ends no fraction in a zero.
void expectShortestText(double d) {
    char buf[kMaxValueText];
    const std::string text(buf, numberText(buf, d));
    ASSERT_EQ(std::strtod(text.c_str(), nullptr), d) << text;
    // Zero is written without an exponent but lies outside this range, so callers must leave it
    // out.
    const bool plain = std::fabs(d) >= 1e-6 && std::fabs(d) < 1e21;
    ASSERT_EQ(text.find('e') == std::string::npos, plain) << text;
    char sci[64];
    const char* end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
    // Compared by digits because the layouts differ: 1234.5 and 1.2345e+03 both give 12345, and
    // 100 and 1e+02 both give 1.
    ASSERT_EQ(significantDigits(text), significantDigits({sci, static_cast<std::size_t>(end - sci)})) << text;
    // A whole number such as 100 may end in a zero, so only text with a point is checked.
    if (text.find('.') != std::string::npos) {
        ASSERT_NE(text.back(), '0') << text;
    }
}

TEST(CliValueText, NumbersOfEveryMagnitudeArePlainOnlyInTheirRange) {
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> mantissa(1.0, 10.0);
    // Exponents from -9 to 23 pass both ends of the plain range, 1e-6 and 1e21.
    std::uniform_int_distribution<int> exponent(-9, 23);
    for (int i = 0; i < 20000; ++i) {
        const int e = exponent(random);
        // Rounding to six decimals keeps most mantissas short, and odd rounds are negative.
        const double d = (i % 2 ? -1 : 1) * std::round(mantissa(random) * 1e6) / 1e6 * std::pow(10.0, e);
        // A failed ASSERT leaves only the helper. The wrapper ends the test too, so one fault does
        // not report thousands of numbers.
        ASSERT_NO_FATAL_FAILURE(expectShortestText(d));
    }
}

TEST(CliValueText, WholeNumbersOfEveryLength) {
    std::vector<std::int64_t> values = {std::numeric_limits<std::int64_t>::min(),
                                        std::numeric_limits<std::int64_t>::max()};
    // Stopping at max / 10 keeps both 10 * power - 1 and the loop's own step from overflowing. The
    // last power is 10^17, so 19-digit values come only from the two limits put in first.
    for (std::int64_t power = 1; power <= std::numeric_limits<std::int64_t>::max() / 10; power *= 10)
        for (const std::int64_t v : {power - 1, power, power + 1, 10 * power - 1}) {
            values.push_back(v);
            values.push_back(-v);
        }
    for (const std::int64_t v : values) {
        char expected[24];
        const char* end = std::to_chars(expected, expected + sizeof expected, v).ptr;
        EXPECT_EQ(tsv([v](FieldWriter& w) { w.integer(v); }),
                  std::string_view(expected, static_cast<std::size_t>(end - expected)));
    }
}

// Numbers with a few decimals take a way of their own; their neighbours one step away must not be
// taken for them, and neither must numbers on either side of where that way stops.
TEST(CliValueText, ShortDecimalsAndTheirNeighboursKeepTheShortestDigits) {
    std::mt19937_64 random(5);
    std::uniform_int_distribution<int> places(0, 8);
    std::uniform_int_distribution<int> width(1, 17);
    for (int i = 0; i < 200000; ++i) {
        const int k = places(random);
        const auto m = static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(std::pow(10.0, width(random))));
        const double d = (i % 2 ? -1.0 : 1.0) * static_cast<double>(m) / std::pow(10.0, k);
        // Zero has no place in the helper's range check.
        if (d == 0) continue;
        ASSERT_NO_FATAL_FAILURE(expectShortestText(d));
        ASSERT_NO_FATAL_FAILURE(expectShortestText(std::nextafter(d, 0.0)));
        // 2 * d has the sign of d and is larger in size, so this steps away from zero for negative
        // numbers too: from -1.5 the target is -3.
        ASSERT_NO_FATAL_FAILURE(expectShortestText(std::nextafter(d, 2 * d)));
    }
    for (const double edge : {0x1p50, 0x1p50 / 1e6, 0x1p50 / 1e3, 1e-6, 1e-7, 0.1 + 0.2, 1.0 / 3, 4503599627370497.0}) {
        ASSERT_NO_FATAL_FAILURE(expectShortestText(edge));
        // The number just below 1e-6 must already switch to an exponent, while 1e-6 itself stays
        // plain.
        ASSERT_NO_FATAL_FAILURE(expectShortestText(std::nextafter(edge, 0.0)));
        ASSERT_NO_FATAL_FAILURE(expectShortestText(std::nextafter(edge, 2 * edge)));
    }
}

TEST(CliValueText, ARowIsOneLineWithOneFieldPerColumn) {
    // Five fields give four tabs. Tab, line feed, carriage return and backslash are escaped, so
    // the text \N comes out with two backslashes and stays apart from a missing value.
    auto values = [](FieldWriter& w) {
        w.text("a\tb\nc\r\\d");
        w.missing();
        w.text("");
        w.text("\\N");
        w.integer(7);
    };
    EXPECT_EQ(row(Layout::TabSeparated, values), "a\\tb\\nc\\r\\\\d\t\\N\t\t\\\\N\t7\n")
        << "a missing value is \\N, and a text that reads like it is not";
}

TEST(CliValueText, CsvQuotesOnlyWhatNeedsIt) {
    struct Case {
        const char* value;
        const char* field;
    };
    // Comma, quote, line feed, carriage return and emptiness call for quotes; a tab or a space at
    // the end does not. Quotes inside are doubled, so a lone quote becomes four characters.
    const Case cases[] = {
        {"plain", "plain"},   {"tab\tand space ", "tab\tand space "},
        {"a,b", "\"a,b\""},   {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"\"", "\"\"\"\""},   {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""}, {"", "\"\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(row(Layout::Csv, [&](FieldWriter& w) { w.text(c.value); }), std::string(c.field) + "\r\n") << c.value;
    EXPECT_EQ(row(Layout::Csv,
                  [](FieldWriter& w) {
                      w.missing();
                      w.text("");
                      w.missing();
                  }),
              ",\"\",\r\n")
        << "a missing value is an empty field, an empty text a quoted one";
}

TEST(CliValueText, OutputDoesNotChangeWhereTheBufferHandsItOn) {
    // Values of every size across many blocks, one of them larger than a block.
    std::string expected;
    std::ostringstream s;
    {
        OutputBuffer buffer(s);
        FieldWriter w(buffer, Layout::TabSeparated);
        for (int i = 0; i < 50000; ++i) {
            // Lengths run from 0 to 96 while the numbers grow, so block ends fall at many
            // different places inside fields and between them. The changing letter makes a lost or
            // repeated piece visible.
            const std::string text(static_cast<std::size_t>(i % 97), static_cast<char>('a' + i % 26));
            w.integer(i);
            w.text(text);
            // A quarter is exact in binary, so the expected text is simply the whole number
            // followed by ".25".
            w.number(i + 0.25);
            w.endRow();
            expected += std::to_string(i) + "\t" + text + "\t" + std::to_string(i) + ".25\n";
        }
        const std::string large(3 * OutputBuffer::kBlock + 17, 'x');
        w.text(large);
        w.endRow();
        expected += large + "\n";
    }
    // Read after the block has closed and the buffer is gone. Both strings run to megabytes, and
    // EXPECT_TRUE keeps them out of a failure report.
    EXPECT_TRUE(s.str() == expected);
}

}  // namespace
}  // namespace vz::cli
