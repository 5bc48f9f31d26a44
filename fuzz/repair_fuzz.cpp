// libFuzzer target: damages a (mutated) database the way torn and stray writes damage an index, then
// opens it for writing, plans a repair and carries it out. Whatever the bytes: no crash, hang or
// sanitizer report; an open, plan or repair that fails leaves the file exactly as it was before the
// open; a repair with nothing to do does not write; and a repair that goes ahead leaves a file that,
// opened again, the check finds no problem in.
//
// Input (fuzz_input.h): a database file or a patch on one of kBases, and four choice bytes:
//   0  the damage, modulo 8: 0 none (the mutation is all), 1 an entry removed from a leaf, 2 the row
//      of an entry marked deleted under it, 3 two neighbouring entries swapped, 4 the later half of a
//      leaf's entries zeroed (a torn write), 5 a leaf's sibling link pointing at itself, 6 the root's
//      first child pointer set to its second child, 7 the stored row count raised; and with bit 3
//      (8) set, besides, every page below that index's root zeroed and every free page taken, so
//      that the new tree makes the file grow
//   1  which index: every physical index of every user table whose key repair can encode, in table
//      order, those of fixed-size keys before those with text, modulo their number
//   2  which leaf of that index, in key order, modulo their number
//   3  which entry of that leaf (modulo), or how far to raise the row count (1 to 8)
// The damage is made through the engine's own page writes in a statement of its own, so it reaches
// RC4-encoded files too, and is committed before the repair's open. Damage that cannot be made (too
// few entries, no intermediate page, a file the engine refuses) is skipped: the input is then tried
// as it is.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/database.h"
#include "engine/database_impl.h"
#include "engine/format/usage_map.h"
#include "engine/format/usage_map_write.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/index_page_write.h"
#include "engine/index/index_tree.h"
#include "engine/index/text_key.h"
#include "engine/table/row_delete.h"
#include "engine/table/table_impl.h"
#include "fuzz_input.h"

