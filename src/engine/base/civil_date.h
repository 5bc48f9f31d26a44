#pragma once
// The proleptic Gregorian calendar day of a count of days since 1970-01-01, for every place that
// writes a date; exact for any day an int64 holds that far from the epoch without overflow.
#include <cstdint>

namespace vz::engine {

struct CivilDate {
    std::int64_t year;
    unsigned month;  // 1 to 12
    unsigned day;    // 1 to 31
};

constexpr CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2 ? 1 : 0), m, doy - (153 * mp + 2) / 5 + 1};
}

static_assert(civilFromDays(0).year == 1970 && civilFromDays(-25569).month == 12 && civilFromDays(-25569).day == 30);

}  // namespace vz::engine
