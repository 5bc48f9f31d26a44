/*
 * Forwards integer-key lookups to the index reader when its header is found at compile time;
 * otherwise reports lookups as unavailable and returns no rows, so an empty result there does not
 * mean the key is absent.
 */
#include "index_lookup_hook.h"

#if __has_include("index_tree.h")
#include "index_tree.h"
#define VZ_HAVE_INDEX_TREE 1
#endif

namespace vz::engine {

#ifdef VZ_HAVE_INDEX_TREE
bool indexLookupAvailable() { return true; }
std::vector<RowId> indexLookup(const Pager& pager, const FormatTraits& t, const TableDef& table,
                             const PhysicalIndexDef& index, std::int64_t key) {
    return lookupIntegerKey(pager, t, table, index, key);
}
#else
bool indexLookupAvailable() { return false; }
std::vector<RowId> indexLookup(const Pager&, const FormatTraits&, const TableDef&, const PhysicalIndexDef&, std::int64_t) { return {}; }
#endif

} // namespace vz::engine
