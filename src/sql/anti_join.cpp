// Recognising the anti-join shape: SQLite's own tokens (blanks, comments, bare and quoted names,
// punctuation), read by a small grammar that accepts nothing beyond the shape. Any token outside it
// (a literal, an operator, a keyword in a name's place) makes the statement unrecognised.
#include "anti_join.h"

#include <sqlite3.h>

#include "access_module.h"

namespace vz::sql {
namespace {

struct Token {
    enum class Kind { Word, Quoted, Punct, End };
    Kind kind = Kind::End;
    std::string text;  // a quoted name without its quotes; punctuation as written ("==" stays)
};

bool isNameStart(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80; }
bool isNamePart(unsigned char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '$'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// A quoted name from open up to its close; the close doubled stands for itself where SQLite says so.
bool quoted(std::string_view s, std::size_t& i, char close, bool doubling, std::string& out) {
    for (++i; i < s.size(); ++i) {
        if (s[i] != close) {
            out += s[i];
            continue;
        }
        if (doubling && i + 1 < s.size() && s[i + 1] == close) {
            out += close;
            ++i;
            continue;
        }
        ++i;
        return true;
    }
    return false;
}

// SQLite's tokens of the text; nullopt when a token falls outside what the shape can hold.
std::optional<std::vector<Token>> tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (isBlank(c)) {
            ++i;
        } else if (s.substr(i, 2) == "--") {
            while (i < s.size() && s[i] != '\n') ++i;
        } else if (s.substr(i, 2) == "/*") {
            const std::size_t end = s.find("*/", i + 2);
            if (end == std::string_view::npos) return std::nullopt;
            i = end + 2;
        } else if (isNameStart(static_cast<unsigned char>(c))) {
            const std::size_t from = i;
            while (i < s.size() && isNamePart(static_cast<unsigned char>(s[i]))) ++i;
            out.push_back({Token::Kind::Word, std::string(s.substr(from, i - from))});
        } else if (c == '"' || c == '`' || c == '[') {
            Token t{Token::Kind::Quoted, {}};
            if (!quoted(s, i, c == '[' ? ']' : c, c != '[', t.text)) return std::nullopt;
            out.push_back(std::move(t));
        } else if (s.substr(i, 2) == "==") {
            out.push_back({Token::Kind::Punct, "=="});
            i += 2;
        } else if (c == '(' || c == ')' || c == '.' || c == ',' || c == ';' || c == '*' || c == '=') {
            out.push_back({Token::Kind::Punct, std::string(1, c)});
            ++i;
        } else {
            return std::nullopt;
        }
    }
    out.push_back({Token::Kind::End, {}});
    return out;
}

// SQLite compares names without regard to ASCII case, and only ASCII case.
bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

struct ColumnRef {
    std::string qualifier, column;
};

struct TableRef {
    std::string name, alias;
    // The name its columns are qualified with: SQLite takes the alias alone when there is one.
    const std::string& exposed() const { return alias.empty() ? name : alias; }
};

class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : t_(std::move(tokens)) {}

    // The whole statement; false when it is not the shape.
    bool statement(TableRef& outer, TableRef& inner, ColumnRef& left, ColumnRef& right, ColumnRef& isNull) {
        if (!keyword("SELECT") || !resultColumns() || !keyword("FROM") || !table(outer) || !keyword("LEFT"))
            return false;
        keyword("OUTER");
        if (!keyword("JOIN") || !table(inner) || !keyword("ON") || !equality(left, right) || !keyword("WHERE") ||
            !nullTest(isNull))
            return false;
        if (keyword("ORDER") && !(keyword("BY") && orderTerms())) return false;
        while (punct(";")) {}
        return t_[at_].kind == Token::Kind::End;
    }

private:
    bool keyword(const char* word) {
        const Token& t = t_[at_];
        if (t.kind != Token::Kind::Word || !sameName(t.text, word)) return false;
        ++at_;
        return true;
    }
    bool punct(const char* p) {
        if (t_[at_].kind != Token::Kind::Punct || t_[at_].text != p) return false;
        ++at_;
        return true;
    }
    // A bare word SQLite could read as a keyword is never taken for a name.
    bool name(std::string& out) {
        const Token& t = t_[at_];
        if (t.kind == Token::Kind::Quoted ||
            (t.kind == Token::Kind::Word &&
             sqlite3_keyword_check(t.text.data(), static_cast<int>(t.text.size())) == 0)) {
            out = t.text;
            ++at_;
            return true;
        }
        return false;
    }
    // A table's name, and its alias after AS or on its own. No keyword is taken for an alias, so the
    // LEFT or ON that follows a table without one stays what it is.
    bool table(TableRef& out) {
        if (!name(out.name)) return false;
        if (keyword("AS")) return name(out.alias);
        name(out.alias);
        return true;
    }
    bool qualified(ColumnRef& out) {
        const std::size_t from = at_;
        if (name(out.qualifier) && punct(".") && name(out.column)) return true;
        at_ = from;
        return false;
    }
    // A qualified column, in any number of brackets.
    bool column(ColumnRef& out) {
        const std::size_t from = at_;
        if (punct("(")) {
            if (column(out) && punct(")")) return true;
            at_ = from;
            return false;
        }
        return qualified(out);
    }
    // "*", "name.*", "name" or "name.name".
    bool resultColumn() {
        if (punct("*")) return true;
        std::string first, second;
        if (!name(first)) return false;
        if (!punct(".")) return true;
        return punct("*") || name(second);
    }
    bool resultColumns() {
        do {
            if (!resultColumn()) return false;
        } while (punct(","));
        return true;
    }
    bool orderTerms() {
        do {
            std::string first, second;
            if (!name(first)) return false;
            if (punct(".") && !name(second)) return false;
            if (!keyword("ASC")) keyword("DESC");
        } while (punct(","));
        return true;
    }
    bool equality(ColumnRef& left, ColumnRef& right) {
        const std::size_t from = at_;
        if (column(left) && (punct("=") || punct("==")) && column(right)) return true;
        at_ = from;
        if (punct("(") && equality(left, right) && punct(")")) return true;
        at_ = from;
        return false;
    }
    bool nullTest(ColumnRef& out) {
        const std::size_t from = at_;
        if (column(out) && (keyword("ISNULL") || (keyword("IS") && keyword("NULL")))) return true;
        at_ = from;
        if (punct("(") && nullTest(out) && punct(")")) return true;
        at_ = from;
        return false;
    }

