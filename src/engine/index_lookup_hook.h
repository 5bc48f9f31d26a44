#pragma once
// The table's way to an index lookup of an integer key, kept behind one seam so tables work the
// same (by scanning) in a build without the index reader.
#include <cstdint>
#include <vector>

#include "database.h"
#include "format.h"
#include "table_def.h"

namespace vz::engine {

class Pager;

bool indexLookupAvailable();
std::vector<RowId> indexLookup(const Pager& pager, const FormatTraits& t, const TableDef& table,
                             const PhysicalIndexDef& index, std::int64_t key);

} // namespace vz::engine
