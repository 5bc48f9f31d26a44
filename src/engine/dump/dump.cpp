/*
 * Writes a database as one JSON document to a stream: facts about the file, then tables with their
 * columns, indexes and rows, then relationships and the tables that had to be left out. Tables go
 * by name and rows by value, so the layout does not depend on where rows lie in the file. For each
 * table sortedRows reads the rows and returns their ids in order, and writeTable reads them again
 * in that order and turns values into JSON. Text gathers in one string shared by these steps,
 * which goes to the stream in blocks and once more at the end.
 */
#include "engine/dump/dump.h"

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numeric>

#include "engine/value/value_format.h"

namespace vz::engine {

namespace {

// Appends to out instead of returning a string. The loop variable is unsigned so that UTF-8 bytes
// from 0x80 up fail the control character test and pass through unchanged; as signed chars they
// would be negative and get escaped.
void jsonString(std::string& out, const std::string& s) {
    out.push_back('"');
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(static_cast<char>(c));
            }
        }
    }
    out.push_back('"');
}

std::string jsonQuoted(const std::string& s) {
    std::string out;
    jsonString(out, s);
    return out;
}

const char* boolText(bool b) { return b ? "true" : "false"; }

// Drops trailing NUL bytes before formatting. Output, comparison and folded key all go through
// here, so they work on the same text.
std::string extendedText(const std::string& stored) {
    std::string s = stored;
    while (!s.empty() && s.back() == '\0') s.pop_back();
    return formatExtendedDateTime(s);
}

// A real number as JSON: a number, or one of the strings JSON has no number for.
std::string realJson(const std::string& text) {
    // Matches these three spellings exactly; other text goes out bare and so has to be a valid
    // JSON number already.
    if (text == "NaN" || text == "Infinity" || text == "-Infinity") return jsonQuoted(text);
    return text;
}

// The column type decides first, and the value's kind only for types without a case of their own.
// Null is handled before either, since a null carries nothing to format.
std::string valueJson(const Value& v) {
    if (v.isNull()) return "null";
    switch (v.type) {
    case ColumnType::Boolean:
        return boolText(v.i != 0);
    case ColumnType::Currency:
        return formatCurrency(v.i);
    case ColumnType::Single:
        return realJson(formatSingle(static_cast<float>(v.d)));
    case ColumnType::Double:
        return realJson(formatDouble(v.d));
    case ColumnType::DateTime: {
        // Formatted text with a 'T' in it is a date and needs quotes; without one it is treated as
        // a number, with NaN and the infinities still quoted by realJson.
        std::string s = formatDateTime(v.d);
        return (s.find('T') != std::string::npos) ? jsonQuoted(s) : realJson(s);
    }
    case ColumnType::DateTimeExtended:
        return jsonQuoted(extendedText(v.s));
    // The stored text goes out as it is, with no detour through a double, so no digits are lost:
    // 12.340 keeps its last zero.
    case ColumnType::Decimal:
        return v.s;
    case ColumnType::GUID:
        return jsonQuoted(formatGuid(v.s));
    case ColumnType::Binary:
    case ColumnType::OLE:
        return jsonQuoted(formatHex(v.s));
    case ColumnType::Text:
    case ColumnType::Memo:
        return jsonQuoted(v.s);
    default:
        if (v.kind == Value::Kind::Int) return std::to_string(v.i);
        if (v.kind == Value::Kind::Real) return realJson(formatDouble(v.d));
        if (v.kind == Value::Kind::Bytes) return jsonQuoted(formatHex(v.s));
        return jsonQuoted(v.s);
    }
}

