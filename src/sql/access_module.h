#pragma once
// The virtual-table module that shows the user tables of an open engine::Database to SQLite.
//
// Invariants: rows reach SQLite exactly as the engine decodes them; the only change a statement can
// make is deleting whole rows through the engine; every delete of one SQLite transaction belongs to
// one engine statement, which is committed in xSync or rolled back whole.
#include <string>
#include <vector>

#include "anti_join.h"
#include "engine/database.h"

struct sqlite3;

namespace vz::sql {

struct ModuleContext {
    engine::Database& database;
    bool readOnly = false;
    std::string readOnlyReason;           // why the database is open read-only
    std::vector<std::string> tableNames;  // a virtual table's argument is its position here
    bool inTransaction = false;
    std::uint64_t deletes = 0;  // rows deleted so far; tells cursors their lookup maps are stale
    // The anti-join the statement being stepped is, if it is one; set only around each step.
    const AntiJoin* antiJoin = nullptr;
};

// The module's name as used in CREATE VIRTUAL TABLE ... USING.
inline constexpr const char* kAccessModuleName = "vezediri_access";

// Registers the module on db. ctx must outlive every use of db.
void registerAccessModule(sqlite3* db, ModuleContext& ctx);

// The declared SQL type of a column: the Access type name, so readers of a result can show dates,
// currency and booleans the way Access does; types held as text carry kTextAffinitySuffix, which
// statement results leave out again.
inline constexpr const char* kTextAffinitySuffix = " TEXT";
std::string declaredType(const engine::Column& column);

// How a value of each Access type reaches SQLite: integers as INTEGER; Single, Double, DateTime (days
// since 1899-12-30) and Currency (the amount, not the stored ten-thousandths) as REAL; Text, Memo,
// Decimal and DateTimeExtended as TEXT; Binary, OLE and GUID as BLOB.
bool isIntegerColumn(engine::ColumnType t);

}  // namespace vz::sql
