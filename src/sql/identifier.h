#pragma once
// Names from the Access file reach SQL text only through quoteIdentifier, so no table or column name
// (quotes, brackets, semicolons included) can change the meaning of a statement.
#include <string>

namespace vz::sql {

// "name" with every double quote doubled: a single SQL identifier whatever the name holds.
std::string quoteIdentifier(const std::string& name);

}  // namespace vz::sql
