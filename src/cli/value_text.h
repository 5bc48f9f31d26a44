#pragma once
// Values as scripts read them: one form on every machine, whatever its language settings, and
// apart from the window's display forms. The forms (the --help text says the same to users):
//   whole numbers      decimal digits, '-' before a negative one
//   other numbers      the shortest decimal text that reads back as the same number, with a decimal
//                      point; plain from 0.000001 to below 1e21 ("44.33", "12", "0.0001"), else one
//                      digit, the fraction and an exponent ("1.5e-7", "2e+25"); "NaN", "Infinity",
//                      "-Infinity". Single columns with the float's own digits, Currency as its
//                      amount ("12.5")
//   DateTime           ISO 8601 "yyyy-MM-ddTHH:mm:ss", ".SSS" only when the milliseconds are not 0;
//                      outside the years 100 to 9999 the stored number of days since 1899-12-30
//   DateTimeExtended   ISO 8601, ".SSS" or nine fraction digits when not 0
//   Boolean            true / false
//   Decimal            the exact number with the column's scale ("-12.3400")
//   GUID               "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
//   Binary, OLE        lower-case hex
//   Text, Memo         the text itself, UTF-8
// Fields follow the layout:
//   tab-separated  fields end in a tab, rows in LF; a tab, LF, CR and backslash inside a value are
//                  written \t, \n, \r and \\, and a missing value is \N: one row is one line
//   CSV            RFC 4180: fields end in a comma, rows in CRLF; a field holding a comma, a quote,
//                  CR or LF is put in quotes with its quotes doubled; a missing value is an empty
//                  field and an empty text is "" (quoted), so the two stay apart
#include <cstdint>
#include <string_view>

#include "output_buffer.h"

namespace vz::cli {

enum class Layout : std::uint8_t { TabSeparated, Csv };

// How a column's values are printed, from its declared Access type ("" for an expression).
enum class ValueForm : std::uint8_t { Plain, Boolean, Single, DateTime, DateTimeExtended, Guid };
ValueForm valueFormOf(std::string_view declaredType);

class FieldWriter {
public:
    FieldWriter(OutputBuffer& out, Layout layout) : out_(out), layout_(layout) {}

    // Each value is one field; endRow() closes the row. The separator goes before every field but
    // the first of its row.
    void text(std::string_view value);
    void missing();
    void integer(std::int64_t value);
    void number(double value);
    void single(float value);
    void boolean(bool value);
    void dateTime(double days);
    void hex(std::string_view bytes);
    void guid(std::string_view bytes);  // 16 bytes; others as hex
    void endRow();

private:
    void separate() {
        if (started_) out_.put(layout_ == Layout::Csv ? ',' : '\t');
        started_ = true;
    }

    OutputBuffer& out_;
    Layout layout_;
    bool started_ = false;
};

// The text forms on their own, for a caller with its own buffer: each writes at p, at most
// kMaxValueText bytes, and returns the end.
inline constexpr std::size_t kMaxValueText = 48;
char* numberText(char* p, double value);
char* singleText(char* p, float value);
char* dateTimeText(char* p, double days);

}  // namespace vz::cli
