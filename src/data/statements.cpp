/*
 * Puts keys, names and paths into fixed templates by plain replacement of "%s" markers. A
 * statement's key has to pass isDecimalKey first; the texts of questions and of the connection
 * string go in as they are.
 */
#include "statements.h"

#include "ado.h"

namespace vz::data {
namespace {
constexpr std::string_view kMarker = "%s";
}

bool isDecimalKey(std::string_view text) {
    // At most one minus sign is dropped, so "-12" passes while "-", "--1" and "+1" fail.
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

namespace {
// A decimal key without its leading zeros, and "0" for any zero.
std::string_view digitsOf(std::string_view key, bool& negative) {
    // Expects a key isDecimalKey has accepted: "-007" gives "7" with negative true, "-0" gives "0"
    // with negative false.
    negative = !key.empty() && key.front() == '-';
    if (negative) key.remove_prefix(1);
    while (key.size() > 1 && key.front() == '0') key.remove_prefix(1);
    if (key == "0") negative = false;
    return key;
}
}  // namespace

bool sameKey(std::string_view a, std::string_view b) {
    // The digits are compared as text, so keys too long for an integer type still compare exactly.
    if (!isDecimalKey(a) || !isDecimalKey(b)) return false;
    bool negA = false, negB = false;
    const std::string_view da = digitsOf(a, negA), db = digitsOf(b, negB);
    return negA == negB && da == db;
}

std::string buildStatement(std::string_view statementTemplate, std::string_view key) {
    std::string out(statementTemplate);
    auto at = out.find(kMarker);
    if (at == std::string::npos) return out;
    // Checked only once a marker is found, so the default empty key does for a template without
    // one.
    if (!isDecimalKey(key)) {
        if (key.empty()) throw Error("Cannot build the statement: the key is empty, not a whole number.");
        throw Error("Cannot build the statement: the key '" + std::string(key) + "' is not a whole number in decimal.");
    }
    out.replace(at, kMarker.size(), key);
    return out;
}

std::string buildQuestion(std::string_view question, std::string_view id, std::string_view name) {
    std::string out(question);
    std::size_t at = out.find(kMarker);
    if (at == std::string::npos) return out;
    out.replace(at, kMarker.size(), id);
    // The second marker is looked for after the id, so an id's own text is never taken for one.
    at = out.find(kMarker, at + id.size());
    if (at != std::string::npos) out.replace(at, kMarker.size(), name);
    return out;
}

std::string buildConnectionString(std::string_view path) {
    std::string out(kConnectionStringTemplate);
    // The template is a constant that holds the marker, so the result of find needs no test.
    out.replace(out.find(kMarker), kMarker.size(), path);
    return out;
}

}  // namespace vz::data
