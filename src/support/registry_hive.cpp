// The hive's text form. The reader is strict: anything it does not understand makes the whole
// text unparsable, so that a damaged file is kept aside rather than half-read and rewritten.
#include "registry_hive.h"

#include <QStringDecoder>

namespace vz::support::registry {

namespace {

// Converts a registry hive between its in-memory form and the text of a registry export. Reading
// decodes the bytes, splits them into lines and lets the parser fill a hive key by key; the first
// error drops everything read so far. Writing walks the keys and gives each value the most
// readable form that reads back to the same bytes, with hex as the fallback. Keys are found by
// their case-folded path and values by case-insensitive name, while the spelling first seen is
// what gets stored and written.
const QString kHeader = QStringLiteral("Windows Registry Editor Version 5.00");
const QString kRoot = QStringLiteral("HKEY_CURRENT_USER");

// Builds the lookup key of a path, so "Software\App" and "SOFTWARE\app" meet in one entry. Path
// parts hold no backslash, since paths are split at it, so joining stays unambiguous; the empty
// path gives the empty string and stands for the root.
QString folded(const QStringList& parts) { return parts.join(QLatin1Char('\\')).toCaseFolded(); }

bool hasLineBreak(const QString& s) { return s.contains(QLatin1Char('\n')) || s.contains(QLatin1Char('\r')); }

// Inverse of quotedAt: only backslash and quote are escaped, so a\b becomes "a\\b". A line break
// would pass through unchanged and split the line, so callers have to keep it out.
QString quoted(const QString& s) {
    QString out = QStringLiteral("\"");
    for (QChar c : s) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"')) out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// The text a REG_SZ value holds when it can be written as a quoted string: well-formed UTF-16
// with exactly one NUL, at its end, and no line break.
std::optional<QString> plainText(const RawValue& v) {
    const QByteArray& d = v.data;
    if (d.size() < 2 || d.size() % 2 != 0) return std::nullopt;
    std::u16string units;
    // The bytes go through unsigned char because a plain char of 0x80 or more may be negative, and
    // its sign bits would spoil the combined unit. The bytes 41 00 00 00 give the units 'A' and
    // NUL.
    for (qsizetype i = 0; i + 1 < d.size(); i += 2)
        units.push_back(
            static_cast<char16_t>(static_cast<unsigned char>(d[i]) | (static_cast<unsigned char>(d[i + 1]) << 8)));
    // Data without its final NUL is refused here because reading a quoted string adds one; the hex
    // form keeps such bytes exactly.
    if (units.back() != 0) return std::nullopt;
    units.pop_back();
    if (units.find(char16_t(0)) != std::u16string::npos) return std::nullopt;
    const QString s = QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
    if (hasLineBreak(s)) return std::nullopt;
    // Lone surrogates would not survive the file's UTF-8.
    if (QString::fromUtf8(s.toUtf8()) != s) return std::nullopt;
    return s;
}

void appendHex(QString& out, const QString& prefix, const QByteArray& bytes) {
    // Wrapped like the platform's export: lines under 80 columns, continued with a backslash.
    QString line = prefix;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        line += QStringLiteral("%1").arg(static_cast<unsigned char>(bytes[i]), 2, 16, QLatin1Char('0'));
        if (i + 1 < bytes.size()) {
            line += QLatin1Char(',');
            // The test runs after a byte and its comma. A line of at most 75 characters grows by 3
            // to at most 78, and the backslash makes 79. A prefix that is longer by itself is not
            // split; its line ends after the first byte.
            if (line.size() > 75) {
                out += line + QStringLiteral("\\\r\n");
                line = QStringLiteral("  ");
            }
        }
    }
    out += line + QStringLiteral("\r\n");
}

bool isHexDigit(QChar c) {
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) ||
           (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Refuses empty text, more than maxDigits digits and any non-hex character, signs and blanks
// included. Callers pass at most 8 digits, which is what 32 bits can hold. "1f" gives 1 * 16 + 15
// = 31.
std::optional<std::uint32_t> hexNumber(QStringView s, int maxDigits) {
    if (s.isEmpty() || s.size() > maxDigits) return std::nullopt;
    std::uint32_t v = 0;
    for (QChar c : s) {
        if (!isHexDigit(c)) return std::nullopt;
        const char16_t u = c.unicode();
        const std::uint32_t digit = u <= u'9'   ? std::uint32_t(u - u'0')
                                    : u <= u'F' ? std::uint32_t(u - u'A' + 10)
                                                : std::uint32_t(u - u'a' + 10);
        v = v * 16 + digit;
    }
    return v;
}

// Reads one list of lines once. The position is a member because a hex value can run over several
// lines: parseValue then consumes the continuation lines itself, and run goes on after them.
class Parser {
public:
    explicit Parser(QStringList lines) : lines_(std::move(lines)) {}

    std::optional<Hive> run(QString* error) {
        Hive hive;
        HiveKey* current = nullptr;
        bool sawHeader = false;
        while (pos_ < lines_.size()) {
            // Taken before the position moves on, so an error inside a continued value is reported
            // at the line where the value starts.
            const int lineNo = static_cast<int>(pos_) + 1;
            // Trimming also removes the carriage return that splitting at line feeds leaves
            // behind.
            const QString line = lines_[pos_++].trimmed();
            if (line.isEmpty() || line.startsWith(QLatin1Char(';'))) continue;
            auto fail = [&](const QString& why) {
                if (error) *error = QStringLiteral("line %1: %2").arg(lineNo).arg(why);
                return std::optional<Hive>();
            };
            if (!sawHeader) {
                if (line != kHeader) return fail(QStringLiteral("not a registry export"));
                sawHeader = true;
                continue;
            }
            if (line.startsWith(QLatin1Char('['))) {
                if (!line.endsWith(QLatin1Char(']'))) return fail(QStringLiteral("unclosed key name"));
                const QString inner = line.mid(1, line.size() - 2);
                QStringList parts;
                // The root named alone is a valid key; parts stays empty for it.
                if (inner.compare(kRoot, Qt::CaseInsensitive) == 0) {
                } else if (inner.left(kRoot.size() + 1).compare(kRoot + QLatin1Char('\\'), Qt::CaseInsensitive) == 0) {
                    parts = inner.mid(kRoot.size() + 1).split(QLatin1Char('\\'));
                    for (const QString& p : parts)
                        if (p.isEmpty()) return fail(QStringLiteral("empty key name"));
                } else {
                    return fail(QStringLiteral("key outside the current user's hive"));
                }
                // A key listed twice continues the existing entry. The pointer is replaced at each
                // key line, so it need not outlive the next insertion.
                current = &hive.create(parts);
                continue;
            }
            if (!current) return fail(QStringLiteral("value outside any key"));
            QString why;
            if (!parseValue(line, *current, why)) return fail(why);
        }
        if (!sawHeader) {
            if (error) *error = QStringLiteral("empty file");
            return std::nullopt;
        }
        return hive;
    }

private:
    // Expects i on the opening quote and on success leaves it just after the closing one, so the
    // caller can check what follows. A missing closing quote, or a backslash before anything but a
    // backslash or quote, gives nullopt.
    static std::optional<QString> quotedAt(const QString& line, qsizetype& i) {
        if (i >= line.size() || line[i] != QLatin1Char('"')) return std::nullopt;
        QString out;
        for (++i; i < line.size(); ++i) {
            const QChar c = line[i];
            if (c == QLatin1Char('"')) {
                ++i;
                return out;
            }
            if (c == QLatin1Char('\\')) {
                if (++i >= line.size()) return std::nullopt;
                if (line[i] != QLatin1Char('\\') && line[i] != QLatin1Char('"')) return std::nullopt;
            }
            out += line[i];
        }
        return std::nullopt;
    }

    bool parseValue(const QString& line, HiveKey& key, QString& why) {
        qsizetype i = 0;
        QString name;
        // '@' stands for the key's default value, stored under the empty name. Indexing the first
        // character is fine because run skips blank lines.
        if (line[0] == QLatin1Char('@')) {
            i = 1;
        } else {
            auto n = quotedAt(line, i);
            if (!n) return why = QStringLiteral("bad value name"), false;
            name = *n;
        }
        while (i < line.size() && line[i].isSpace()) ++i;
        if (i >= line.size() || line[i] != QLatin1Char('=')) return why = QStringLiteral("missing '='"), false;
        ++i;
        while (i < line.size() && line[i].isSpace()) ++i;
        const QString rest = line.mid(i);

        if (rest.startsWith(QLatin1Char('"'))) {
            qsizetype j = 0;
            auto text = quotedAt(rest, j);
            if (!text || !rest.mid(j).trimmed().isEmpty()) return why = QStringLiteral("bad text value"), false;
            key.set(name, {kind::RegSz, utf16Data(*text)});
            return true;
        }
        if (rest.startsWith(QLatin1String("dword:"), Qt::CaseInsensitive)) {
            auto v = hexNumber(QStringView(rest).mid(6).trimmed(), 8);
            if (!v) return why = QStringLiteral("bad dword value"), false;
            QByteArray d(4, '\0');
            // Stored lowest byte first, as the registry holds a DWORD: "dword:1f" becomes 1f 00 00
            // 00.
            for (int b = 0; b < 4; ++b) d[b] = static_cast<char>((*v >> (8 * b)) & 0xFF);
            key.set(name, {kind::RegDword, d});
            return true;
        }
        std::uint32_t valueKind = kind::RegBinary;
        qsizetype dataStart = 0;
        if (rest.startsWith(QLatin1String("hex:"), Qt::CaseInsensitive)) {
            dataStart = 4;
        } else if (rest.startsWith(QLatin1String("hex("), Qt::CaseInsensitive)) {
            const qsizetype close = rest.indexOf(QLatin1String("):"));
            if (close < 0) return why = QStringLiteral("bad hex kind"), false;
            // For "hex(7):00,00" the closing "):" is at 5, so one character from position 4 gives
            // kind 7 and the data starts at 7. Empty parentheses fail in hexNumber.
            auto k = hexNumber(QStringView(rest).mid(4, close - 4), 8);
            if (!k) return why = QStringLiteral("bad hex kind"), false;
            valueKind = *k;
            dataStart = close + 2;
        } else {
            return why = QStringLiteral("unknown value form"), false;
        }
        QString hex = rest.mid(dataStart).trimmed();
        // A trailing backslash joins the next line, whatever it holds; blank lines and comments
        // are not skipped here. "01,\" followed by "  02" becomes "01,02".
        while (hex.endsWith(QLatin1Char('\\'))) {
            hex.chop(1);
            if (pos_ >= lines_.size()) return why = QStringLiteral("continuation at end of file"), false;
            hex += lines_[pos_++].trimmed();
        }
        QByteArray data;
        // Splitting an empty string yields one empty token, which hexNumber would refuse; the test
        // lets "hex:" stand for a value of no bytes.
        if (!hex.isEmpty()) {
            for (const QString& token : hex.split(QLatin1Char(','))) {
                auto b = hexNumber(QStringView(token).trimmed(), 2);
                if (!b) return why = QStringLiteral("bad byte '%1'").arg(token), false;
                data.append(static_cast<char>(*b));
            }
        }
        key.set(name, {valueKind, data});
        return true;
    }

    QStringList lines_;
    qsizetype pos_ = 0;
};

}  // namespace

// The pointer leads into the key's own list, so it should not be kept across a set that may add a
// value.
const HiveValue* HiveKey::find(const QString& name) const {
    for (const HiveValue& v : values)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0) return &v;
    return nullptr;
}

// Replacing keeps the old entry's place and spelling: setting "x" where "X" exists changes only
// the value. In a parsed text the last of two equal names therefore wins.
void HiveKey::set(const QString& name, const RawValue& value) {
    for (HiveValue& v : values)
        if (v.name.compare(name, Qt::CaseInsensitive) == 0) {
            v.value = value;
            return;
        }
    values.push_back({name, value});
}

const HiveKey* Hive::find(const QStringList& path) const {
    auto it = keys_.find(folded(path));
    return it == keys_.end() ? nullptr : &it->second;
}

// Makes sure that each ancestor exists too. For A\B it enters the root, then A, then A\B.
// try_emplace leaves an existing entry alone, so values and first spelling survive.
HiveKey& Hive::create(const QStringList& path) {
    for (qsizetype n = 0; n < path.size(); ++n) {
        const QStringList parent = path.mid(0, n);
        keys_.try_emplace(folded(parent), HiveKey{parent, {}});
    }
    return keys_.try_emplace(folded(path), HiveKey{path, {}}).first->second;
}

// Drops at most one backslash at each end: "\Software\App\" gives Software and App, while "" and
// "\" give the empty list, the root. An empty part in the middle or a line break in a part gives
// nullopt, as the text form could not hold such a key.
std::optional<QStringList> splitKeyPath(const QString& key) {
    QString k = key;
    if (k.startsWith(QLatin1Char('\\'))) k.remove(0, 1);
    if (k.endsWith(QLatin1Char('\\'))) k.chop(1);
    if (k.isEmpty()) return QStringList();
    QStringList parts = k.split(QLatin1Char('\\'));
    for (const QString& p : parts)
        if (p.isEmpty() || hasLineBreak(p)) return std::nullopt;
    return parts;
}

// The text form has no escape for a line break, so such a name could not be read back. The empty
// name is allowed.
bool isStorableValueName(const QString& name) { return !hasLineBreak(name); }

QByteArray serializeHive(const Hive& hive) {
    QString out = kHeader + QStringLiteral("\r\n\r\n");
    for (const auto& [folding, key] : hive.keys()) {
        out += QLatin1Char('[') + kRoot;
        for (const QString& part : key.path) out += QLatin1Char('\\') + part;
        out += QStringLiteral("]\r\n");
        for (const HiveValue& v : key.values) {
            const QString name = (v.name.isEmpty() ? QStringLiteral("@") : quoted(v.name)) + QLatin1Char('=');
            const RawValue& raw = v.value;
            if (raw.kind == kind::RegSz) {
                // Text that cannot be quoted without loss falls through to the hex form below,
                // which carries the kind number and the raw bytes.
                if (auto text = plainText(raw)) {
                    out += name + quoted(*text) + QStringLiteral("\r\n");
                    continue;
                }
            }
            if (raw.kind == kind::RegDword && raw.data.size() == 4) {
                std::uint32_t u = 0;
                // Goes from the highest byte down to undo the little-endian order: 1f 00 00 00
                // gives "dword:0000001f". A DWORD of another size is written as hex instead.
                for (int b = 3; b >= 0; --b) u = (u << 8) | static_cast<unsigned char>(raw.data[b]);
                out += name + QStringLiteral("dword:%1\r\n").arg(u, 8, 16, QLatin1Char('0'));
                continue;
            }
            // The kind is written in hexadecimal because the parser reads it back through
            // hexNumber.
            const QString prefix =
                raw.kind == kind::RegBinary ? QStringLiteral("hex:") : QStringLiteral("hex(%1):").arg(raw.kind, 0, 16);
            appendHex(out, name + prefix, raw.data);
        }
        out += QStringLiteral("\r\n");
    }
    return out.toUtf8();
}

std::optional<Hive> parseHive(const QByteArray& bytes, QString* error) {
    QString text;
    // FF FE is the UTF-16 little-endian byte order mark and can never begin valid UTF-8, so the
    // two encodings cannot be confused. Text without a mark is taken as UTF-8, which is what
    // serializeHive writes.
    if (bytes.startsWith("\xFF\xFE")) {
        if (bytes.size() % 2 != 0) {
            if (error) *error = QStringLiteral("odd length for UTF-16");
            return std::nullopt;
        }
        auto decode = QStringDecoder(QStringDecoder::Utf16LE);
        text = decode(bytes.mid(2));
        // Asked only after the assignment above, since the decoder converts when its result is
        // turned into a string.
        if (decode.hasError()) {
            if (error) *error = QStringLiteral("not UTF-16");
            return std::nullopt;
        }
    } else {
        auto decode = QStringDecoder(QStringDecoder::Utf8);
        text = decode(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
        if (decode.hasError()) {
            if (error) *error = QStringLiteral("not UTF-8");
            return std::nullopt;
        }
    }
    QStringList lines = text.split(QLatin1Char('\n'));
    return Parser(std::move(lines)).run(error);
}

// Counterpart of plainText: low byte first, with the closing NUL included in the data. "A" gives
// 41 00 00 00, and empty text gives two zero bytes rather than none.
QByteArray utf16Data(const QString& text) {
    QByteArray out;
    out.reserve((text.size() + 1) * 2);
    for (QChar c : text) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    out.append('\0');
    out.append('\0');
    return out;
}

}  // namespace vz::support::registry
