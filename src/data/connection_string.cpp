/*
 * Compares the start of a connection string with a fixed key and returns the rest untouched, or
 * throws data::Error.
 */
#include "connection_string.h"

#include "ado.h"

namespace vz::data {

std::string databasePathOf(const std::string& connectionString) {
    static const std::string key = "data source=";
    // A text shorter than the key fails here already, so the loop never reads past its end.
    bool keyMatches = connectionString.size() >= key.size();
    for (std::size_t i = 0; keyMatches && i < key.size(); ++i) {
        char c = connectionString[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        keyMatches = c == key[i];
    }
    if (!keyMatches)
        throw Error("The connection string \"" + connectionString +
                    "\" is not of the form \"Data Source=<path of the database file>\".");
    std::string path = connectionString.substr(key.size());
    if (path.empty()) throw Error("The connection string names no database file after \"Data Source=\".");
    return path;
}

}  // namespace vz::data
