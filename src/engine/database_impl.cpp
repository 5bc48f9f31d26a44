/*
 * Opens a database file and answers lookups of its tables and relationships from a header and
 * catalog held in memory. readImage() fills both, first in the constructor and again from
 * reload(), which the pager gets as its hook. Table objects are made on first request: the lookups
 * search the catalog and pass the entry to load(), which keeps one object per definition page in
 * tables_. reload() carries those objects over to the new image by name, so a table may move to
 * another definition page and keep its object.
 */
#include "engine/database_impl.h"

#include <strings.h>

#include "engine/format/table_def.h"
#include "engine/table/relationships.h"
#include "engine/value/property_map.h"

namespace vz::engine {

std::unique_ptr<Database> Database::open(const std::filesystem::path& path, OpenMode mode) {
    return std::make_unique<DatabaseImpl>(path, mode);
}

DatabaseImpl::DatabaseImpl(const std::filesystem::path& path, OpenMode mode)
    : pager_(std::make_unique<Pager>(path, mode)) {
    {
        const Pager::ReadScope scope(*pager_);
        readImage();
    }
    // Set only after the first readImage(), so reload() has an earlier header to compare the new
    // one with.
    pager_->setReloadHook([this] { reload(); });
}

void DatabaseImpl::readImage() {
    header_ = readHeader(*pager_);
    // Must come before readCatalog(), which is given the traits and not the header; the property
    // maps take their code page from the traits as well.
    header_.traits.codePage = header_.codePage;
    try {
        // Callers may hold catalog entries from one statement to the next: an unchanged catalog
        // stays the same object.
        std::vector<CatalogEntry> catalog = readCatalog(*pager_, header_.traits);
        if (catalog != catalog_) catalog_ = std::move(catalog);
    } catch (const CorruptError&) {
        // Without a readable catalog there is no database to speak of.
        throw Error("Unrecognized database format '" + utf8Of(pager_->path()) + "'.");
    }
    bool accessStorage = false;
    // Built anew on each read, since reload() comes through here again and would otherwise list
    // the names twice.
    userTables_.clear();
    for (const CatalogEntry& e : catalog_) {
        if (e.isTable() && !e.isSystem()) userTables_.push_back(e.name);
        if (strcasecmp(e.name.c_str(), "MSysAccessStorage") == 0) accessStorage = true;
    }
    // Jet 4 files of Access 2002/2003 keep their objects in MSysAccessStorage; Access 2000's do not.
    formatName_ = header_.traits.format == Format::Jet4 && accessStorage
                      ? "V2003"
                      : vz::engine::formatName(header_.traits.format);
}

void DatabaseImpl::reload() {
    ++reloads_;
    const DatabaseHeader before = header_;
    readImage();
    // The traits are shared by reference with every table: a file of another format in its place
    // is a different database.
    if (header_.traits.format != before.traits.format || header_.traits.pageSize != before.traits.pageSize ||
        header_.codePage != before.codePage || header_.encodingKey != before.encodingKey) {
        header_ = before;
        throw FileChangedError("The database '" + utf8Of(pager_->path()) +
                               "' was replaced by a database of another format; open it again.");
    }
    // Dropped before any definition is read again: applyCalculatedTypes() would otherwise look up
    // the new catalog rows through the old definition of the catalog table.
    catalogTable_.reset();
    forgetRelationships();
    std::map<std::uint32_t, std::unique_ptr<TableImpl>> loaded;
    // Emptying tables_ first lets the loop file each object under its new page. A table loaded
    // from page 40 whose name now stands at page 52 keeps its TableImpl, with key 52 and a fresh
    // definition.
    loaded.swap(tables_);
    for (auto& [page, table] : loaded) {
        const CatalogEntry* entry = nullptr;
        for (const CatalogEntry& e : catalog_)
            if (e.isTable() && strcasecmp(e.name.c_str(), table->name().c_str()) == 0) entry = &e;
        // Gone means that no table entry has the name, or that another loaded table has already
        // taken the entry's page. The object is marked and kept in goneTables_, not destroyed,
        // because callers may still hold the pointer load() gave them.
        if (entry == nullptr || tables_.count(entry->tdefPage())) {
            table->markGone();
            goneTables_.push_back(std::move(table));
            continue;
        }
        table->replaceDefinition(readDefinition(*entry));
        tables_.emplace(entry->tdefPage(), std::move(table));
    }
}

std::vector<std::string> DatabaseImpl::tableNames() const {
    const Pager::ReadScope scope(*pager_);
    return userTables_;
}

DatabaseImpl::~DatabaseImpl() = default;

TableDef DatabaseImpl::readDefinition(const CatalogEntry& e) const {
    TableDef def = readTableDef(*pager_, header_.traits, e.tdefPage());
    def.name = e.name;
    applyCalculatedTypes(e, def);
    return def;
}

// Repeated calls for one definition page return the same object until a reload. The definition is
// read before anything is stored, so a throw leaves no half-made table in tables_.
TableImpl* DatabaseImpl::load(const CatalogEntry& e) const {
    auto it = tables_.find(e.tdefPage());
    if (it != tables_.end()) return it->second.get();
    auto t = std::make_unique<TableImpl>(*pager_, header_.traits, readDefinition(e));
    TableImpl* raw = t.get();
    tables_.emplace(e.tdefPage(), std::move(t));
    return raw;
}

// Finds system tables too, unlike table(); relationships() needs that to reach MSysRelationships.
TableImpl* DatabaseImpl::anyTable(const std::string& name) const {
    const Pager::ReadScope scope(*pager_);
    for (const CatalogEntry& e : catalog_)
        if (e.isTable() && strcasecmp(e.name.c_str(), name.c_str()) == 0) return load(e);
    return nullptr;
}

TableImpl* DatabaseImpl::tableByTdefPage(std::uint32_t tdefPage) const {
    const Pager::ReadScope scope(*pager_);
    for (const CatalogEntry& e : catalog_)
        if (e.isTable() && e.tdefPage() == tdefPage) return load(e);
    return nullptr;
}

Table* DatabaseImpl::table(const std::string& name) {
    const Pager::ReadScope scope(*pager_);
    for (const CatalogEntry& e : catalog_)
        if (e.isTable() && !e.isSystem() && strcasecmp(e.name.c_str(), name.c_str()) == 0) return load(e);
    return nullptr;
}

std::vector<Relationship> DatabaseImpl::relationships() const {
    const Pager::ReadScope scope(*pager_);
    TableImpl* rel = anyTable("MSysRelationships");
    if (rel == nullptr) return {};
    // Access keeps relationships among its own system tables there too; only the user's count.
    auto isUserTable = [&](const std::string& name) {
        for (const std::string& u : userTables_)
            if (strcasecmp(u.c_str(), name.c_str()) == 0) return true;
        return false;
    };
    std::vector<Relationship> out;
    for (Relationship& r : readRelationships(*rel))
        if (isUserTable(r.parentTable) && isUserTable(r.childTable)) out.push_back(std::move(r));
    return out;
}

// A calculated column's definition stores the type of its expression's inputs; the type of its
// values is the column property "ResultType".
void DatabaseImpl::applyCalculatedTypes(const CatalogEntry& e, TableDef& def) const {
    // Without a calculated column the catalog row is not read at all.
    bool any = false;
    for (const ColumnLayout& l : def.layout) any |= l.calculated;
    if (!any) return;
    // Made from the catalog's fixed definition page and kept outside tables_, so reload() discards
    // it and the next calculated column builds it again.
    if (!catalogTable_) {
        TableDef cat = readTableDef(*pager_, header_.traits, kCatalogTdefPage);
        cat.name = "MSysObjects";
        const_cast<DatabaseImpl*>(this)->catalogTable_ =
            std::make_unique<TableImpl>(*pager_, header_.traits, std::move(cat));
    }
    auto col = catalogTable_->columnIndex("LvProp");
    if (!col) return;
    // Reads just the one catalog row that describes this table.
    auto cur = catalogTable_->rows({e.row});
    if (!cur->next()) return;
    Value v = cur->value(*col);
    PropertyMaps maps = readPropertyMaps(ByteView(reinterpret_cast<const std::uint8_t*>(v.s.data()), v.s.size()),
                                         header_.traits.jet3, header_.traits.codePage);
    for (std::size_t i = 0; i < def.columns.size(); ++i) {
        if (!def.layout[i].calculated) continue;
        // A column for which the maps give no result type keeps the type from its definition.
        if (auto type = calculatedResultType(maps, def.columns[i].name))
            def.columns[i].type = static_cast<ColumnType>(*type);
    }
}

}  // namespace vz::engine