    std::vector<Token> t_;
    std::size_t at_ = 0;
};

// The one position whose name matches; nullopt for none or several.
template <class Names, class NameOf>
std::optional<std::size_t> only(const Names& names, std::string_view wanted, NameOf nameOf) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!sameName(nameOf(names[i]), wanted)) continue;
        if (found) return std::nullopt;
        found = i;
    }
    return found;
}

std::optional<std::size_t> columnOf(const engine::Table& table, std::string_view name) {
    return only(table.columns(), name, [](const engine::Column& c) -> std::string_view { return c.name; });
}

bool isText(engine::ColumnType t) { return t == engine::ColumnType::Text || t == engine::ColumnType::Memo; }

// Which keys the pair x, y of A and B is matched by; nullopt when neither. Whole numbers compare as
// numbers, from any walk. Text compares by its keys only where both columns' keys are made in one
// sort order (SQLite compares them in the left column's collation, which is then the right one's
// too) and both indexes can be walked for them.
std::optional<AntiJoin::Keys> keysOf(const engine::Table& a, std::size_t x, const engine::Table& b, std::size_t y) {
    const engine::ColumnType tx = a.columns()[x].type, ty = b.columns()[y].type;
    if (isIntegerColumn(tx) && isIntegerColumn(ty)) return AntiJoin::Keys::WholeNumber;
    if (!isText(tx) || !isText(ty)) return std::nullopt;
    const auto ox = a.textSortOrder(x), oy = b.textSortOrder(y);
    if (!ox || !oy || *ox != *oy || !a.canScanTextKeys(x) || !b.canScanTextKeys(y)) return std::nullopt;
    return AntiJoin::Keys::Text;
}

}  // namespace

std::optional<AntiJoin> recognizeAntiJoin(std::string_view text, const std::vector<std::string>& tableNames,
                                          const TableAt& tableAt) {
    auto tokens = tokenize(text);
    if (!tokens) return std::nullopt;
    TableRef outerRef, innerRef;
    ColumnRef left, right, isNull;
    if (!Parser(std::move(*tokens)).statement(outerRef, innerRef, left, right, isNull)) return std::nullopt;
    auto self = [](const std::string& n) -> std::string_view { return n; };
    const auto outer = only(tableNames, outerRef.name, self), inner = only(tableNames, innerRef.name, self);
    // A table joined with itself: its one walk would pass over rows on both sides.
    if (!outer || !inner || *outer == *inner) return std::nullopt;
    // Qualifiers are resolved by the names the two tables go by; two tables that go by one name would
    // leave SQLite to resolve by the columns each has, which this does not follow.
    const std::string &outerName = outerRef.exposed(), &innerName = innerRef.exposed();
    if (sameName(outerName, innerName)) return std::nullopt;
    // The ON sides in either order; the WHERE column must be the inner side's.
    if (sameName(left.qualifier, innerName) && sameName(right.qualifier, outerName)) std::swap(left, right);
    if (!sameName(left.qualifier, outerName) || !sameName(right.qualifier, innerName) ||
        !sameName(isNull.qualifier, innerName))
        return std::nullopt;
    try {
        const engine::Table* a = tableAt(*outer);
        const engine::Table* b = tableAt(*inner);
        if (!a || !b) return std::nullopt;
        const auto x = columnOf(*a, left.column), y = columnOf(*b, right.column);
        if (!x || !y || columnOf(*b, isNull.column) != y) return std::nullopt;
        const auto keys = keysOf(*a, *x, *b, *y);
        if (!keys) return std::nullopt;
        return AntiJoin{*outer, *x, *inner, *y, *keys};
    } catch (const std::exception&) {
        // A table that cannot be read: SQLite reports it when the statement runs.
        return std::nullopt;
    }
}

}  // namespace vz::sql
