#include "engine/index/text_key.h"

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "engine/index/index_key.h"
#include "engine/index/text_key_tables.h"

namespace vz::engine {
namespace {

// What a character contributes to a key (see text_key_tables.cpp for the letters of each kind).
enum class CodeKind : std::uint8_t {
    Ignored,      // '-': nothing
    Simple,       // 's': inline bytes only
    Letter97,     // 'g': inline bytes, each a place of General 97's accent codes
    Accented,     // 'i': inline and accent bytes
    Unprintable,  // 'u': an unprintable code only
    Modifier,     // 'm': added to the last accent code
    Kana,         // 'z': inline bytes, accent bytes if any, and a kana flag
};

struct CharCode {
    std::uint32_t at = 0;  // its bytes in the table's pool: inline, then accent (or unprintable) ones
    CodeKind kind = CodeKind::Ignored;
    std::uint8_t inlineSize = 0;
    std::uint8_t extraSize = 0;
    std::uint8_t flag = 0;  // Modifier: the amount; Kana: the flag
};

// Codes of every UTF-16 unit of one sort order. Units come in blocks of 256 and most blocks of
// General 97 hold no code at all, so blocks without one share the first, all ignored.
class CodeTable {
public:
    explicit CodeTable(std::span<const char* const> runs);
    const CharCode& operator[](char16_t unit) const {
        return codes_[(std::size_t(blockOf_[unit >> 8]) << 8) | (unit & 0xFFu)];
    }
    const std::uint8_t* bytes(const CharCode& c) const { return pool_.data() + c.at; }

private:
    CharCode& slot(char16_t unit);
    std::array<std::uint16_t, 256> blockOf_{};
    std::vector<CharCode> codes_ = std::vector<CharCode>(256);
    std::vector<std::uint8_t> pool_;
};

[[noreturn]] void badRun(const std::string& line, const char* what) {
    throw std::logic_error("text key table: " + std::string(what) + " in \"" + line + "\"");
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One code of a run as listed, before any rise.
struct ListedCode {
    CodeKind kind = CodeKind::Ignored;
    std::vector<std::uint8_t> inlineBytes, extraBytes;
    std::uint8_t flag = 0;
};

ListedCode parseCode(std::string_view token, const std::string& line) {
    auto hexBytes = [&](std::string_view h) {
        if (h.size() % 2 != 0) badRun(line, "odd hex");
        std::vector<std::uint8_t> b;
        for (std::size_t i = 0; i < h.size(); i += 2) {
            const int hi = hexDigit(h[i]), lo = hexDigit(h[i + 1]);
            if (hi < 0 || lo < 0) badRun(line, "bad hex");
            b.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
        }
        return b;
    };
    // Fields after the kind letter, split at '.'.
    std::vector<std::string_view> f;
    for (std::string_view rest = token.substr(1);;) {
        const std::size_t dot = rest.find('.');
        f.push_back(rest.substr(0, dot));
        if (dot == std::string_view::npos) break;
        rest = rest.substr(dot + 1);
    }
    ListedCode c;
    auto need = [&](std::size_t n) {
        if (f.size() != n) badRun(line, "wrong field count");
    };
    switch (token[0]) {
    case '-':
        need(1);
        if (!f[0].empty()) badRun(line, "bytes on an ignored unit");
        break;
    case 's':
    case 'g':
        need(1);
        c.kind = token[0] == 's' ? CodeKind::Simple : CodeKind::Letter97;
        c.inlineBytes = hexBytes(f[0]);
        break;
    case 'i':
        need(2);
        c.kind = CodeKind::Accented;
        c.inlineBytes = hexBytes(f[0]);
        c.extraBytes = hexBytes(f[1]);
        break;
    case 'u':
        need(1);
        c.kind = CodeKind::Unprintable;
        c.extraBytes = hexBytes(f[0]);
        break;
    case 'm': {
        need(1);
        c.kind = CodeKind::Modifier;
        const auto b = hexBytes(f[0]);
        if (b.size() != 1) badRun(line, "a modifier of other than one byte");
        c.flag = b[0];
        break;
    }
    case 'z':
        need(3);
        c.kind = CodeKind::Kana;
        c.inlineBytes = hexBytes(f[0]);
        c.extraBytes = hexBytes(f[1]);
        if (f[2] != "2" && f[2] != "3") badRun(line, "a kana flag other than 2 or 3");
        c.flag = static_cast<std::uint8_t>(f[2][0] - '0');
        break;
    default:
        badRun(line, "unknown code");
    }
    if ((c.kind != CodeKind::Ignored && c.kind != CodeKind::Unprintable && c.kind != CodeKind::Modifier &&
         c.inlineBytes.empty()) ||
        c.inlineBytes.size() > 255 || c.extraBytes.size() > 255)
        badRun(line, "code sizes");
    return c;
}

// Raises inline bytes by `steps`, each adding one to the last byte, a byte past FF going to 02
// with a carry: the bytes are digits 02..FF of a number in base 254.
void rise(std::vector<std::uint8_t>& bytes, std::uint32_t steps, const std::string& line) {
    std::uint32_t carry = steps;
    for (std::size_t i = bytes.size(); i-- > 0 && carry != 0;) {
        if (bytes[i] < 2) badRun(line, "a rising byte below 02");
        const std::uint32_t digit = bytes[i] - 2u + carry;
        bytes[i] = static_cast<std::uint8_t>(2 + digit % 254);
        carry = digit / 254;
    }
    if (carry != 0) badRun(line, "a rise past the first byte");
}

CodeTable::CodeTable(std::span<const char* const> runs) {
    for (const char* text : runs) {
        const std::string line(text);
        std::vector<std::string_view> fields;
        for (std::string_view rest = line;;) {
            const std::size_t space = rest.find(' ');
            fields.push_back(rest.substr(0, space));
            if (space == std::string_view::npos) break;
            rest = rest.substr(space + 1);
        }
        if (fields.size() < 4 || (fields[2] != "+" && fields[2] != "=")) badRun(line, "not a run");
        const unsigned long first = std::stoul(std::string(fields[0]), nullptr, 16);
        const unsigned long count = std::stoul(std::string(fields[1]));
        const bool rising = fields[2] == "+";
        std::vector<ListedCode> cycle;
        for (std::size_t i = 3; i < fields.size(); ++i) cycle.push_back(parseCode(fields[i], line));
        if (count == 0 || first + count > 0x10000) badRun(line, "a run outside the units");
        for (unsigned long k = 0; k < count; ++k) {
            ListedCode c = cycle[k % cycle.size()];
            if (c.kind == CodeKind::Ignored) continue;
            if (rising && !c.inlineBytes.empty())
                rise(c.inlineBytes, static_cast<std::uint32_t>(k / cycle.size()), line);
            const char16_t unit = static_cast<char16_t>(first + k);
            if (unit >= 0xD800 && unit <= 0xDFFF) badRun(line, "a code for a surrogate");
            CharCode& s = slot(unit);
            if (s.kind != CodeKind::Ignored) badRun(line, "a unit listed twice");
            s.at = static_cast<std::uint32_t>(pool_.size());
            s.kind = c.kind;
            s.inlineSize = static_cast<std::uint8_t>(c.inlineBytes.size());
            s.extraSize = static_cast<std::uint8_t>(c.extraBytes.size());
            s.flag = c.flag;
            pool_.insert(pool_.end(), c.inlineBytes.begin(), c.inlineBytes.end());
            pool_.insert(pool_.end(), c.extraBytes.begin(), c.extraBytes.end());
        }
    }
}

CharCode& CodeTable::slot(char16_t unit) {
    std::uint16_t& block = blockOf_[unit >> 8];
    if (block == 0) {
        block = static_cast<std::uint16_t>(codes_.size() >> 8);
        codes_.resize(codes_.size() + 256);
    }
    return codes_[(std::size_t(block) << 8) | (unit & 0xFFu)];
}

const CodeTable& tableOf(TextCollation c) {
    switch (c) {
    case TextCollation::General97: {
        static const CodeTable t(text_key_tables::general97Runs());
        return t;
    }
    case TextCollation::GeneralLegacy: {
        static const CodeTable t(text_key_tables::generalLegacyRuns());
        return t;
    }
    case TextCollation::General:
        break;
    }
    static const CodeTable t(text_key_tables::generalRuns());
    return t;
}

// Access keys at most this many UTF-16 units of a text (the longest a Text column holds).
constexpr std::size_t kKeyedUnits = 255;

// The units of utf8 that count for a key: the first kKeyedUnits, without the spaces that end them.
// Bytes that are not UTF-8 count as U+FFFD.
std::size_t keyedUnits(std::string_view utf8, std::array<char16_t, kKeyedUnits>& units) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size() && n < kKeyedUnits;) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = 0xFFFD;
        std::size_t len = 1;
        if (b < 0x80) {
            cp = b;
        } else {
            const std::size_t want = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
            if (want != 0 && b < 0xF5 && i + want <= utf8.size()) {
                std::uint32_t v = b & (0x7Fu >> want);
                bool ok = true;
                for (std::size_t k = 1; k < want && ok; ++k) {
                    const auto cb = static_cast<unsigned char>(utf8[i + k]);
                    ok = (cb & 0xC0) == 0x80;
                    v = (v << 6) | (cb & 0x3Fu);
                }
                static constexpr std::uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
                if (ok && v >= kLeast[want] && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) {
                    cp = v;
                    len = want;
                }
            }
        }
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            units[n++] = static_cast<char16_t>(0xD800 + (cp >> 10));
            // A pair cut by the limit keeps its first half, as Access cuts units.
            if (n < kKeyedUnits) units[n++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            units[n++] = static_cast<char16_t>(cp);
        }
    }
    while (n > 0 && units[n - 1] == u' ') --n;
    return n;
}