// Exact comparison of decimal texts ("-12.340", "7").
int compareDecimal(const std::string& a, const std::string& b) {
    // Splits a decimal into sign, integer digits without leading zeros and fraction without
    // trailing zeros: "-12.340" gives negative, "12" and "34". Texts of equal value thus end up
    // with equal parts.
    auto parts = [](const std::string& s, bool& neg, std::string& ip, std::string& fp) {
        std::size_t i = 0;
        neg = !s.empty() && s[0] == '-';
        if (neg) i = 1;
        std::size_t dot = s.find('.', i);
        ip = s.substr(i, dot == std::string::npos ? std::string::npos : dot - i);
        fp = dot == std::string::npos ? "" : s.substr(dot + 1);
        // A part made only of zeros has no other digit to find; min then gives its whole length,
        // so "000" becomes empty.
        ip.erase(0, std::min(ip.find_first_not_of('0'), ip.size()));
        while (!fp.empty() && fp.back() == '0') fp.pop_back();
        // Zero has no sign here, so "-0.00" and "0" compare equal.
        if (ip.empty() && fp.empty()) neg = false;
    };
    bool na, nb;
    std::string ia, fa, ib, fb;
    parts(a, na, ia, fa);
    parts(b, nb, ib, fb);
    if (na != nb) return na ? -1 : 1;
    int mag;
    // With leading zeros gone, the longer integer part is the larger number: "100" beats "99"
    // although '1' sorts before '9'. Equal lengths compare digit by digit. Fractions compare as
    // plain text from the left, so "34" is below "4", as 0.34 is below 0.4.
    if (ia.size() != ib.size())
        mag = ia.size() < ib.size() ? -1 : 1;
    else if (int c = ia.compare(ib); c != 0)
        mag = c < 0 ? -1 : 1;
    else if (int c2 = fa.compare(fb); c2 != 0)
        mag = c2 < 0 ? -1 : 1;
    else
        mag = 0;
    // Here both signs are the same, and for two negatives the larger magnitude is the smaller
    // number: for -2 and -10 mag is -1, and the result is 1.
    return na ? -mag : mag;
}

