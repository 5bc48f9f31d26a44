/*
 * Wraps a name in double quotes, doubling inner ones, so a"b becomes "a""b".
 */
#include "identifier.h"

namespace vz::sql {

std::string quoteIdentifier(const std::string& name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // namespace vz::sql
