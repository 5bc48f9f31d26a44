// The value forms and field layouts of value_text.h.
#include "value_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/base/civil_date.h"

namespace vz::cli {
namespace {

char* copy(char* p, std::string_view s) {
    std::memcpy(p, s.data(), s.size());
    return p + s.size();
}

// Whole numbers two digits at a time, from the end, straight into place once the digits are counted.
char* wholeNumber(char* p, std::int64_t value) {
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    std::uint64_t u = static_cast<std::uint64_t>(value);
    if (value < 0) {
        *p++ = '-';
        u = 0 - u;
    }
    int n = 1;
    for (std::uint64_t limit = 10; n < 20 && u >= limit; limit *= 10) ++n;  // 10^20 wraps, unused
    char* const end = p + n;
    char* d = end;
    while (u >= 100) {
        const auto pair = static_cast<std::size_t>(u % 100) * 2;
        u /= 100;
        *--d = kPairs[pair + 1];
        *--d = kPairs[pair];
    }
    if (u >= 10) {
        *--d = kPairs[u * 2 + 1];
        *--d = kPairs[u * 2];
    } else {
        *--d = static_cast<char>('0' + u);
    }
    return end;
}

// Most stored numbers are short decimals ("44.33"): the whole number m over 10^k for the least k at
// which that quotient reads back as v. While |v|·10^k stays below 2^50, the computed v·10^k lies
// within 1/4 of any such m, so the nearest whole number is the one candidate at that k, and the
// least k that reads back gives the shortest digits, the ones to_chars would find. Writes nothing
// and returns null when v is not such a number.
char* shortDecimal(char* p, double v) {
    static constexpr double kPowers[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6};
    const double a = std::fabs(v);
    for (int k = 0; k < 7; ++k) {
        const double scaled = a * kPowers[k];
        if (!(scaled < 0x1p50)) return nullptr;
        const double m = std::nearbyint(scaled);
        if (m / kPowers[k] != a) continue;
        if (v < 0) *p++ = '-';
        char digits[24];
        const auto n = static_cast<int>(wholeNumber(digits, static_cast<std::int64_t>(m)) - digits);
        if (n <= k) {  // below 1: "0.", the zeros, the digits
            p = copy(p, "0.");
            p = std::fill_n(p, k - n, '0');
            return copy(p, {digits, static_cast<std::size_t>(n)});
        }
        p = copy(p, {digits, static_cast<std::size_t>(n - k)});
        if (k == 0) return p;
        *p++ = '.';
        return copy(p, {digits + n - k, static_cast<std::size_t>(k)});
    }
    return nullptr;
}

// The shortest digits from to_chars' scientific form ("-d.ddde+xx"), laid out as value_text.h says.
template <typename F> char* shortest(char* p, F v) {
    if (std::isnan(v)) return copy(p, "NaN");
    if (std::isinf(v)) return copy(p, v < 0 ? "-Infinity" : "Infinity");
    if (v == 0) return copy(p, "0");  // -0 too: a script has no use for the sign of nothing
    if constexpr (sizeof(F) == sizeof(double)) {
        if (char* end = shortDecimal(p, v)) return end;
    }
    // to_chars' own shortest text is this layout when it comes without an exponent, as long as every
    // whole number of that size is exact (beyond, it writes all the digits of the exact value, not
    // the shortest ones): most numbers take this way.
    constexpr F kExactWholes = sizeof(F) == sizeof(float) ? F(1e7) : F(1e15);
    if (std::fabs(v) < kExactWholes) {
        char* end = std::to_chars(p, p + kMaxValueText, v).ptr;
        if (std::find(p, end, 'e') == end) return end;
    }
    char sci[40];
    const char* end = std::to_chars(sci, sci + sizeof sci, v, std::chars_format::scientific).ptr;
    const char* s = sci;
    if (*s == '-') *p++ = *s++;
    char digits[24];
    int n = 0;
    for (; s < end && *s != 'e'; ++s)
        if (*s != '.') digits[n++] = *s;
    int exp = 0;
    std::from_chars(s + 1 + (s[1] == '+'), end, exp);
    while (n > 1 && digits[n - 1] == '0') --n;
    if (exp >= -6 && exp < 21) {
        if (exp < 0) {
            p = copy(p, "0.");
            for (int i = -1; i > exp; --i) *p++ = '0';
            return copy(p, {digits, static_cast<std::size_t>(n)});
        }
        for (int i = 0; i <= exp; ++i) *p++ = i < n ? digits[i] : '0';
        if (n > exp + 1) {
            *p++ = '.';
            p = copy(p, {digits + exp + 1, static_cast<std::size_t>(n - exp - 1)});
        }
        return p;
    }
    *p++ = digits[0];
    if (n > 1) {
        *p++ = '.';
        p = copy(p, {digits + 1, static_cast<std::size_t>(n - 1)});
    }
    *p++ = 'e';
    *p++ = exp < 0 ? '-' : '+';
    return std::to_chars(p, p + 8, exp < 0 ? -exp : exp).ptr;
}

char* twoDigits(char* p, unsigned v) {
    *p++ = static_cast<char>('0' + v / 10);
    *p++ = static_cast<char>('0' + v % 10);
    return p;
}

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::int64_t kDays1899To1970 = 25569;
// 0100-01-01 and 10000-01-01 in days since 1899-12-30: the years Access holds.
constexpr double kFirstDay = -657434.0;
constexpr double kPastLastDay = 2958466.0;

constexpr char kHexDigits[] = "0123456789abcdef";

// The letter after the backslash for each byte the tab-separated layout escapes; 0 for the others.
constexpr std::array<char, 256> kTabEscape = [] {
    std::array<char, 256> t{};
    t['\t'] = 't';
    t['\n'] = 'n';
    t['\r'] = 'r';
    t['\\'] = '\\';
    return t;
}();

bool needsQuotes(std::string_view s) {
    if (s.empty()) return true;
    for (char c : s)
        if (c == ',' || c == '"' || c == '\n' || c == '\r') return true;
    return false;
}

}  // namespace

char* numberText(char* p, double value) { return shortest(p, value); }
char* singleText(char* p, float value) { return shortest(p, value); }

char* dateTimeText(char* p, double days) {
    if (!(days >= kFirstDay && days < kPastLastDay)) return shortest(p, days);
    // The whole part counts days from 1899-12-30; the fraction, taken without its sign, is the time
    // of day (so -1.25 is 1899-12-29 06:00), rounded to the millisecond.
    const double whole = std::trunc(days);
    const std::int64_t ms = static_cast<std::int64_t>(whole) * kMsPerDay +
                            std::llround(std::fmod(std::fabs(days), 1.0) * static_cast<double>(kMsPerDay));
    std::int64_t day = ms / kMsPerDay;
    if (ms % kMsPerDay < 0) --day;
    const std::int64_t msOfDay = ms - day * kMsPerDay;
    const engine::CivilDate date = engine::civilFromDays(day - kDays1899To1970);
    if (date.year < 1000) *p++ = '0';  // four digits at least; the range keeps the year from 100 to 10000
    p = std::to_chars(p, p + 8, date.year).ptr;
    *p++ = '-';
    p = twoDigits(p, date.month);
    *p++ = '-';
    p = twoDigits(p, date.day);
    *p++ = 'T';
    const auto seconds = static_cast<unsigned>(msOfDay / 1000);
    p = twoDigits(p, seconds / 3600);
    *p++ = ':';
    p = twoDigits(p, seconds / 60 % 60);
    *p++ = ':';
    p = twoDigits(p, seconds % 60);
    if (const auto milli = static_cast<unsigned>(msOfDay % 1000); milli != 0) {
        *p++ = '.';
        *p++ = static_cast<char>('0' + milli / 100);
        p = twoDigits(p, milli % 100);
    }
    return p;
}

ValueForm valueFormOf(std::string_view t) {
    if (t == "Boolean") return ValueForm::Boolean;
    if (t == "Single") return ValueForm::Single;
    if (t == "DateTime") return ValueForm::DateTime;
    if (t == "DateTimeExtended") return ValueForm::DateTimeExtended;
    if (t == "GUID") return ValueForm::Guid;
    return ValueForm::Plain;
}

void FieldWriter::text(std::string_view value) {
    separate();
    if (layout_ == Layout::Csv) {
        if (!needsQuotes(value)) return out_.put(value);
        out_.put('"');
        for (std::size_t q; (q = value.find('"')) != std::string_view::npos; value.remove_prefix(q + 1)) {
            out_.put(value.substr(0, q + 1));
            out_.put('"');
        }
        out_.put(value);
        out_.put('"');
        return;
    }
    std::size_t run = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char escaped = kTabEscape[static_cast<unsigned char>(value[i])];
        if (!escaped) continue;
        out_.put(value.substr(run, i - run));
        out_.put('\\');
        out_.put(escaped);
        run = i + 1;
    }
    out_.put(value.substr(run));
}