void invertFrom(std::vector<std::uint8_t>& out, std::size_t start) {
    for (std::size_t i = start; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(~out[i]);
}

// General 97: the inline codes, then either 00 or the accent codes as nibbles between two 0
// nibbles. An accent nibble stands for the accented letter; the letters that could have carried
// one since the last accent (Letter97, one per inline byte) stand before it as 2 nibbles; other
// characters take no place. Descending inverts it all.
void appendGeneral97(std::span<const char16_t> units, bool ascending, std::vector<std::uint8_t>& out) {
    const CodeTable& table = tableOf(TextCollation::General97);
    const std::size_t start = out.size();
    std::vector<std::uint8_t> nibbles;
    std::size_t lettersSince = 0;
    for (char16_t u : units) {
        const CharCode& c = table[u];
        const std::uint8_t* b = table.bytes(c);
        out.insert(out.end(), b, b + c.inlineSize);
        if (c.kind == CodeKind::Letter97) {
            lettersSince += c.inlineSize;
        } else if (c.extraSize != 0) {
            if (nibbles.empty()) nibbles.push_back(0);
            nibbles.insert(nibbles.end(), lettersSince, 2);
            nibbles.push_back(b[c.inlineSize] & 0x0F);
            lettersSince = 0;
        }
    }
    if (nibbles.empty()) {
        out.push_back(0x00);
    } else {
        nibbles.push_back(0);
        for (std::size_t i = 0; i < nibbles.size(); i += 2)
            out.push_back(static_cast<std::uint8_t>(nibbles[i] << 4 | (i + 1 < nibbles.size() ? nibbles[i + 1] : 0)));
    }
    if (!ascending) invertFrom(out, start);
}

// General and General - Legacy: the inline codes and 01; then, when there are any, the accent
// codes (one place per character with inline codes, 02 where it has none, 02s and 00s at the end
// left out); then, when there are kana or unprintable characters, 01 01, the kana flags packed
// three to a byte with a fixed ending, and 01 and the unprintable codes, each after the place it
// had in the text. Descending inverts all that after adding 00; a last 00 ends the column.
class GeneralKeyWriter {
public:
    GeneralKeyWriter(const CodeTable& table, std::vector<std::uint8_t>& out) : table_(table), out_(out) {}

    void add(char16_t u) {
        if (u >= 0xD800 && u <= 0xDFFF) return addSurrogate(u);
        const CharCode& c = table_[u];
        if (c.kind == CodeKind::Ignored) return;
        const std::uint8_t* b = table_.bytes(c);
        const std::size_t place = inlinePlaces_;
        out_.insert(out_.end(), b, b + c.inlineSize);
        if (c.inlineSize != 0) ++inlinePlaces_;
        switch (c.kind) {
        case CodeKind::Accented:
        case CodeKind::Kana:
            if (c.extraSize != 0) addAccent(place, {b + c.inlineSize, c.extraSize});
            if (c.kind == CodeKind::Kana) kana_.push_back(c.flag);
            break;
        case CodeKind::Modifier:
            addModifier(place, c.flag);
            break;
        case CodeKind::Unprintable:
            addUnprintable(place, {b, c.extraSize});
            break;
        default:
            break;
        }
    }

    void finish(bool ascending, std::size_t start) {
        out_.push_back(0x01);
        while (!accents_.empty() && accents_.back() <= 0x02) accents_.pop_back();
        out_.insert(out_.end(), accents_.begin(), accents_.end());
        const bool anyKana = !kana_.empty();
        if (anyKana || !unprintables_.empty()) {
            out_.push_back(0x01);
            out_.push_back(0x01);
            if (anyKana) {
                // Flags of 3 (ordinary kana) at the end say nothing; the ending is written even
                // when they all go.
                while (!kana_.empty() && kana_.back() == 3) kana_.pop_back();
                for (std::size_t i = 0; i < kana_.size(); i += 3) {
                    std::uint8_t byte = 0x80;
                    for (std::size_t k = 0; k < 3 && i + k < kana_.size(); ++k)
                        byte = static_cast<std::uint8_t>(byte | kana_[i + k] << (4 - 2 * k));
                    out_.push_back(byte);
                }
                out_.insert(out_.end(), {0xFF, 0x02, 0x80, 0xFF, 0x80});
                if (!unprintables_.empty()) out_.push_back(0xFF);
            }
            if (!unprintables_.empty()) {
                out_.push_back(0x01);
                out_.insert(out_.end(), unprintables_.begin(), unprintables_.end());
            }
        }
        if (!ascending) {
            out_.push_back(0x00);
            invertFrom(out_, start);
        }
        out_.push_back(0x00);
    }

private:
    // Units of a surrogate pair have codes computed from the unit: first halves rise from B002 in
    // step with the unit; second halves rise from B4F8 in steps that skip 00 and 01 in the low
    // byte, each 1024-unit block starting over. Both carry accent code 3F.
    void addSurrogate(char16_t u) {
        std::uint32_t code;
        if (u < 0xDC00) {
            code = u - 10238u;
        } else {
            const std::uint32_t off = (u - 0xDC00u) % 1024;
            const std::uint32_t back = off < 8 ? 9992 : off < 262 ? 9990 : off < 516 ? 9988 : off < 770 ? 9986 : 9984;
            code = u - back;
        }
        out_.push_back(static_cast<std::uint8_t>(code >> 8));
        out_.push_back(static_cast<std::uint8_t>(code));
        const std::uint8_t accent = 0x3F;
        addAccent(inlinePlaces_++, {&accent, 1});
    }

    void fillTo(std::size_t place) {
        if (accentPlaces_ < place) {
            accents_.insert(accents_.end(), place - accentPlaces_, 0x02);
            accentPlaces_ = place;
        }
    }
    void addAccent(std::size_t place, std::span<const std::uint8_t> bytes) {
        accentsBegun_ = true;
        fillTo(place);
        accents_.insert(accents_.end(), bytes.begin(), bytes.end());
        ++accentPlaces_;
    }
    // A combining mark changes the accent code before it, whichever character that was.
    void addModifier(std::size_t place, std::uint8_t amount) {
        accentsBegun_ = true;
        fillTo(place);
        if (!accents_.empty()) {
            accents_.back() = static_cast<std::uint8_t>(accents_.back() + amount);
        } else {
            accents_.push_back(amount);
            accentLead_ = 1;
        }
    }
    // The place of an unprintable character counts the accent bytes written or due before it
    // (not a leading modifier), as 7 + 4 * place with the top bit set.
    void addUnprintable(std::size_t place, std::span<const std::uint8_t> bytes) {
        std::ptrdiff_t at = static_cast<std::ptrdiff_t>(place);
        if (accentsBegun_)
            at = static_cast<std::ptrdiff_t>(accents_.size()) + (at - static_cast<std::ptrdiff_t>(accentPlaces_)) -
                 static_cast<std::ptrdiff_t>(accentLead_);
        const auto v = static_cast<std::uint16_t>((7 + 4 * at) | 0x8000);
        unprintables_.push_back(static_cast<std::uint8_t>(v >> 8));
        unprintables_.push_back(static_cast<std::uint8_t>(v));
        unprintables_.push_back(0x06);
        unprintables_.insert(unprintables_.end(), bytes.begin(), bytes.end());
    }

    const CodeTable& table_;
    std::vector<std::uint8_t>& out_;
    std::size_t inlinePlaces_ = 0;  // characters with inline codes so far
    std::vector<std::uint8_t> accents_, kana_, unprintables_;
    std::size_t accentPlaces_ = 0;  // characters the accent codes account for
    std::size_t accentLead_ = 0;    // a modifier that opened the accent codes
    bool accentsBegun_ = false;
};

}  // namespace

