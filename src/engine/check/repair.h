#pragma once
// Repairing what the check finds wrong in indexes and stored row counts, never rows. Invariant: a
// repair changes the file only inside the pager's open statement, and only when the whole check
// finds nothing wrong afterwards; otherwise it throws and the caller rolls the statement back. So
// a file is either repaired whole or left exactly as it was.
//
// An index is rebuilt from its table's live rows: each row's key encoded as Access encodes it,
// entries in Access's order (key, then row), written as a fresh tree (index_build.h) on the same
// root page, so the table definition and every logical index sharing it stay as they are. Its
// pages come first from the old tree's own pages, then from pages the file marks free; pages the
// new tree leaves over are freed, and the index's page map lists exactly the new tree.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/check/integrity_check.h"

namespace vz::engine {

class Pager;
class TableImpl;

// What a repair found and does, in words for the user.
struct RepairSummary {
    CheckReport check;                  // what the check found
    std::vector<std::string> rebuilds;  // each index to rebuild, by its label
    std::vector<std::string> counts;    // "table 'T': stored row count 5, 4 live rows"
    std::vector<std::string> refusals;  // what cannot be repaired and why: then nothing changes
    bool nothingToRepair = false;       // sound: nothing to do
};

struct RepairPlan {
    CheckReport check;  // what the check found
    struct Rebuild {
        TableImpl* table;
        std::size_t physical;  // position in the table's physical indexes
        std::string label;     // "index 'PrimaryKey' of table 'PointLeague'"
    };
    std::vector<Rebuild> rebuilds;
    struct Count {
        TableImpl* table;
        std::uint32_t stored, live;
    };
    std::vector<Count> counts;
    // What cannot be repaired, each naming the thing and why; a repair with any changes nothing.
    std::vector<std::string> refusals;

    bool nothingToRepair() const { return check.problems.empty() && counts.empty(); }
    RepairSummary summary() const;
};

struct RepairedDatabase {
    Pager& pager;
    const FormatTraits& traits;
    const std::vector<CatalogEntry>& catalog;
    std::function<TableImpl*(std::uint32_t tdefPage)> tableAt;
};

// Runs the check and decides what a repair would do. Reads only.
RepairPlan planRepair(const RepairedDatabase& db);

// Carries out a plan without refusals, inside the pager's open statement, the plan's tables
// taking their new stored row counts; then checks the whole file again. Throws Error when anything
// cannot be done or a problem remains: the caller must then roll the statement back and give the
// tables their counts as before.
void carryOutRepair(const RepairedDatabase& db, const RepairPlan& plan);

}  // namespace vz::engine
