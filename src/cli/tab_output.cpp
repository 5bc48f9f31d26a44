// Tab-separated query results; see tab_output.h for the escaping.
#include "tab_output.h"

#include <ostream>

namespace vz::cli {

// Renders a data set as escaped text. writeTabSeparated writes the header and then the rows,
// passing column names and non-null values through escapedField, which rewrites them character by
// character.
std::string escapedField(const std::string& value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value) {
        switch (c) {
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\\':
            out += "\\\\";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void writeTabSeparated(const data::DataSet& ds, std::ostream& out) {
    const int columns = ds.columnCount();
    for (int c = 0; c < columns; ++c) out << (c ? "\t" : "") << escapedField(ds.columnName(c));
    out << "\n";
    for (int r = 0; r < ds.recordCount(); ++r) {
        for (int c = 0; c < columns; ++c) {
            const data::Field field = ds.cell(r, c);
            // The null mark bypasses escapedField. A value that really holds a backslash and an N
            // goes through it and gains a second backslash, so the two stay distinct.
            out << (c ? "\t" : "") << (field.isNull ? std::string("\\N") : escapedField(field.asString));
        }
        out << "\n";
    }
}

}  // namespace vz::cli