void FieldWriter::missing() {
    separate();
    if (layout_ == Layout::TabSeparated) out_.put("\\N");
}

void FieldWriter::integer(std::int64_t value) {
    separate();
    out_.commit(wholeNumber(out_.room(kMaxValueText), value));
}

void FieldWriter::number(double value) {
    separate();
    out_.commit(numberText(out_.room(kMaxValueText), value));
}

void FieldWriter::single(float value) {
    separate();
    out_.commit(singleText(out_.room(kMaxValueText), value));
}

void FieldWriter::boolean(bool value) {
    separate();
    out_.put(value ? "true" : "false");
}

void FieldWriter::dateTime(double days) {
    separate();
    out_.commit(dateTimeText(out_.room(kMaxValueText), days));
}

void FieldWriter::hex(std::string_view bytes) {
    separate();
    for (unsigned char b : bytes) {
        out_.put(kHexDigits[b >> 4]);
        out_.put(kHexDigits[b & 15]);
    }
}

void FieldWriter::guid(std::string_view b) {
    if (b.size() != 16) return hex(b);
    separate();
    // The first three groups are stored little-endian.
    static constexpr int kOrder[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    static constexpr char kUpper[] = "0123456789ABCDEF";
    out_.put('{');
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out_.put('-');
        const auto byte = static_cast<unsigned char>(b[static_cast<std::size_t>(kOrder[i])]);
        out_.put(kUpper[byte >> 4]);
        out_.put(kUpper[byte & 15]);
    }
    out_.put('}');
}

void FieldWriter::endRow() {
    out_.put(layout_ == Layout::Csv ? "\r\n" : "\n");
    started_ = false;
}

}  // namespace vz::cli