std::optional<TextSortOrder> knownTextSortOrder(Format format, std::uint16_t sortOrder, std::uint8_t sortVersion) {
    if (sortOrder != kGeneralSortOrderId) return std::nullopt;
    if (format == Format::Jet3) return TextSortOrder{TextCollation::General97};
    if (sortVersion == 0) return TextSortOrder{TextCollation::GeneralLegacy};
    if (sortVersion == 1) return TextSortOrder{TextCollation::General};
    return std::nullopt;
}

std::optional<TextSortOrder> textSortOrderOf(const TableDef& table, std::size_t column, Format format) {
    if (column >= table.columns.size() || column >= table.layout.size()) return std::nullopt;
    const ColumnType type = table.columns[column].type;
    if (type != ColumnType::Text && type != ColumnType::Memo) return std::nullopt;
    return knownTextSortOrder(format, table.layout[column].sortOrder, table.layout[column].sortVersion);
}

void appendTextKeyColumn(const TextSortOrder& order, bool ascending, std::string_view utf8,
                         std::vector<std::uint8_t>& out) {
    std::array<char16_t, kKeyedUnits> buffer;
    const std::span<const char16_t> units(buffer.data(), keyedUnits(utf8, buffer));
    out.push_back(ascending ? kKeyAscValue : kKeyDescValue);
    const std::size_t start = out.size();
    if (order.collation == TextCollation::General97) return appendGeneral97(units, ascending, out);
    GeneralKeyWriter w(tableOf(order.collation), out);
    for (char16_t u : units) w.add(u);
    w.finish(ascending, start);
}

