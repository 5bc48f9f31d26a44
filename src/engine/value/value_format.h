#pragma once
// Values as text, the way dumps print them: numbers that read back exactly, dates in ISO form.
#include <cstdint>
#include <string>

namespace vz::engine {

// Shortest text that reads back as the same double: "12.0", "-6.3", "1.0E-5" (plain between 1e-3
// and 1e7, else one leading digit and an exponent; always a fraction digit).
std::string formatDouble(double d);
// The same for a 32-bit float, with the float's own shortest digits ("1.27413E-10").
std::string formatSingle(float f);
// Units of 1/10000 with exactly four fraction digits: "3.5000".
std::string formatCurrency(std::int64_t units);
// Days since 1899-12-30 (the fraction is the time of day, also for negative days) as
// "yyyy-MM-ddTHH:mm:ss", rounded to the millisecond, ".SSS" only when not zero.
std::string formatDateTime(double days);
// A stored extended date ("<19 digits days>:<12 digits seconds><7 digits 100 ns>...") from
// 0001-01-01, as ISO text with ".SSS" or a 9-digit fraction when needed. Returns the text unchanged
// when it is not in that form.
std::string formatExtendedDateTime(const std::string& stored);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" from the 16 stored bytes.
std::string formatGuid(const std::string& bytes);
// Lower-case hex.
std::string formatHex(const std::string& bytes);

}  // namespace vz::engine
