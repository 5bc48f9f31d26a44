/*
 * Reads the system catalog as an ordinary table: its definition comes from a fixed page, the
 * needed columns are found by name once, and one scan turns each row into an entry that also keeps
 * its row id.
 */
#include "engine/table/catalog.h"

#include "engine/format/table_def.h"
#include "engine/pager/pager.h"
#include "engine/table/table_impl.h"

namespace vz::engine {

std::vector<CatalogEntry> readCatalog(const Pager& pager, const FormatTraits& t) {
    TableDef def = readTableDef(pager, t, kCatalogTdefPage);
    def.name = "MSysObjects";
    TableImpl table(pager, t, std::move(def));
    auto col = [&](const char* name) {
        // A missing column throws here, before the scan, so the loop can use the positions
        // unchecked.
        auto c = table.columnIndex(name);
        if (!c) throw CorruptError(std::string("Corrupt database: the system catalog has no column ") + name + ".");
        return *c;
    };
    const std::size_t cId = col("Id"), cParent = col("ParentId"), cName = col("Name"), cType = col("Type"),
                      cFlags = col("Flags");
    std::vector<CatalogEntry> out;
    auto cur = table.scan();
    while (cur->next()) {
        CatalogEntry e;
        e.id = static_cast<std::int32_t>(cur->intValue(cId));
        e.parentId = static_cast<std::int32_t>(cur->intValue(cParent));
        e.type = static_cast<std::int16_t>(cur->intValue(cType));
        // The cast keeps the bit pattern: -2147483648 becomes 0x80000000.
        e.flags = static_cast<std::uint32_t>(cur->intValue(cFlags));
        Value name = cur->value(cName);
        e.name = name.s;
        e.row = cur->rowId();
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace vz::engine