bool appendTextKeyColumn(const TextSortOrder& order, bool ascending, const Value& value,
                         std::vector<std::uint8_t>& out) {
    if (value.isNull()) {
        out.push_back(ascending ? kKeyAscNull : kKeyDescNull);
        return true;
    }
    if (value.kind != Value::Kind::Text) return false;
    appendTextKeyColumn(order, ascending, value.s, out);
    return true;
}

bool appendKeyColumn(const TableDef& table, const IndexColumn& ic, Format format, const Value& value,
                     std::vector<std::uint8_t>& out) {
    if (ic.column >= table.columns.size()) return false;
    if (const auto order = textSortOrderOf(table, ic.column, format))
        return appendTextKeyColumn(*order, ic.ascending, value, out);
    return appendFixedKeyColumn(table.columns[ic.column].type, ic.ascending, value, out);
}

bool canEncodeIndexKey(const TableDef& table, const PhysicalIndexDef& index, Format format) {
    if (index.columns.empty()) return false;
    for (const IndexColumn& ic : index.columns) {
        if (ic.column >= table.columns.size()) return false;
        if (!isFixedKeyType(table.columns[ic.column].type) && !textSortOrderOf(table, ic.column, format)) return false;
    }
    return true;
}

bool encodeIndexKey(const TableDef& table, const PhysicalIndexDef& index, Format format,
                    std::span<const Value> keyValues, std::vector<std::uint8_t>& out) {
    if (keyValues.size() != index.columns.size() || !canEncodeIndexKey(table, index, format)) return false;
    const std::size_t start = out.size();
    for (std::size_t i = 0; i < index.columns.size(); ++i) {
        if (!appendKeyColumn(table, index.columns[i], format, keyValues[i], out)) {
            out.resize(start);
            return false;
        }
    }
    return true;
}

}  // namespace vz::engine
