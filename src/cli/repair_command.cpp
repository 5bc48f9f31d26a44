// `repair FILE [--yes]`: rebuilds the indexes the check finds damaged from their tables' rows and
// sets stored row counts to the live rows, after asking, in one statement: the file is repaired
// whole or left exactly as it was. Rows themselves are never changed.
//
// Output, one line each: the check's problems, then "rebuild: <index>", "row count: <table ...>",
// "cannot repair: <what and why>"; last "repaired", or "nothing to repair" for a sound file.
// Exit status: 0 repaired or nothing to repair, 1 refused, declined or failed (nothing changed),
// 2 the file could not be opened or read.
#include <ostream>

#include "commands.h"
#include "prompt.h"

#include "engine/database.h"

namespace vz::cli {

using namespace vz::engine;

namespace {

int runRepair(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> positional;
    bool yes = false;
    for (const std::string& a : args) {
        if (a == "--yes" || a == "-y")
            yes = true;
        else if (a.size() > 1 && a[0] == '-')
            throw UsageError{"unknown option '" + a + "'"};
        else
            positional.push_back(a);
    }
    if (positional.size() != 1) throw UsageError{"repair takes one FILE"};
    std::unique_ptr<Database> db;
    RepairSummary plan;
    try {
        db = Database::open(positional[0], OpenMode::ReadWrite);
        if (!db->journalNote().empty()) err << db->journalNote() << "\n";
        plan = db->planRepair();
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 2;
    }
    if (plan.nothingToRepair) {
        out << "nothing to repair\n";
        return 0;
    }
    for (const std::string& p : plan.check.problems) out << "problem: " << p << "\n";
    for (const std::string& r : plan.rebuilds) out << "rebuild: " << r << "\n";
    for (const std::string& c : plan.counts) out << "row count: " << c << "\n";
    for (const std::string& r : plan.refusals) out << "cannot repair: " << r << "\n";
    out << std::flush;
    if (!plan.refusals.empty()) {
        err << "vezediri-cli: nothing repaired\n";
        return 1;
    }
    const std::string question =
        "Rebuild " + std::to_string(plan.rebuilds.size()) + (plan.rebuilds.size() == 1 ? " index" : " indexes") +
        " and set " + std::to_string(plan.counts.size()) + (plan.counts.size() == 1 ? " row count" : " row counts") +
        " in '" + positional[0] + "'?";
    if (!confirmDeletion(question, yes, processPromptChannel())) {
        err << "vezediri-cli: not confirmed; nothing repaired\n";
        return 1;
    }
    try {
        db->repair();
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
    out << "repaired\n";
    return 0;
}

const CommandRegistration repairRegistration(
    {"repair", "repair FILE [--yes]",
     "rebuild the indexes the check finds damaged from their tables' rows and set wrong stored row counts, after "
     "asking, in one statement; never changes a row",
     runRepair});

}  // namespace

}  // namespace vz::cli
