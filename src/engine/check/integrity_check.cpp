/*
 * Checks a database's tables, indexes and page maps against each other and gathers what
 * contradicts into a report. Each user table has its live rows read, its pages claimed and its
 * indexes compared with those rows; a system table only claims its definition pages. The claims
 * share one record of page owners, so the map of free pages is compared last, when they are all
 * in. A CorruptError caught at one stage becomes a problem in the report, and the check goes on
 * with what can still be read.
 */
#include "engine/check/integrity_check.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <optional>
#include <unordered_map>

#include "engine/check/live_rows.h"
#include "engine/format/data_page.h"
#include "engine/format/usage_map.h"
#include "engine/index/index_check.h"
#include "engine/index/index_key.h"
#include "engine/index/row_set.h"
#include "engine/pager/pager.h"
#include "engine/table/table_impl.h"

namespace vz::engine {

namespace {

// The number is read low byte first, so the page holds the bytes 4C 56 41 4C.
constexpr std::uint32_t kLongValueSignature = 0x4C41564C;  // "LVAL"
constexpr std::size_t kExamplesPerLine = 5;

// Pages with one problem, gathered so that a page map gone wrong makes one line, not one a page.
struct PageGroup {
    std::string one, many;  // the predicate for one page and for several
    std::size_t count = 0;
    std::vector<std::uint32_t> examples;

    // Needs at least one page in the group. With seven pages from 3 to 9 it ends in "(pages 3, 4,
    // 5, 6, 7, ...).", the dots standing for those counted but not kept as examples.
    std::string line() const {
        if (count == 1) return "Page " + std::to_string(examples[0]) + " " + one + ".";
        std::string s = std::to_string(count) + " pages " + many + " (pages ";
        for (std::size_t i = 0; i < examples.size(); ++i) s += (i ? ", " : "") + std::to_string(examples[i]);
        return s + (count > examples.size() ? ", ...)." : ").");
    }
};

// The state of one check. It holds references into the CheckedDatabase, which has to outlive it.
// owners and ownerIds are the two directions of one mapping and must grow together.
struct Checker {
    const CheckedDatabase& db;
    const Pager& pager;
    const FormatTraits& t;
    CheckReport report;
    // Who owns each page: an index into owners, plus one (0: nobody yet). Pages past the end of
    // the file, which only a damaged map names, are kept aside.
    std::vector<std::uint32_t> ownerOf;
    std::unordered_map<std::uint32_t, std::uint32_t> ownerBeyondFile;
    std::vector<std::string> owners;
    std::map<std::string, std::uint32_t> ownerIds;
    std::map<std::string, PageGroup> pageGroups;  // by the problem's text

    // count is how many faults the line stands for, so problemCount can be higher than the number
    // of lines.
    void problem(std::string s, std::size_t count = 1) {
        report.problems.push_back(std::move(s));
        report.problemCount += count;
    }

    // Groups are keyed by the singular text, which names the owners involved, so the same fault in
    // two tables makes two lines.
    void pageProblem(std::uint32_t page, const std::string& one, const std::string& many) {
        PageGroup& g = pageGroups[one];
        g.one = one;
        g.many = many;
        ++g.count;
        if (g.examples.size() < kExamplesPerLine) g.examples.push_back(page);
    }

    // Looking up a page past the end of the file inserts 0, the same unclaimed state the vector
    // starts with.
    std::uint32_t& ownerSlot(std::uint32_t page) {
        return page < ownerOf.size() ? ownerOf[page] : ownerBeyondFile[page];
    }

    std::uint32_t ownerId(const std::string& who) {
        // The 0 is a placeholder until the name is stored. The id is the size after the push, so
        // the first owner gets 1 and an id's name is at owners[id - 1].
        auto [it, fresh] = ownerIds.emplace(who, 0);
        if (fresh) {
            owners.push_back(who);
            it->second = static_cast<std::uint32_t>(owners.size());
        }
        return it->second;
    }

    // The first claim stays: a later, different owner is reported against it but does not replace
    // it. A second claim by the same owner passes silently.
    void own(std::uint32_t page, std::uint32_t who) {
        std::uint32_t& slot = ownerSlot(page);
        if (slot == 0) {
            slot = who;
        } else if (slot != who) {
            const std::string both = "both " + owners[slot - 1] + " and " + owners[who - 1];
            pageProblem(page, "belongs to " + both, "belong to " + both);
        }
    }

