#include "result_output.h"

#include <sqlite3.h>

#include <string>
#include <vector>

#include "engine/value/value_format.h"

namespace vz::cli {
namespace {

// A column's value is taken once per row and read through SQLite's value calls, which cost less than
// a column call each: the session's connection has no mutex to take (see sql/session.h).
// A text's bytes are read as a blob: the text call would first add a terminator, which makes SQLite
// shrink the register's buffer to fit, so that the next row's text needs a fresh one. The blob call
// hands out the same UTF-8 bytes as they stand (the connection's encoding is UTF-8).
std::string_view bytesOf(sqlite3_value* v) {
    const auto* p = static_cast<const char*>(sqlite3_value_blob(v));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v))) : std::string_view();
}

void writeValue(FieldWriter& w, sqlite3_value* v, ValueForm form) {
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
        return w.missing();
    case SQLITE_INTEGER: {
        const sqlite3_int64 i = sqlite3_value_int64(v);
        if (form == ValueForm::Boolean) return w.boolean(i != 0);
        if (form == ValueForm::DateTime) return w.dateTime(static_cast<double>(i));
        return w.integer(i);
    }
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        if (form == ValueForm::DateTime) return w.dateTime(d);
        if (form == ValueForm::Single) return w.single(static_cast<float>(d));
        if (form == ValueForm::Boolean) return w.boolean(d != 0);
        return w.number(d);
    }
    case SQLITE_TEXT:
        if (form == ValueForm::DateTimeExtended) {
            std::string stored(bytesOf(v));
            while (!stored.empty() && stored.back() == '\0') stored.pop_back();
            return w.text(engine::formatExtendedDateTime(stored));
        }
        return w.text(bytesOf(v));
    default:
        return form == ValueForm::Guid ? w.guid(bytesOf(v)) : w.hex(bytesOf(v));
    }
}

}  // namespace

std::size_t writeResult(sql::SteppedStatement& statement, OutputBuffer& out, Layout layout) {
    // The first step comes before the header, so a statement that fails at once prints nothing.
    bool more = statement.step();
    FieldWriter w(out, layout);
    const int columns = statement.columnCount();
    std::vector<ValueForm> forms;
    forms.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        w.text(statement.columnName(c));
        forms.push_back(valueFormOf(statement.declaredType(c)));
    }
    w.endRow();
    std::size_t rows = 0;
    sqlite3_stmt* s = statement.handle();
    for (; more; more = statement.step()) {
        for (int c = 0; c < columns; ++c) writeValue(w, sqlite3_column_value(s, c), forms[static_cast<std::size_t>(c)]);
        w.endRow();
        ++rows;
    }
    return rows;
}

}  // namespace vz::cli
