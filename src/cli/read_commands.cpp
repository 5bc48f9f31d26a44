// The reading subcommands: dump and tables.
#include <ostream>

#include "commands.h"
#include "engine/database.h"
#include "engine/dump/dump.h"

namespace vz::cli {

namespace {

int dumpCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    if (args.empty()) throw UsageError{"dump needs a database file"};
    // Covers table names as well as the file, before anything is opened: a word of two or more
    // characters starting with a dash is refused, a lone "-" passes.
    for (const std::string& a : args)
        if (a.size() > 1 && a[0] == '-') throw UsageError{"unknown option '" + a + "'"};
    auto db = engine::Database::open(args[0], engine::OpenMode::ReadOnly);
    // Stays empty when only the file is given, which is how a dump of the user tables without a
    // selection is requested.
    std::vector<std::string> tables(args.begin() + 1, args.end());
    engine::writeDump(*db, out, tables);
    return 0;
}

int tablesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    if (args.size() != 1) throw UsageError{"tables needs exactly one database file"};
    if (args[0].size() > 1 && args[0][0] == '-') throw UsageError{"unknown option '" + args[0] + "'"};
    auto db = engine::Database::open(args[0], engine::OpenMode::ReadOnly);
    for (const std::string& name : db->tableNames()) {
        engine::Table* t = db->table(name);
        // A name for which no table object is returned is still listed, with a count of 0.
        out << name << "\t" << (t ? t->storedRowCount() : 0) << "\n";
    }
    return 0;
}

// Nothing refers to these two objects by name; constructing them before main runs is what adds the
// commands.
const CommandRegistration dumpReg{
    {"dump", "dump FILE [TABLE...]", "print the user tables (or the named ones) as JSON", dumpCommand}};
const CommandRegistration tablesReg{
    {"tables", "tables FILE", "list the user tables with their stored row counts", tablesCommand}};

}  // namespace

}  // namespace vz::cli