namespace {

using namespace vz::engine;
using namespace vz::fuzz;

// Small files of each format, RC4-encoded Jet 3 and Jet 4, the two with indexes of more than one
// level, and Access's own text and GUID keys (Jet 3) and text keys in the General sort order.
// Committed seeds name their base by its place here: add at the end only.
constexpr std::array<const char*, 10> kBases = {
    "access/V1997/indexTestV1997.mdb",
    "zkt/basic/V2000.mdb",
    "zkt/basic/V2016.accdb",
    "access/encrypted/db97-enc.mdb",
    "access/encrypted/db-enc.mdb",
    "realworld/nwind.mdb",
    "access/V2000/compIndexTestV2000.mdb",
    "access/V2010/binIdxTestV2010.accdb",
    "access/V1997/testIndexCodesV1997.mdb",
    "zkt/text_indexes/V2010.accdb",
};
constexpr std::size_t kChoices = 4;

struct Target {
    TableImpl* table;
    std::size_t physical;
};

// Indexes of fixed-size keys first, then those with text: the seeds made before text keys could be
// rebuilt name the same index still.
std::vector<Target> repairableIndexes(DatabaseImpl& db) {
    std::vector<Target> fixed, text;
    for (const std::string& name : db.tableNames()) {
        TableImpl* t = db.anyTable(name);
        if (t == nullptr) continue;
        const TableDef& def = t->def();
        for (std::size_t i = 0; i < def.physicalIndexes.size(); ++i) {
            bool allFixed = true;
            for (const IndexColumn& ic : def.physicalIndexes[i].columns)
                allFixed = allFixed && ic.column < def.columns.size() && isFixedKeyType(def.columns[ic.column].type);
            if (allFixed)
                fixed.push_back({t, i});
            else if (canEncodeIndexKey(def, def.physicalIndexes[i], db.traits().format))
                text.push_back({t, i});
        }
    }
    fixed.insert(fixed.end(), text.begin(), text.end());
    return fixed;
}

std::span<std::uint8_t> writable(DatabaseImpl& db, std::uint32_t page) {
    return {db.pager().writablePage(page), db.traits().pageSize};
}

// Every page below the index's root zeroed, and every page the file marks free taken from it.
bool starve(DatabaseImpl& db, const Target& target) {
    const std::uint32_t root = target.table->def().physicalIndexes[target.physical].firstPage;
    IndexCursor c(db.pager(), db.traits(), root);
    for (bool ok = c.first(); ok; ok = c.next()) {}
    for (std::uint32_t p : c.pagesEntered())
        if (p != root) std::ranges::fill(writable(db, p), std::uint8_t(0));
    for (std::uint32_t p : readUsageMap(db.pager(), db.traits(), kGlobalUsageMap))
        setUsageMapBit(db.pager(), db.traits(), kGlobalUsageMap, p, false);
    return true;
}

bool damageIndex(DatabaseImpl& db, std::span<const std::uint8_t> choice, const Target& target);

// Makes the damage the choices name; false when it cannot be made on this file. `where` names the
// index, for a replay's account of what its seeds reach.
bool damage(DatabaseImpl& db, std::span<const std::uint8_t> choice, std::string& where) {
    const bool starved = (choice[0] & 0x08u) != 0;
    if (choice[0] % 8u == 0 && !starved) return false;
    const std::vector<Target> targets = repairableIndexes(db);
    if (targets.empty()) return false;
    const Target target = targets[choice[1] % targets.size()];
    where = "table '" + target.table->def().name + "' index " + std::to_string(target.physical) +
            (starved ? ", starved" : "");
    const bool damaged = choice[0] % 8u != 0 && damageIndex(db, choice, target);
    return (starved && starve(db, target)) || damaged;
}

bool damageIndex(DatabaseImpl& db, std::span<const std::uint8_t> choice, const Target& target) {
    const unsigned kind = choice[0] % 8u;
    const TableDef& def = target.table->def();
    const std::uint32_t root = def.physicalIndexes[target.physical].firstPage;

    if (kind == 7) {
        setStoredRowCount(db.pager(), db.traits(), def, def.rowCount + 1u + choice[3] % 8u);
        return true;
    }
    if (kind == 6) {
        IndexPage node;
        parseIndexPage(db.pager(), db.traits(), root, node);
        if (node.leaf || (node.entryCount() < 2 && node.tail == 0)) return false;
        const std::size_t at = node.spans[0].offset + node.spans[0].length - 4u;  // entry 0's child
        // A root of one entry names its second child as its tail.
        const std::uint32_t other = node.entryCount() >= 2 ? node.child(1) : node.tail;
        std::uint8_t* w = writable(db, node.number).data() + at;
        for (int i = 0; i < 4; ++i) w[i] = static_cast<std::uint8_t>(other >> (24 - 8 * i));
        return true;
    }

    std::vector<std::uint32_t> leaves;
    {
        IndexCursor c(db.pager(), db.traits(), root);
        for (bool ok = c.first(); ok; ok = c.nextLeafEntry()) leaves.push_back(c.leaf().number);
    }
    if (leaves.empty()) return false;
    IndexPage leaf;
    parseIndexPage(db.pager(), db.traits(), leaves[choice[2] % leaves.size()], leaf);
    if (leaf.empty()) return false;
    const std::size_t entry = choice[3] % leaf.entryCount();
    switch (kind) {
    case 1:
        removeIndexEntryInPlace(writable(db, leaf.number), leaf, entry, db.traits());
        return true;
    case 2:
        markRowDeleted(db.pager(), db.traits(), def, leaf.rowId(entry));
        return true;
    case 3: {
        if (leaf.entryCount() < 2) return false;
        const std::size_t a = std::min(entry, leaf.entryCount() - 2);
        IndexPageImage img = decodeIndexPage(leaf);
        const std::vector<std::uint8_t> first(img.entry(a).begin(), img.entry(a).end());
        const std::vector<std::uint8_t> second(img.entry(a + 1).begin(), img.entry(a + 1).end());
        img.replace(a, second);
        img.replace(a + 1, first);
        encodeIndexPage(img, db.traits(), writable(db, leaf.number));
        return true;
    }
    case 4: {
        const std::size_t from = (leaf.spans.front().offset + leaf.usedBytes) / 2;
        std::span<std::uint8_t> w = writable(db, leaf.number);
        std::fill(w.begin() + static_cast<std::ptrdiff_t>(from), w.end(), std::uint8_t(0));
        return true;
    }
    case 5:
        putU32(writable(db, leaf.number).data() + db.traits().indexNextPageOffset, leaf.number);
        return true;
    default:
        return false;
    }
}

// Commits the damage to the file; the file stays as it came when it cannot be made.
std::string applyDamage(const fs::path& file, std::span<const std::uint8_t> choice) {
    try {
        DatabaseImpl db(file, OpenMode::ReadWrite);
        db.pager().begin();
        try {
            std::string where;
            if (!damage(db, choice, where)) {
                db.pager().rollback();
                return "no damage";
            }
            db.pager().commit();
            return "damaged " + where;
        } catch (const Error&) {
            db.pager().rollback();
            return "damage failed";
        }
    } catch (const Error&) {
        return "not opened to damage";
    }
}

void report(const std::string& damaged, const char* outcome, const RepairSummary* plan) {
    if (!verbose()) return;
    if (plan == nullptr) {
        std::fprintf(stderr, "  %s; %s\n", damaged.c_str(), outcome);
        return;
    }
    std::fprintf(stderr, "  %s; plan: %zu problems, %zu rebuilds, %zu counts, %zu refusals; %s\n", damaged.c_str(),
                 plan->check.problems.size(), plan->rebuilds.size(), plan->counts.size(), plan->refusals.size(),
                 outcome);
    for (const std::string& r : plan->refusals) std::fprintf(stderr, "    refused: %s\n", r.c_str());
}

void exercise(const fs::path& file, std::span<const std::uint8_t> choice) {
    const std::string damaged = applyDamage(file, choice);
    const std::vector<std::uint8_t> before = readAll(file);
    std::unique_ptr<Database> db;
    try {
        db = Database::open(file, OpenMode::ReadWrite);
    } catch (const Error&) {
        requireUnchanged(file, before, "a failed open");
        report(damaged, "open refused", nullptr);
        return;
    }
    RepairSummary plan;
    try {
        plan = db->planRepair();
    } catch (const Error&) {
        db.reset();
        requireUnchanged(file, before, "a failed plan");
        report(damaged, "plan failed", nullptr);
        return;
    }
    RepairSummary done;
    try {
        done = db->repair();
    } catch (const Error&) {
        requireUnchanged(file, before, "a refused repair");
        db.reset();
        requireUnchanged(file, before, "closing after a refused repair");
        report(damaged, "repair refused", &plan);
        return;
    }
    db.reset();
    if (plan.nothingToRepair || done.nothingToRepair) {
        requireUnchanged(file, before, "a repair with nothing to do");
        report(damaged, "nothing to repair", &plan);
        return;
    }
    requireSound(file, "a repair");
    const std::uintmax_t grownBy = fs::file_size(file) - before.size();
    report(damaged,
           grownBy == 0 ? "repaired" : ("repaired, the file grown by " + std::to_string(grownBy) + " bytes").c_str(),
           &plan);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ScratchFolder scratch("repair-fuzz");
    const DecodedInput in = decodeInput(data, size, kBases, kChoices);
    scratch.clear();
    const fs::path file = scratch.dir / "fuzz.mdb";
    writeAll(file, in.database);
    exercise(file, in.choices);
    return 0;
}
