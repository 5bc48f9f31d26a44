/*
 * Turns result cells into the text the grid shows, with a decimal comma throughout. displayField()
 * chooses first by the kind of the cell and then by the declared column type, and hands the value
 * to one formatter. The date and currency formatters pass numbers they cannot show on to
 * formatReal(), so such a value still appears as a number. Nothing here keeps state between calls.
 */
#include "display_text.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vz::data {
namespace {

constexpr const char* kNoBreakSpace = "\xC2\xA0";

std::string twoDigits(long long v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02lld", v);
    return buf;
}

// Days since 1970-01-01 to a proleptic Gregorian date (Howard Hinnant's algorithm).
void civilFromDays(long long z, long long& y, long long& m, long long& d) {
    z += 719468;
    // Subtracting 146096 makes the division round down for negative z: -1 gives era -1, where
    // plain division would give 0.
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    long long doe = z - era * 146097;
    long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = yoe + era * 400;
    long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    long long mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 10 and 11 are January and February. They belong to the next
    // calendar year, hence the ++y below.
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // As a signed char, a byte from 0x80 up would be negative and index before the table.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string guidText(const std::string& b) {
    if (b.size() != 16) return hex(b);
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    char buf[40];
    // The first three groups are stored little-endian.
    std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", byte(3),
                  byte(2), byte(1), byte(0), byte(5), byte(4), byte(7), byte(6), byte(8), byte(9), byte(10), byte(11),
                  byte(12), byte(13), byte(14), byte(15));
    return buf;
}

std::string withDecimalComma(std::string s) {
    for (char& c : s)
        if (c == '.') c = ',';
    return s;
}

}  // namespace

std::string formatDateTime(double days) {
    // Outside years 100 to 9999 Access has no date; show the number rather than a wrong date.
    if (!std::isfinite(days) || days < -657434.0 || days >= 2958466.0) return formatReal(days, false);
    // The whole part counts days from 30.12.1899; the fraction, taken without its sign, is the time.
    double whole = std::trunc(days);
    long long day = static_cast<long long>(whole);
    // For -1.25 the whole part is -1 and the time 21600 seconds, which gives 29.12.1899 06:00:00.
    long long seconds = std::llround(std::fabs(days - whole) * 86400.0);
    // Rounding can reach a full day: 1.999999 gives 86400 seconds, which becomes day 2 at midnight
    // and not 24:00:00.
    if (seconds >= 86400) {
        seconds -= 86400;
        ++day;
    }
    long long y = 0, m = 0, d = 0;
    civilFromDays(day - 25569, y, m, d);
    std::string date = twoDigits(d) + "." + twoDigits(m) + "." + std::to_string(y);
    std::string time = twoDigits(seconds / 3600) + ":" + twoDigits(seconds / 60 % 60) + ":" + twoDigits(seconds % 60);
    // Midnight is tested before day 0, so 0.0 shows as 30.12.1899 while 0.25 shows only 06:00:00.
    if (seconds == 0) return date;
    if (day == 0) return time;
    return date + " " + time;
}

std::string formatCurrency(double amount) {
    if (!std::isfinite(amount)) return formatReal(amount, false);
    long long cents = std::llround(std::fabs(amount) * 100.0);
    std::string digits = std::to_string(cents / 100);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A space goes in wherever the digits left are a multiple of three, so 1234567 is split
        // before its second and fifth digits.
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += kNoBreakSpace;
        grouped += digits[i];
    }
    // The sign is decided after rounding, so -0.004 shows as 0,00 without a minus.
    std::string sign = (amount < 0 && cents != 0) ? "-" : "";
    return "kr " + sign + grouped + "," + twoDigits(cents % 100);
}

std::string formatReal(double value, bool single) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char buf[40];
    // The fewest significant digits that read back as the same value.
    int maxDigits = single ? 9 : 17;
    // 0.1 already reads back at 15 digits and prints as 0,1, as %G drops trailing zeros; 0.1 + 0.2
    // needs all 17. Singles are compared as float, because the widened double differs from what
    // the short text reads back as.
    for (int p = single ? 7 : 15; p <= maxDigits; ++p) {
        std::snprintf(buf, sizeof buf, "%.*G", p, value);
        if (single ? static_cast<float>(std::strtod(buf, nullptr)) == static_cast<float>(value)
                   : std::strtod(buf, nullptr) == value)
            break;
    }
    return withDecimalComma(buf);
}

Field displayField(const sql::Cell& cell, const std::string& type) {
    Field f;
    f.isNull = cell.kind == sql::Cell::Kind::Null;
    switch (cell.kind) {
    case sql::Cell::Kind::Null:
        break;
    case sql::Cell::Kind::Integer:
        // Whole numbers can also arrive in DateTime and Currency columns, so those types are
        // handled here as well as under Real.
        if (type == "Boolean")
            f.asString = cell.i != 0 ? "Ja" : "Nei";
        else if (type == "DateTime")
            f.asString = formatDateTime(static_cast<double>(cell.i));
        else if (type == "Currency")
            f.asString = formatCurrency(static_cast<double>(cell.i));
        else
            f.asString = std::to_string(cell.i);
        break;
    case sql::Cell::Kind::Real:
        if (type == "DateTime")
            f.asString = formatDateTime(cell.d);
        else if (type == "Currency")
            f.asString = formatCurrency(cell.d);
        else
            f.asString = formatReal(cell.d, type == "Single");
        break;
    case sql::Cell::Kind::Text:
        f.asString = type == "Decimal" ? withDecimalComma(cell.s) : cell.s;
        break;
    case sql::Cell::Kind::Blob:
        f.asString = type == "GUID" ? guidText(cell.s) : hex(cell.s);
        break;
    }
    return f;
}

}  // namespace vz::data
