#pragma once
// The open database: the pager, the header's facts, the catalog and the tables read so far.
// Tables are read on first use and kept: a Table* handed out stays valid as long as the database.
// When another program changed the file, the next statement reads the header, the catalog and every
// table read so far again (in place: the same objects, the definitions as they stand now).
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/check/repair.h"
#include "engine/database.h"
#include "engine/format/header.h"
#include "engine/pager/pager.h"
#include "engine/table/catalog.h"
#include "engine/table/table_impl.h"

namespace vz::engine {

class DatabaseImpl : public Database {
public:
    DatabaseImpl(const std::filesystem::path& path, OpenMode mode);
    ~DatabaseImpl() override;

    const std::filesystem::path& path() const override { return pager_->path(); }
    Format format() const override { return header_.traits.format; }
    std::uint8_t versionByte() const override { return header_.versionByte; }
    std::uint32_t pageSize() const override { return header_.traits.pageSize; }
    const char* formatName() const override { return formatName_; }

    std::vector<std::string> tableNames() const override;
    Table* table(const std::string& name) override;
    std::vector<Relationship> relationships() const override;

    // Writing; see database_write.cpp.
    void begin() override;
    int deleteRow(Table& table, RowId row) override;
    void commit() override;
    void rollback() override;
    void beginBatch() override;
    void endBatch() override;
    CheckReport check() override;
    RepairSummary planRepair() override;
    RepairSummary repair() override;
    const std::string& journalNote() const override { return pager_->journalNote(); }

    // --- For the engine's own parts (writing, checking). ---
    Pager& pager() { return *pager_; }
    const Pager& pager() const { return *pager_; }
    const FormatTraits& traits() const { return header_.traits; }
    const DatabaseHeader& header() const { return header_; }
    const std::vector<CatalogEntry>& catalog() const { return catalog_; }
    // Any table in the catalog, system tables included; nullptr when there is none by that name.
    TableImpl* anyTable(const std::string& name) const;
    // The table whose definition starts on that page, if the catalog has it.
    TableImpl* tableByTdefPage(std::uint32_t tdefPage) const;

private:
    // Header and catalog, within a read statement.
    void readImage();
    // The pager found the file changed: read it again, keeping the table objects.
    void reload();
    TableDef readDefinition(const CatalogEntry& e) const;
    TableImpl* load(const CatalogEntry& e) const;
    void applyCalculatedTypes(const CatalogEntry& e, TableDef& def) const;

    std::unique_ptr<Pager> pager_;
    DatabaseHeader header_;
    const char* formatName_ = "";
    std::vector<CatalogEntry> catalog_;
    std::vector<std::string> userTables_;
    mutable std::map<std::uint32_t, std::unique_ptr<TableImpl>> tables_;  // by tdef page
    std::vector<std::unique_ptr<TableImpl>> goneTables_;  // removed by another program; kept for callers' pointers
    std::unique_ptr<TableImpl> catalogTable_;
    int deleteWithDependants(Table& table, RowId row);                             // database_write.cpp
    void forgetRelationships();                                                    // database_write.cpp
    void restoreUnwrittenCounts();                                                 // database_write.cpp
    std::uint32_t takeIndexPage(TableImpl& table, const PhysicalIndexDef& index);  // database_write.cpp
    RepairedDatabase repairTarget();                                               // database_write.cpp
    struct WriteState;  // what a statement keeps between calls; database_write.cpp
    std::shared_ptr<WriteState> writeState_;
    // The repair plan last shown, with the count of reloads it was made at: while no statement has
    // begun since and the file is as it was, repair() carries it out rather than checking the whole
    // file once more.
    std::shared_ptr<const RepairPlan> shownPlan_;
    std::uint64_t reloads_ = 0;
    std::uint64_t shownPlanReloads_ = 0;
};

}  // namespace vz::engine
