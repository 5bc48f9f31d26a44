#include "statements.h"

#include "ado.h"

namespace vz::data {
namespace {
constexpr std::string_view kMarker = "%s";
}

bool isDecimalKey(std::string_view text) {
    if (!text.empty() && text.front() == '-') text.remove_prefix(1);
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string buildStatement(std::string_view statementTemplate, std::string_view key) {
    std::string out(statementTemplate);
    auto at = out.find(kMarker);
    if (at == std::string::npos) return out;
    if (!isDecimalKey(key)) {
        if (key.empty()) throw Error("Cannot build the statement: the key is empty, not a whole number.");
        throw Error("Cannot build the statement: the key '" + std::string(key) + "' is not a whole number in decimal.");
    }
    out.replace(at, kMarker.size(), key);
    return out;
}

std::string buildConnectionString(std::string_view path) {
    std::string out(kConnectionStringTemplate);
    out.replace(out.find(kMarker), kMarker.size(), path);
    return out;
}

}  // namespace vz::data
