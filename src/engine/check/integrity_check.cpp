#include "engine/check/integrity_check.h"

#include <algorithm>
#include <map>
#include <set>

#include "engine/format/data_page.h"
#include "engine/format/usage_map.h"
#include "engine/index/index_check.h"
#include "engine/index/index_key.h"
#include "engine/pager/pager.h"
#include "engine/table/table_impl.h"

namespace vz::engine {

namespace {

constexpr std::uint32_t kLongValueSignature = 0x4C41564C;  // "LVAL"

struct Checker {
    const CheckedDatabase& db;
    const Pager& pager;
    const FormatTraits& t;
    CheckReport report;
    std::map<std::uint32_t, std::string> owner;  // page -> who owns it

    void problem(std::string s) { report.problems.push_back(std::move(s)); }

    void own(std::uint32_t page, const std::string& who) {
        auto [it, fresh] = owner.emplace(page, who);
        if (!fresh && it->second != who)
            problem("Page " + std::to_string(page) + " belongs to both " + it->second + " and " + who + ".");
    }

    void checkTable(TableImpl& table) {
        const TableDef& def = table.def();
        const std::string who = "table '" + table.name() + "'";
        for (std::uint32_t p : def.tdefPages) own(p, who + " (definition)");

        // Each live row with its values of every index's leading integer columns.
        std::vector<std::vector<IndexedRow>> rowsPerIndex(def.physicalIndexes.size());
        std::size_t live = 0;
        try {
            auto c = table.scan();
            while (c->next()) {
                ++live;
                for (std::size_t i = 0; i < def.physicalIndexes.size(); ++i) {
                    IndexedRow r{c->rowId(), {}};
                    bool leading = true;
                    for (const IndexColumn& ic : def.physicalIndexes[i].columns) {
                        leading = leading && isIntegerKeyType(def.columns[ic.column].type);
                        r.keyValues.push_back(leading ? c->value(ic.column) : Value{});
                    }
                    rowsPerIndex[i].push_back(std::move(r));
                }
            }
        } catch (const CorruptError& e) {
            problem(who + " cannot be read: " + e.what());
            return;
        }
        if (live != def.rowCount)
            report.notes.push_back(who + " stores a row count of " + std::to_string(def.rowCount) + " and has " +
                                   std::to_string(live) + " live rows.");
        try {
            for (std::uint32_t n : table.dataPages()) {
                const PageRef page = pager.page(n);
                const bool lval = page.u8(0) == kDataPageType && page.u32(4) == kLongValueSignature;
                if (lval) {
                    own(n, who + " (long values)");
                    continue;
                }
                if (page.u8(0) != kDataPageType || page.u32(t.dataTdefOffset) != def.tdefPage) {
                    problem(who + " owns page " + std::to_string(n) + ", which is not one of its data pages.");
                    continue;
                }
                own(n, who + " (data)");
            }
        } catch (const CorruptError& e) {
            problem(who + ": its page map cannot be read: " + e.what());
        }
        for (std::size_t i = 0; i < def.physicalIndexes.size(); ++i) {
            const PhysicalIndexDef& index = def.physicalIndexes[i];
            IndexCheckResult r = checkIndex(pager, t, def, index, rowsPerIndex[i]);
            for (std::string& p : r.problems) problem(std::move(p));
            const std::string label = indexLabel(def, index);
            for (std::uint32_t n : r.pages) own(n, label);
        }
    }

    void run() {
        for (const CatalogEntry& e : db.catalog) {
            if (!e.isTable()) continue;
            TableImpl* table = nullptr;
            try {
                table = db.tableAt(e.tdefPage());
            } catch (const CorruptError& ex) {
                problem("table '" + e.name + "' cannot be read: " + ex.what());
                continue;
            }
            if (table == nullptr) continue;
            if (e.isSystem()) {
                for (std::uint32_t p : table->def().tdefPages) own(p, "table '" + e.name + "' (definition)");
                continue;
            }
            checkTable(*table);
        }
        try {
            for (std::uint32_t free : readUsageMap(pager, t, RowPointer{1, 0})) {
                auto it = owner.find(free);
                if (it != owner.end())
                    problem("Page " + std::to_string(free) + " belongs to " + it->second + " but is marked free.");
            }
        } catch (const CorruptError& e) {
            problem(std::string("The database's page map cannot be read: ") + e.what());
        }
    }
};

}  // namespace

CheckReport checkDatabase(const CheckedDatabase& db) {
    Checker c{db, db.pager, db.traits, {}, {}};
    c.run();
    return std::move(c.report);
}

}  // namespace vz::engine