    void checkTable(TableImpl& table) {
        const TableDef& def = table.def();
        const std::string who = "table '" + table.name() + "'";
        const std::uint32_t definition = ownerId(who + " (definition)");
        for (std::uint32_t p : def.tdefPages) own(p, definition);

        // The rows come first because the index checks compare against them. If they cannot be
        // read, the table's data pages and indexes are left out, and the observer gets a count of
        // 0 with the reason.
        std::optional<LiveRows> live;
        try {
            live.emplace(table);
        } catch (const CorruptError& e) {
            problem(who + " cannot be read: " + e.what());
            if (db.observer) db.observer->tableRows(table, 0, e.what());
            return;
        }
        if (db.observer) db.observer->tableRows(table, live->rows().size(), {});
        // A differing stored count is only a note and does not raise problemCount.
        if (live->rows().size() != def.rowCount)
            report.notes.push_back(who + " stores a row count of " + std::to_string(def.rowCount) + " and has " +
                                   std::to_string(live->rows().size()) + " live rows.");
        try {
            const std::uint32_t longValues = ownerId(who + " (long values)");
            const std::uint32_t data = ownerId(who + " (data)");
            for (std::uint32_t n : table.dataPages()) {
                const PageRef page = pager.page(n);
                // Long value pages share the data page type and are told apart by their signature,
                // so they are sorted out before the test for this table's definition page.
                const bool lval = page.u8(0) == kDataPageType && page.u32(4) == kLongValueSignature;
                if (lval) {
                    own(n, longValues);
                    continue;
                }
                // Such a page is reported but not claimed, so the table it really belongs to can
                // claim it without a second report.
                if (page.u8(0) != kDataPageType || page.u32(t.dataTdefOffset) != def.tdefPage) {
                    pageProblem(n, "is owned by " + who + " but is not one of its data pages",
                                "are owned by " + who + " but are not data pages of it");
                    continue;
                }
                own(n, data);
            }
        } catch (const CorruptError& e) {
            // Pages claimed before the failure stay claimed, and the indexes are still checked.
            problem(who + ": its page map cannot be read: " + e.what());
        }
        for (std::size_t i = 0; i < def.physicalIndexes.size(); ++i) {
            const PhysicalIndexDef& index = def.physicalIndexes[i];
            IndexCheckResult r;
            try {
                r = checkIndex(pager, t, def, index, *live);
            } catch (const CorruptError& e) {
                // A row the index names that cannot be read itself.
                problem(indexLabel(def, index) + ": a row it names cannot be read: " + e.what());
                if (db.observer) db.observer->indexSound(table, i, false);
                continue;
            }
            const bool sound = r.problems.empty();
            // The index check has its own problemCount, which may differ from its number of lines,
            // so the lines are added directly and the count separately; problem() would count each
            // line once more.
            for (std::string& p : r.problems) report.problems.push_back(std::move(p));
            for (std::string& n : r.notes) report.notes.push_back(std::move(n));
            report.problemCount += r.problemCount;
            const std::uint32_t label = ownerId(indexLabel(def, index));
            // The tree's pages are claimed even when the index has problems, so overlaps with
            // other owners still show.
            for (std::uint32_t n : r.pages) own(n, label);
            // Kept in a variable of its own so the map is compared even when the index is already
            // unsound; inside the && it would be skipped.
            const bool mapped = checkIndexPageMap(def, index, r.pages);
            if (db.observer) db.observer->indexSound(table, i, sound && mapped);
        }
    }

    // Whether the index's usage map lists exactly the pages of its tree, as Access keeps it: a page
    // the map names beyond them may be taken by something else while the map still claims it.
    bool checkIndexPageMap(const TableDef& def, const PhysicalIndexDef& index, const std::vector<std::uint32_t>& tree) {
        // Page 0 means the index has no map to compare, which counts as a match.
        if (index.pageMap().page == 0) return true;
        const std::string label = indexLabel(def, index);
        std::vector<std::uint32_t> mapped;
        try {
            mapped = readUsageMap(pager, t, index.pageMap());
        } catch (const CorruptError& e) {
            problem(label + ": its page map cannot be read: " + e.what());
            return false;
        }
        std::vector<std::uint32_t> onlyMapped, onlyInTree;
        // set_difference needs both lists in ascending order. With mapped {4, 5, 9} and tree {4,
        // 5, 7}, onlyMapped gets 9 and onlyInTree gets 7.
        std::set_difference(mapped.begin(), mapped.end(), tree.begin(), tree.end(), std::back_inserter(onlyMapped));
        std::set_difference(tree.begin(), tree.end(), mapped.begin(), mapped.end(), std::back_inserter(onlyInTree));
        for (std::uint32_t n : onlyMapped)
            pageProblem(n, "is listed in the page map of " + label + " but is not in its tree",
                        "are listed in the page map of " + label + " but are not in its tree");
        for (std::uint32_t n : onlyInTree)
            pageProblem(n, "is in the tree of " + label + " but not in its page map",
                        "are in the tree of " + label + " but not in its page map");
        return onlyMapped.empty() && onlyInTree.empty();
    }

    void run() {
        ownerOf.assign(pager.pageCount(), 0);
        for (const CatalogEntry& e : db.catalog) {
            if (!e.isTable()) continue;
            TableImpl* table = nullptr;
            try {
                table = db.tableAt(e.tdefPage());
            } catch (const CorruptError& ex) {
                problem("table '" + e.name + "' cannot be read: " + ex.what());
                continue;
            }
            // A catalog entry without a table object is passed over without a report.
            if (table == nullptr) continue;
            // The rows and indexes of system tables are not checked here; claiming their
            // definition pages still reveals another owner or a free mark on them.
            if (e.isSystem()) {
                const std::uint32_t definition = ownerId("table '" + e.name + "' (definition)");
                for (std::uint32_t p : table->def().tdefPages) own(p, definition);
                continue;
            }
            checkTable(*table);
        }
        try {
            // Has to follow the table loop: a page counts as wrongly free only if some owner has
            // claimed it by now.
            for (std::uint32_t free : readUsageMap(pager, t, RowPointer{1, 0})) {
                const std::uint32_t who = ownerSlot(free);
                if (who != 0)
                    pageProblem(free, "belongs to " + owners[who - 1] + " but is marked free",
                                "belong to " + owners[who - 1] + " but are marked free");
            }
        } catch (const CorruptError& e) {
            problem(std::string("The database's page map cannot be read: ") + e.what());
        }
        // Lines are made only now because a group can grow until the last page is seen. The map's
        // order sorts them by text, and each adds its full page count to problemCount.
        for (const auto& [text, group] : pageGroups) problem(group.line(), group.count);
    }
};

}  // namespace

CheckReport checkDatabase(const CheckedDatabase& db) {
    // The braces fill the members in the order they are declared, so reordering Checker's fields
    // means changing this line too.
    Checker c{db, db.pager, db.traits, {}, {}, {}, {}, {}, {}};
    c.run();
    // A member is not moved by a plain return, so without std::move the report would be copied.
    return std::move(c.report);
}

}  // namespace vz::engine
