#pragma once
// Every failure of the SQL layer is an sql::Error carrying SQLite's or the engine's message.
#include <stdexcept>
#include <string>

namespace vz::sql {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace vz::sql
