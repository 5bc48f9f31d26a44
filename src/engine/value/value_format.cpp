/*
 * Renders decoded values as text. Both floating-point widths share javaStyle, which rearranges the
 * shortest digits that read back to the same number. Both date formats are reduced to a day count
 * from 1970 and a second of the day, which isoDateTime prints. Input that doesn't fit its format
 * falls back to a plainer form: the number, the stored text or hex.
 */
#include "engine/value/value_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/base/civil_date.h"

namespace vz::engine {

namespace {

// digits/exponent from the shortest scientific form ("d.ddde±x") of to_chars.
template <typename F> std::string javaStyle(F v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
    // Zero would otherwise land in the exponent branch below and print as 0.0E0.
    if (v == 0) return std::signbit(v) ? "-0.0" : "0.0";
    char buf[64];
    // Runs on the original type, so the float 0.1f gives 0.1 and not the longer digits of its
    // value as a double.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    bool neg = false;
    if (s[0] == '-') {
        neg = true;
        s.erase(0, 1);
    }
    std::size_t e = s.find('e');
    int exp = std::atoi(s.c_str() + e + 1);
    std::string digits;
    for (std::size_t i = 0; i < e; ++i)
        if (s[i] != '.') digits.push_back(s[i]);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = neg ? "-" : "";
    double mag = std::fabs(static_cast<double>(v));
    // Plain notation covers 0.001 up to but not including 10000000. 1234.5 has digits 12345 and
    // exponent 3, so four digits go before the point. 0.00125 has exponent -3, so two zeros follow
    // the point. 1e7 prints as 1.0E7.
    if (mag >= 1e-3 && mag < 1e7) {
        if (exp >= 0) {
            std::size_t intLen = static_cast<std::size_t>(exp) + 1;
            std::string ip = digits.substr(0, std::min(intLen, digits.size()));
            while (ip.size() < intLen) ip.push_back('0');
            std::string fp = digits.size() > intLen ? digits.substr(intLen) : "0";
            out += ip + "." + fp;
        } else {
            out += "0." + std::string(static_cast<std::size_t>(-exp - 1), '0') + digits;
        }
    } else {
        out += digits.substr(0, 1) + "." + (digits.size() > 1 ? digits.substr(1) : "0") + "E" + std::to_string(exp);
    }
    return out;
}

// Rounds down where plain division rounds toward zero, so one millisecond before day 0 falls on
// day -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Expects secondOfDay within 0 to 86399, so callers carry whole days over first.
std::string isoDateTime(std::int64_t daysSinceUnixEpoch, std::int64_t secondOfDay) {
    const CivilDate date = civilFromDays(daysSinceUnixEpoch);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d", static_cast<long long>(date.year), date.month,
                  date.day, static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60));
    return buf;
}

constexpr std::int64_t kMsPerDay = 86400000;
// Day 0 of a stored date is 1899-12-30.
constexpr std::int64_t kDays1899To1970 = 25569;

}  // namespace

std::string formatDouble(double d) { return javaStyle(d); }
std::string formatSingle(float f) { return javaStyle(f); }

std::string formatCurrency(std::int64_t units) {
    bool neg = units < 0;
    // Negating as unsigned gives even the lowest 64-bit value a correct magnitude. The sign is
    // printed apart because -5 units has a whole part of 0 and must still show as -0.0005.
    std::uint64_t mag = neg ? 0 - static_cast<std::uint64_t>(units) : static_cast<std::uint64_t>(units);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%llu.%04llu", neg ? "-" : "", static_cast<unsigned long long>(mag / 10000),
                  static_cast<unsigned long long>(mag % 10000));
    return buf;
}

std::string formatDateTime(double days) {
    // Beyond any date the format can hold, print the stored number rather than invent a date.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return formatDouble(days);
    // In a negative date only the whole part counts backwards, and the fraction is still a time of
    // day going forward: -1.25 is 06:00 on 1899-12-29.
    double whole = std::trunc(days);
    std::int64_t ms =
        static_cast<std::int64_t>(whole) * kMsPerDay +
        static_cast<std::int64_t>(std::llround(std::fmod(std::fabs(days), 1.0) * static_cast<double>(kMsPerDay)));
    // Splitting after rounding lets a fraction that rounds up to a full day move to the next date
    // instead of printing hour 24.
    std::int64_t day = floorDiv(ms, kMsPerDay);
    std::int64_t msOfDay = ms - day * kMsPerDay;
    std::string s = isoDateTime(day - kDays1899To1970, msOfDay / 1000);
    if (msOfDay % 1000 != 0) {
        char buf[8];
        std::snprintf(buf, sizeof buf, ".%03d", static_cast<int>(msOfDay % 1000));
        s += buf;
    }
    return s;
}

// Expects 19 digits of days, a colon, 12 digits of seconds and 7 digits of 100-nanosecond ticks.
// Text that doesn't match is returned unchanged.
std::string formatExtendedDateTime(const std::string& stored) {
    auto digits = [&](std::size_t pos, std::size_t n, std::int64_t& v) {
        if (pos + n > stored.size()) return false;
        v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            char c = stored[pos + i];
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        return true;
    };
    std::int64_t days, seconds, ticks;
    if (!digits(0, 19, days) || stored.size() < 20 || stored[19] != ':' || !digits(20, 12, seconds) ||
        !digits(32, 7, ticks) || days > 3652059 || seconds > 86400LL * 3652059)
        return stored;
    // The seconds may run past one day: 90000 adds a day and leaves 01:00:00.
    days += seconds / 86400;
    seconds %= 86400;
    // 0001-01-01 is 719162 days before 1970-01-01.
    std::string s = isoDateTime(days - 719162, seconds);
    if (ticks != 0) {
        char buf[32];
        // Whole milliseconds print three digits and anything finer prints nine: 5000000 ticks give
        // .500 and 1234567 give .123456700.
        if (ticks % 10000 == 0)
            std::snprintf(buf, sizeof buf, ".%03lld", static_cast<long long>(ticks / 10000));
        else
            std::snprintf(buf, sizeof buf, ".%09lld", static_cast<long long>(ticks * 100));
        s += buf;
    }
    return s;
}

std::string formatGuid(const std::string& b) {
    if (b.size() != 16) return formatHex(b);
    // Goes through unsigned char, since a negative char would widen to eight hex digits.
    auto u = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(b[i])); };
    char buf[48];
    // The first three groups are stored little-endian and are reversed here. Bytes 00 to 0F print
    // as {03020100-0504-0706-0809-0A0B0C0D0E0F}.
    std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", u(3), u(2),
                  u(1), u(0), u(5), u(4), u(7), u(6), u(8), u(9), u(10), u(11), u(12), u(13), u(14), u(15));
    return buf;
}

std::string formatHex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Unsigned, so that the shift yields 0 to 15 and stays a valid index into kHex.
    for (unsigned char c : bytes) {
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    return out;
}

}  // namespace vz::engine
