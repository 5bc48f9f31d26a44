#pragma once
// The JSON dump of a database: every user table (or the named ones) with its columns, indexes and
// live rows, then the relationships. Deterministic: rows are sorted by their values, tables by name.
// Written as it is read, one table at a time; memory follows a table's number of rows (a small key
// each), not its values.
#include <ostream>
#include <string>
#include <vector>

#include "engine/database.h"

namespace vz::engine {

// Throws Error when a named table does not exist. A table whose pages cannot be read is listed
// under "skippedTables" with the reason instead of failing the whole dump.
void writeDump(Database& db, std::ostream& out, const std::vector<std::string>& tables = {});

}  // namespace vz::engine
