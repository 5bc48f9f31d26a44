#pragma once
// The engine's public face: open an Access database, read its tables, delete rows in atomic
// statements. Layers above (the SQL layer, the command-line program) use only this header and the
// ones it includes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/base/error.h"
#include "engine/check/integrity_check.h"
#include "engine/check/repair.h"
#include "engine/format/format.h"
#include "engine/format/schema.h"
#include "engine/format/value.h"
#include "engine/pager/pager.h"
#include "engine/table/table.h"

namespace vz::engine {

class Database {
public:
    // Throws Error with a user-facing message: "Could not find file '<path>'.",
    // "Unrecognized database format '<path>'.", "Not a valid password.", ...
    static std::unique_ptr<Database> open(const std::filesystem::path& path, OpenMode mode);
    // The path as UTF-8 text (a command line's, a connection string's), on every platform.
    static std::unique_ptr<Database> open(const std::string& utf8Path, OpenMode mode) {
        return open(pathFromUtf8(utf8Path), mode);
    }
    virtual ~Database() = default;

    virtual const std::filesystem::path& path() const = 0;
    virtual Format format() const = 0;
    virtual std::uint8_t versionByte() const = 0;
    virtual std::uint32_t pageSize() const = 0;
    virtual const char* formatName() const = 0;  // as in dumps: "V1997", "V2003", "V2010", ...

    // User tables (not MSys*), in catalog order.
    virtual std::vector<std::string> tableNames() const = 0;
    // By name without regard to case; nullptr when there is no such user table.
    virtual Table* table(const std::string& name) = 0;
    virtual std::vector<Relationship> relationships() const = 0;

    // --- Deleting. One statement = begin, any number of deleteRow, then commit or rollback. ---
    virtual void begin() = 0;
    // Deletes the row and, under enforced relationships with cascading deletes, its dependants;
    // refuses (Error, statement must be rolled back) when an enforced relationship without
    // cascade has related rows. Returns the number of rows of this table deleted (0 or 1).
    virtual int deleteRow(Table& table, RowId row) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Statements between these reach the file together in one durable commit at endBatch() (see
    // the pager's batches): each stays atomic and sees the ones before it, a failing one is undone
    // alone, and a crash before endBatch() leaves the file as it was before the batch. endBatch()
    // throws as commit() does, and then none of the batch's statements took effect; it ends the
    // batch either way. Batches do not nest.
    virtual void beginBatch() = 0;
    virtual void endBatch() = 0;

    // Reads the whole database and lists every inconsistency found (no problems when sound).
    virtual CheckReport check() = 0;

    // What a repair would do now: the check's findings, the indexes it would rebuild from their
    // tables' rows, the stored row counts it would set, and what it cannot repair. Reads only.
    virtual RepairSummary planRepair() = 0;
    // Repairs as planned at that moment, in one statement: the file is repaired whole, or (Error
    // thrown: refusals, or a problem that would remain) left exactly as it was. Returns the plan
    // carried out; a sound file is not written at all.
    virtual RepairSummary repair() = 0;

    // What happened to a rollback journal found at open, for the user; empty when there was none.
    virtual const std::string& journalNote() const = 0;
};

}  // namespace vz::engine