// Three-way comparison of two values of the same column; only the type of a is looked at. Nulls
// are equal to each other and come before everything else. foldedKey has to follow the same order,
// so a change to a case here needs the matching change there.
int compareValues(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    switch (a.type) {
    case ColumnType::Decimal:
        return compareDecimal(a.s, b.s);
    case ColumnType::DateTime: {
        // Compares the text that the dump shows, not the number behind it; foldedKey takes its
        // prefix from the same text.
        std::string x = formatDateTime(a.d), y = formatDateTime(b.d);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ColumnType::DateTimeExtended: {
        std::string x = extendedText(a.s), y = extendedText(b.s);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    case ColumnType::GUID: {
        std::string x = formatGuid(a.s), y = formatGuid(b.s);
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    default:
        break;
    }
    if (a.kind == Value::Kind::Int && b.kind == Value::Kind::Int) return a.i < b.i ? -1 : (a.i > b.i ? 1 : 0);
    if (a.kind == Value::Kind::Real && b.kind == Value::Kind::Real) {
        // NaN is placed after all numbers and equal to itself. A plain < is false both ways for
        // NaN against any number, which would not give the sort a consistent order.
        if (std::isnan(a.d) || std::isnan(b.d))
            return std::isnan(a.d) == std::isnan(b.d) ? 0 : (std::isnan(a.d) ? 1 : -1);
        return a.d < b.d ? -1 : (a.d > b.d ? 1 : 0);
    }
    // Text by code point is UTF-8 byte order; binary by unsigned bytes.
    int c = std::string_view(a.s).compare(std::string_view(b.s));
    if (c == 0) return 0;
    const auto* x = reinterpret_cast<const unsigned char*>(a.s.data());
    const auto* y = reinterpret_cast<const unsigned char*>(b.s.data());
    std::size_t n = std::min(a.s.size(), b.s.size());
    for (std::size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i] ? -1 : 1;
    // One value is a prefix of the other at this point, and equal ones returned above, so the
    // shorter goes first.
    return a.s.size() < b.s.size() ? -1 : 1;
}

// The stream gets the text in blocks of about this size, so a dump's memory does not follow its rows.
constexpr std::size_t kBlock = 64 * 1024;

// Called after each whole row, so out can grow past the block size by the length of one row. What
// stays below the limit remains in out for a later call or for the last write in writeDump.
void drainIfFull(std::string& out, std::ostream& os) {
    if (out.size() < kBlock) return;
    os << out;
    out.clear();
}

// Where a row goes in the sorted order without holding the row: the first column's value folded
// into eight bytes that order the same way wherever they differ (a 64-bit prefix), the row's place
// and its position in the scan (for the sort's stability). Rows whose folded keys are equal are
// decided by their full values, read again, one group at a time.
struct RowKey {
    // Stays 0 for a null, but values that are present can fold to 0 too, as each Decimal does;
    // present tells them apart.
    std::uint64_t folded = 0;
    bool present = false;  // false: the first column is null, which sorts first
    std::uint32_t ordinal = 0;
    RowId id;
};

// Puts the first byte in the highest bits, so comparing the integers compares the bytes from left
// to right. Short input is filled with zeros: "AB" gives 0x4142000000000000. "AB" followed by a
// NUL gives the same key, and the full comparison separates them.
std::uint64_t bigEndianPrefix(std::string_view bytes) {
    std::uint64_t k = 0;
    for (std::size_t i = 0; i < 8; ++i) k = (k << 8) | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u);
    return k;
}

// Unsigned order of the folded key follows compareValues on the first column wherever keys differ;
// equal keys say nothing.
std::uint64_t foldedKey(const Value& v) {
    constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
    switch (v.type) {
    case ColumnType::Decimal:
        return 0;  // compared as numbers written out: every row is decided in full
    case ColumnType::DateTime:
        return bigEndianPrefix(formatDateTime(v.d));
    case ColumnType::DateTimeExtended:
        return bigEndianPrefix(extendedText(v.s));
    case ColumnType::GUID:
        return bigEndianPrefix(formatGuid(v.s));
    default:
        break;
    }
    // Flipping the sign bit makes unsigned order match signed order: -1 becomes 0x7FFFFFFFFFFFFFFF
    // and 0 becomes 0x8000000000000000.
    if (v.kind == Value::Kind::Int) return static_cast<std::uint64_t>(v.i) ^ kSign;
    if (v.kind == Value::Kind::Real) {
        if (std::isnan(v.d)) return ~std::uint64_t{0};  // NaN after every number, all NaNs alike
        const double d = v.d == 0 ? 0.0 : v.d;          // -0 equals 0
        std::uint64_t bits;
        std::memcpy(&bits, &d, sizeof bits);
        // Positive doubles already order by their bits and only need the top bit set to come after
        // the negatives. Negative ones grow in bits as they fall in value, so all bits are
        // inverted: -2.0 gives 0x3FFFFFFFFFFFFFFF, below 0x400FFFFFFFFFFFFF for -1.0.
        return (bits & kSign) ? ~bits : bits | kSign;
    }
    // Only eight bytes count: "Customer1" and "Customer2" fold alike and are left to the full
    // comparison.
    return bigEndianPrefix(v.s);
}

std::vector<Value> rowValues(const RowCursor& cur, std::size_t ncols) {
    std::vector<Value> row;
    row.reserve(ncols);
    for (std::size_t c = 0; c < ncols; ++c) row.push_back(cur.value(c));
    return row;
}

// Both rows need the same number of columns. Equal rows give false in either direction, which lets
// the stable sort keep them in scan order.
bool rowLess(const std::vector<Value>& a, const std::vector<Value>& b) {
    for (std::size_t c = 0; c < a.size(); ++c)
        if (int r = compareValues(a[c], b[c]); r != 0) return r < 0;
    return false;
}

// The live rows of the table in the dump's order: by their values column by column, equal rows in
// scan order. Every value is decoded once here, so a table that cannot be read fails before any of
// it is written.
std::vector<RowId> sortedRows(const Table& t) {
    const std::size_t ncols = t.columns().size();
    std::vector<RowKey> keys;
    // The stored count is a hint only (a damaged one must not ask for gigabytes).
    keys.reserve(std::min<std::size_t>(t.storedRowCount(), std::size_t{1} << 22));
    for (auto cur = t.scan(); cur->next();) {
        RowKey k;
        k.id = cur->rowId();
        k.ordinal = static_cast<std::uint32_t>(keys.size());
        for (std::size_t c = 0; c < ncols; ++c) {
            const Value v = cur->value(c);
            if (c == 0 && !v.isNull()) {
                k.present = true;
                k.folded = foldedKey(v);
            }
        }
        keys.push_back(k);
    }
    auto keyLess = [](const RowKey& a, const RowKey& b) {
        if (a.present != b.present) return !a.present;
        if (a.folded != b.folded) return a.folded < b.folded;
        // The scan position settles ties, so std::sort, which is not stable itself, still leaves
        // each run of equal keys in scan order.
        return a.ordinal < b.ordinal;
    };
    std::sort(keys.begin(), keys.end(), keyLess);
    // Runs of equal folded keys: their full rows, sorted stably, give their order.
    for (std::size_t begin = 0; begin < keys.size();) {
        std::size_t end = begin + 1;
        while (end < keys.size() && keys[end].present == keys[begin].present && keys[end].folded == keys[begin].folded)
            ++end;
        // A run of one is already in place, and a table without columns has nothing to compare, so
        // its rows stay in scan order.
        if (end - begin > 1 && ncols > 0) {
            std::vector<RowId> ids;
            for (std::size_t i = begin; i < end; ++i) ids.push_back(keys[i].id);
            // Holds the full values of the whole run at once. With a Decimal first column, that is
            // every row where it is not null.
            std::vector<std::pair<std::vector<Value>, RowKey>> group;
            // The n-th row read is paired with the n-th key of the run, so this relies on rows()
            // returning them in the order of the ids given.
            auto cur = t.rows(std::move(ids));
            for (std::size_t i = begin; i < end && cur->next(); ++i)
                group.emplace_back(rowValues(*cur, ncols), keys[i]);
            // A short read would pair or drop rows wrongly. The exception makes writeDump list the
            // table as skipped.
            if (group.size() != end - begin) throw CorruptError("rows of '" + t.name() + "' went missing while read");
            std::stable_sort(group.begin(), group.end(),
                             [](const auto& a, const auto& b) { return rowLess(a.first, b.first); });
            // The run keeps its slots in keys; only the order within it changes.
            for (std::size_t i = 0; i < group.size(); ++i) keys[begin + i] = group[i].second;
        }
        begin = end;
    }
    std::vector<RowId> ids;
    ids.reserve(keys.size());
    for (const RowKey& k : keys) ids.push_back(k.id);
    return ids;
}

// Appends one table object without a comma before it or a newline after it; the caller adds those.
// The order is taken by value because it is handed on to the row cursor.
void writeTable(std::string& out, std::ostream& os, const Table& t, std::vector<RowId> order) {
    out += "    {\n      \"name\": " + jsonQuoted(t.name()) + ",\n";
    // This is the count the table stores, not the number of rows written below, so the two can
    // differ.
    out += "      \"rowCount\": " + std::to_string(t.storedRowCount()) + ",\n";
    const auto& cols = t.columns();
    out += "      \"columns\": [";
    for (std::size_t i = 0; i < cols.size(); ++i) {
        const Column& c = cols[i];
        out += i == 0 ? "\n" : ",\n";
        out += "        {\"name\": " + jsonQuoted(c.name) + ", \"type\": " + jsonQuoted(columnTypeName(c.type)) +
               ", \"typeCode\": " + std::to_string(static_cast<int>(c.type)) +
               ", \"length\": " + std::to_string(c.length) + ", \"autoNumber\": " + boolText(c.autoNumber) + "}";
    }
    out += cols.empty() ? "],\n" : "\n      ],\n";
    const auto& idx = t.indexes();
    out += "      \"indexes\": [";
    for (std::size_t i = 0; i < idx.size(); ++i) {
        const Index& x = idx[i];
        out += i == 0 ? "\n" : ",\n";
        std::string names, asc;
        for (std::size_t k = 0; k < x.columns.size(); ++k) {
            if (k) {
                names += ", ";
                asc += ", ";
            }
            // An index column position beyond the table's columns is written as an empty name
            // instead of reading past the end of cols.
            names += jsonQuoted(x.columns[k].column < cols.size() ? cols[x.columns[k].column].name : "");
            asc += boolText(x.columns[k].ascending);
        }
        out += "        {\"name\": " + jsonQuoted(x.name) + ", \"columns\": [" + names + "], \"ascending\": [" + asc +
               "], \"unique\": " + boolText(x.unique) + ", \"primary\": " + boolText(x.primary) +
               ", \"foreignKey\": " + boolText(x.foreignKey) + ", \"ignoreNulls\": " + boolText(x.ignoreNulls) +
               ", \"required\": " + boolText(x.required) + ", \"indexData\": " + std::to_string(x.physical) + "}";
    }
    out += idx.empty() ? "],\n" : "\n      ],\n";
    out += "      \"rows\": [";
    // Has to be read before the loop moves order away, as the closing bracket still depends on it.
    const bool empty = order.empty();
    bool first = true;
    for (auto cur = t.rows(std::move(order)); cur->next();) {
        out += first ? "\n        [" : ",\n        [";
        first = false;
        for (std::size_t k = 0; k < cols.size(); ++k) {
            if (k) out += ", ";
            out += valueJson(cur->value(k));
        }
        out += "]";
        drainIfFull(out, os);
    }
    out += empty ? "]\n" : "\n      ]\n";
    out += "    }";
}

}  // namespace

// An empty wanted list means all the names tableNames gives. Requested names are looked up before
// any output, so an unknown one throws with the stream untouched.
void writeDump(Database& db, std::ostream& os, const std::vector<std::string>& wanted) {
    std::vector<std::string> names = wanted.empty() ? db.tableNames() : wanted;
    for (const std::string& n : wanted)
        if (db.table(n) == nullptr) throw Error("The table '" + n + "' does not exist.");
    // Sorting and removing duplicates both ignore case, so names that differ only in case end up
    // side by side. The sort is stable and unique keeps the first: asked for "Orders" and
    // "orders", the dump has one table, looked up as "Orders".
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    names.erase(
        std::unique(names.begin(), names.end(),
                    [](const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }),
        names.end());

    std::string out;
    out += "{\n  \"file\": " + jsonQuoted(utf8Of(db.path().filename())) + ",\n";
    out += "  \"format\": " + jsonQuoted(db.formatName()) + ",\n";
    out += "  \"versionByte\": " + std::to_string(db.versionByte()) + ",\n";
    out += "  \"pageSize\": " + std::to_string(db.pageSize()) + ",\n";
    out += "  \"tables\": [";
    // One table at a time: its rows are put in order (reading all of them, so an unreadable table is
    // known before any of it is written), then read again in that order and written as they come.
    std::vector<std::pair<std::string, std::string>> skipped;
    // The comma depends on whether a table was written, not on the position in names, because the
    // first names may be skipped.
    bool anyTable = false;
    for (const std::string& n : names) {
        Table* t = nullptr;
        std::vector<RowId> order;
        // Only the lookup and the sort are guarded. Nothing of the table is in out yet, so a
        // corrupt one can be dropped without breaking the JSON; other kinds of error end the dump.
        try {
            t = db.table(n);
            if (t == nullptr) continue;
            order = sortedRows(*t);
        } catch (const CorruptError& e) {
            skipped.emplace_back(n, e.what());
            continue;
        }
        out += anyTable ? ",\n" : "\n";
        anyTable = true;
        // Stands outside the try because parts of the table may already be in the stream and
        // cannot be taken back; an error here leaves writeDump.
        writeTable(out, os, *t, std::move(order));
    }
    out += anyTable ? "\n  ],\n" : "],\n";
    std::vector<Relationship> rels;
    // Unreadable relationships do not end the dump: the list stays empty and the reason goes under
    // skippedTables.
    try {
        rels = db.relationships();
    } catch (const CorruptError& e) {
        skipped.emplace_back("MSysRelationships", e.what());
    }
    out += "  \"relationships\": [";
    for (std::size_t i = 0; i < rels.size(); ++i) {
        const Relationship& r = rels[i];
        auto list = [](const std::vector<std::string>& v) {
            std::string s;
            for (std::size_t k = 0; k < v.size(); ++k) s += (k ? ", " : "") + jsonQuoted(v[k]);
            return s;
        };
        out += i == 0 ? "\n" : ",\n";
        out += "    {\"name\": " + jsonQuoted(r.name) + ", \"parentTable\": " + jsonQuoted(r.parentTable) +
               ", \"parentColumns\": [" + list(r.parentColumns) + "], \"childTable\": " + jsonQuoted(r.childTable) +
               ", \"childColumns\": [" + list(r.childColumns) +
               "], \"referentialIntegrity\": " + boolText(r.referentialIntegrity) +
               ", \"cascadeDeletes\": " + boolText(r.cascadeDeletes) +
               ", \"cascadeUpdates\": " + boolText(r.cascadeUpdates) +
               ", \"cascadeNullOnDelete\": " + boolText(r.cascadeNullOnDelete) + "}";
    }
    out += rels.empty() ? "],\n" : "\n  ],\n";
    out += "  \"skippedTables\": [";
    for (std::size_t i = 0; i < skipped.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        out +=
            "    {\"name\": " + jsonQuoted(skipped[i].first) + ", \"reason\": " + jsonQuoted(skipped[i].second) + "}";
    }
    out += skipped.empty() ? "]\n" : "\n  ]\n";
    out += "}\n";
    // Writes what the last drain left; for a small database this is the whole document.
    os << out;
}

}  // namespace vz::engine
