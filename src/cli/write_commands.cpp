// The commands that check and change a database: `check FILE` and
// `delete-rows FILE TABLE COLUMN VALUE [--yes]`. A delete asks first, naming the table and the file,
// and is one statement: all its rows, with what enforced relationships cascade to, reach the file
// together or not at all.
#include <charconv>
#include <ostream>

#include "commands.h"
#include "prompt.h"

#include "engine/database.h"

namespace vz::cli {

using namespace vz::engine;

namespace {

bool isIntegerType(ColumnType t) {
    return t == ColumnType::Byte || t == ColumnType::Integer || t == ColumnType::Long || t == ColumnType::BigInt;
}

// Prints "OK" when the database is sound, else the problems (exit 1), one line for each kind and
// place (all rows of one page without an index entry make one line, with the first few rows), then
// "<N> problem(s)", every row and page counted. Notes (stored row counts that differ from the live
// rows, which Access itself leaves) come between, either way.
int runCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.size() != 1) throw UsageError{"check takes one FILE"};
    try {
        auto db = Database::open(args[0], OpenMode::ReadOnly);
        if (!db->journalNote().empty()) err << db->journalNote() << "\n";
        CheckReport report = db->check();
        if (report.problems.empty()) out << "OK\n";
        for (const std::string& p : report.problems) out << p << "\n";
        for (const std::string& n : report.notes) out << "note: " << n << "\n";
        if (!report.problems.empty())
            out << report.problemCount << (report.problemCount == 1 ? " problem\n" : " problems\n");
        return report.problems.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 2;
    }
}

int runDeleteRows(const std::vector<std::string>& rawArgs, std::ostream& out, std::ostream& err) {
    std::vector<std::string> args;
    bool yes = false;
    bool optionsEnded = false;
    for (const std::string& arg : rawArgs) {
        if (optionsEnded || !isOption(arg))
            args.push_back(arg);
        else if (arg == "--")
            optionsEnded = true;
        else if (arg == "--yes" || arg == "-y")
            yes = true;
        else
            throw UsageError{"unknown option '" + arg + "'"};
    }
    if (args.size() != 4) throw UsageError{"delete-rows takes FILE TABLE COLUMN VALUE"};
    std::int64_t value = 0;
    const std::string& text = args[3];
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        throw UsageError{"the value '" + text + "' is not a whole number"};
    try {
        auto db = Database::open(args[0], OpenMode::ReadWrite);
        Table* table = db->table(args[1]);
        if (table == nullptr) {
            err << "No such table '" << args[1] << "'.\n";
            return 2;
        }
        auto column = table->columnIndex(args[2]);
        if (!column) {
            err << "No such column '" << args[2] << "' in table '" << table->name() << "'.\n";
            return 2;
        }
        if (!isIntegerType(table->columns()[*column].type)) {
            err << "The column '" << table->columns()[*column].name << "' does not hold whole numbers.\n";
            return 2;
        }
        // Asked before the statement begins, so the file is not held from other programs while the
        // question waits for a person.
        const std::string question = "Delete every row of '" + table->name() + "' whose " +
                                     table->columns()[*column].name + " is " + std::to_string(value) + " from '" +
                                     args[0] + "'?";
        if (!confirmDeletion(question, yes, processPromptChannel())) return declined(err);
        db->begin();
        int deleted = 0;
        try {
            for (RowId r : table->findRows(*column, value)) deleted += db->deleteRow(*table, r);
            db->commit();
        } catch (...) {
            db->rollback();
            throw;
        }
        out << deleted << "\n";
        return 0;
    } catch (const std::exception& e) {
        err << e.what() << "\n";
        return 1;
    }
}

const CommandRegistration checkRegistration(
    {"check", "check FILE",
     "check every index, row count and page of the database; prints OK, or the problems grouped by kind and "
     "page and then their number",
     runCheck});
const CommandRegistration deleteRegistration(
    {"delete-rows", "delete-rows FILE TABLE COLUMN VALUE [--yes]",
     "delete every row of TABLE whose whole-number COLUMN equals VALUE, after asking, as one statement; prints how "
     "many",
     runDeleteRows});

}  // namespace

}  // namespace vz::cli
