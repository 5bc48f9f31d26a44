/*
 * Turns rows that each hold one column pair into one Relationship per name. The scan fills two
 * maps under the same name, one with the relationship's own data and one with its pairs;
 * afterwards each group's pairs are sorted and split into the child and parent lists, so the same
 * position in both lists belongs to one pair.
 */
#include "engine/table/relationships.h"

#include <algorithm>
#include <map>

namespace vz::engine {

namespace {
constexpr std::int64_t kNoIntegrity = 0x00000002;
constexpr std::int64_t kCascadeUpdates = 0x00000100;
constexpr std::int64_t kCascadeDeletes = 0x00001000;
constexpr std::int64_t kCascadeNull = 0x00002000;
}  // namespace

std::vector<Relationship> readRelationships(const Table& rel) {
    auto col = [&](const char* name) -> std::optional<std::size_t> { return rel.columnIndex(name); };
    auto cName = col("szRelationship"), cChild = col("szObject"), cChildCol = col("szColumn"),
         cParent = col("szReferencedObject"), cParentCol = col("szReferencedColumn"), cFlags = col("grbit"),
         cIndex = col("icolumn");
    // These five columns are required; grbit and icolumn may be absent and then count as 0.
    if (!cName || !cChild || !cChildCol || !cParent || !cParentCol) return {};

    struct Pair {
        std::int64_t index;
        std::string child, parent;
    };
    std::map<std::string, Relationship> byName;
    std::map<std::string, std::vector<Pair>> pairs;
    auto cur = rel.scan();
    while (cur->next()) {
        std::string name = cur->value(*cName).s;
        Relationship& r = byName[name];
        // Tables and flags come from the first row of a name; its later rows add only their column
        // pair.
        if (r.name.empty()) {
            r.name = name;
            r.childTable = cur->value(*cChild).s;
            r.parentTable = cur->value(*cParent).s;
            std::int64_t flags = cFlags ? cur->intValue(*cFlags) : 0;
            // This bit is inverted: flags 0x1100 mean integrity with both cascades, 0x2 means no
            // integrity.
            r.referentialIntegrity = (flags & kNoIntegrity) == 0;
            r.cascadeUpdates = (flags & kCascadeUpdates) != 0;
            r.cascadeDeletes = (flags & kCascadeDeletes) != 0;
            r.cascadeNullOnDelete = (flags & kCascadeNull) != 0;
        }
        pairs[name].push_back(
            Pair{cIndex ? cur->intValue(*cIndex) : 0, cur->value(*cChildCol).s, cur->value(*cParentCol).s});
    }
    std::vector<Relationship> out;
    for (auto& [name, r] : byName) {
        auto& ps = pairs[name];
        // Stable, so pairs with equal indexes, as when icolumn is absent, keep their scan order.
        std::stable_sort(ps.begin(), ps.end(), [](const Pair& a, const Pair& b) { return a.index < b.index; });
        for (const Pair& p : ps) {
            r.childColumns.push_back(p.child);
            r.parentColumns.push_back(p.parent);
        }
        out.push_back(std::move(r));
    }
    return out;  // std::map keeps them sorted by name
}

}  // namespace vz::engine
