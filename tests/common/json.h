/*
 * Parses JSON text into a tree of Json values, and turns a fixture's ops.json into a map of ids.
 * parseJson runs a recursive-descent parser whose methods share one position, p_, that only moves
 * forward: value() looks at the next character, picks the form and calls itself for nested items.
 * Blanks are skipped by eat() and value(), while word() and hex4() read exactly where p_ stands. A
 * syntax error goes through fail(), which throws with the byte offset reached.
 */
#pragma once
// The one JSON reader of the tests: fixture dumps, the program's own dumps and ops.json. Numbers
// are kept as their text, so that they compare by exact value; objects keep their field order.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vz::testing {

// The kind says which of the other members counts; the rest keep their defaults, so a Null or a
// Number has empty items and fields.
struct Json {
    enum class Kind { Null, Bool, Number, String, Array, Object } kind = Kind::Null;
    bool b = false;
    std::string text;                                  // number text or string
    std::vector<Json> items;                           // array
    std::vector<std::pair<std::string, Json>> fields;  // object, in order

    const Json* get(const std::string& key) const;
};

// Linear search: with a repeated key the first field wins. Gives null when the key is missing or
// this value is not an object, as fields is empty then. The pointer leads into this value and
// lives no longer than its fields.
inline const Json* Json::get(const std::string& key) const {
    for (const auto& [k, v] : fields)
        if (k == key) return &v;
    return nullptr;
}

namespace json_detail {

class Parser {
public:
    explicit Parser(const std::string& s) : s_(s) {}
    Json parse() {
        Json j = value();
        ws();
        if (p_ != s_.size()) fail("trailing text");
        return j;
    }

private:
    [[noreturn]] void fail(const char* what) const {
        throw std::runtime_error(std::string("JSON: ") + what + " at " + std::to_string(p_));
    }
    void ws() {
        while (p_ < s_.size() && (s_[p_] == ' ' || s_[p_] == '\n' || s_[p_] == '\r' || s_[p_] == '\t')) ++p_;
    }
    // Blanks are skipped even when the character does not match, so a false result can still have
    // moved p_.
    bool eat(char c) {
        ws();
        if (p_ < s_.size() && s_[p_] == c) {
            ++p_;
            return true;
        }
        return false;
    }
    void expect(char c) {
        if (!eat(c)) fail("unexpected character");
    }
    bool word(const char* w) {
        std::size_t n = std::char_traits<char>::length(w);
        // compare() stops at the end of the text, so a shorter tail simply fails to match.
        if (s_.compare(p_, n, w) == 0) {
            p_ += n;
            return true;
        }
        return false;
    }
    static void utf8(std::string& out, unsigned cp) {
        if (cp < 0x80)
            out.push_back(char(cp));
        else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    unsigned hex4() {
        if (p_ + 4 > s_.size()) fail("short escape");
        unsigned v = unsigned(std::stoul(s_.substr(p_, 4), nullptr, 16));
        p_ += 4;
        return v;
    }
    std::string str() {
        expect('"');
        std::string out;
        while (true) {
            if (p_ >= s_.size()) fail("unterminated string");
            char c = s_[p_++];
            if (c == '"') break;
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            char e = s_[p_++];
            switch (e) {
            case 'n':
                out.push_back('\n');
                break;
            case 't':
                out.push_back('\t');
                break;
            case 'r':
                out.push_back('\r');
                break;
            case 'b':
                out.push_back('\b');
                break;
            case 'f':
                out.push_back('\f');
                break;
            case 'u': {
                unsigned cp = hex4();
                if (cp >= 0xD800 && cp < 0xDC00 && word("\\u"))
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4() - 0xDC00);
                utf8(out, cp);
                break;
            }
            default:
                out.push_back(e);
            }
        }
        return out;
    }
    Json value() {
        ws();
        if (p_ >= s_.size()) fail("unexpected end");
        Json j;
        char c = s_[p_];
        if (c == '{') {
            ++p_;
            j.kind = Json::Kind::Object;
            // The empty object needs its own test, because the loop below asks for a key first;
            // for the same reason a comma right before the closing brace is an error.
            if (eat('}')) return j;
            do {
                ws();
                std::string k = str();
                expect(':');
                j.fields.emplace_back(std::move(k), value());
            } while (eat(','));
            expect('}');
        } else if (c == '[') {
            ++p_;
            j.kind = Json::Kind::Array;
            if (eat(']')) return j;
            do j.items.push_back(value());
            while (eat(','));
            expect(']');
        } else if (c == '"') {
            j.kind = Json::Kind::String;
            j.text = str();
        } else if (word("null")) {
        } else if (word("true")) {
            j.kind = Json::Kind::Bool;
            j.b = true;
        } else if (word("false")) {
            j.kind = Json::Kind::Bool;
        } else {
            // The digits stay as text: 9007199254740993 would lose its last digit in a double.
            std::size_t start = p_;
            while (p_ < s_.size() && std::string("+-0123456789.eE").find(s_[p_]) != std::string::npos) ++p_;
            if (start == p_) fail("unexpected character");
            j.kind = Json::Kind::Number;
            j.text = s_.substr(start, p_ - start);
        }
        return j;
    }

    // Only a reference: the text has to outlive the parser. parseJson meets this by using the
    // parser within one expression.
    const std::string& s_;
    std::size_t p_ = 0;
};

}  // namespace json_detail

// Throws std::runtime_error on malformed input.
inline Json parseJson(const std::string& text) { return json_detail::Parser(text).parse(); }

// A fixture folder's ops.json: operation ("A", "B", "C") -> table -> the first-column ids it deletes.
using Ops = std::map<std::string, std::map<std::string, std::vector<std::int64_t>>>;
inline Ops readOps(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    const Json root = parseJson({std::istreambuf_iterator<char>(in), {}});
    Ops ops;
    for (const auto& [op, tables] : root.fields)
        for (const auto& [table, ids] : tables.fields) {
            // The lookup creates the entry, so a table with an empty id list still appears in the
            // result. Ids keep the file's order, repeats included.
            std::vector<std::int64_t>& list = ops[op][table];
            for (const Json& id : ids.items) list.push_back(std::stoll(id.text));
        }
    return ops;
}

}  // namespace vz::testing
