#pragma once
// Relationships as the catalog table MSysRelationships lists them: one row per column pair.
#include <vector>

#include "engine/table/table.h"

namespace vz::engine {

// Grouped by relationship, columns in their stored order; sorted by name.
std::vector<Relationship> readRelationships(const Table& msysRelationships);

}  // namespace vz::engine
