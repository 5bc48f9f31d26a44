#pragma once
// The connection string holds the database path and nothing else, so it is read by position, never
// split on ';' or '=': every character after "Data Source=" belongs to the path.
#include <string>

namespace vz::data {

// The path in "Data Source=<path>". The key is matched without regard to ASCII case. Throws Error
// for any other form, and for an empty path.
std::string databasePathOf(const std::string& connectionString);

}  // namespace vz::data
