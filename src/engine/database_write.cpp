// Deleting rows in statements. Invariant: between begin() and commit()/rollback() every change is
// in the pager's dirty pages only; a statement that fails part-way is rolled back whole, so the
// file and the table definitions held in memory never show half a statement.
//
// A row's delete, as Access does it: its entry leaves every physical index (several logical indexes
// may share one), its original slot is flagged deleted, and the table's stored row count drops by
// one. Enforced relationships are honoured first: related rows either go too (cascading deletes,
// to any depth) or stop the statement.
#include <strings.h>

#include <deque>

#include "engine/database_impl.h"
#include "engine/format/data_page.h"
#include "engine/format/page_supply.h"
#include "engine/format/usage_map_write.h"
#include "engine/index/index_check.h"
#include "engine/index/index_delete.h"
#include "engine/index/index_key.h"
#include "engine/index/text_key.h"
#include "engine/table/row_delete.h"

namespace vz::engine {

struct DatabaseImpl::WriteState {
    bool relationshipsRead = false;
    std::vector<Relationship> enforced;                // relationships with referential integrity
    std::map<TableImpl*, std::uint32_t> countsBefore;  // stored row counts changed by this statement
    std::map<TableImpl*, std::uint32_t> unwritten;     // ... and by statements of the batch still pending
    bool failed = false;                               // a delete of this statement threw
};

namespace {

bool sameName(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

bool valuesEqual(const Value& a, const Value& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
    case Value::Kind::Null:
        return false;  // NULL relates to nothing
    case Value::Kind::Int:
        return a.i == b.i;
    case Value::Kind::Real:
        return a.d == b.d;
    case Value::Kind::Text:  // compared by key (RelatedText), never here
    case Value::Kind::Bytes:
        return a.s == b.s;
    }
    return false;
}

// A text column of a relationship compares as Access compares it: two texts are related exactly
// when their index keys in the column's sort order are equal (so 'Åse' and 'åse' are, whatever the
// letter). A sort order whose keys this engine cannot make refuses the deletion rather than guess.
class RelatedText {
public:
    RelatedText(const TableImpl& child, std::size_t column, Format format, const Value& parentValue)
        : order_(textSortOrderOf(child.def(), column, format)), child_(child), column_(column) {
        if (order_) appendTextKeyColumn(*order_, true, parentValue, parentKey_);
    }

    bool related(const Value& childValue) {
        if (childValue.isNull()) return false;
        if (!order_)
            throw Error("Column '" + child_.columns()[column_].name + "' of table '" + child_.name() +
                        "' relates text in a sort order this program cannot compare as Access does; nothing "
                        "was deleted.");
        key_.clear();
        return appendTextKeyColumn(*order_, true, childValue, key_) && key_ == parentKey_;
    }

private:
    std::optional<TextSortOrder> order_;
    const TableImpl& child_;
    std::size_t column_;
    std::vector<std::uint8_t> parentKey_, key_;
};

bool isIntegerColumn(ColumnType t) {
    return t == ColumnType::Byte || t == ColumnType::Integer || t == ColumnType::Long || t == ColumnType::BigInt;
}

bool rowIsLive(const Pager& pager, const FormatTraits& t, const TableImpl& table, RowId id) {
    const PageRef page = pager.page(id.page);
    if (page.u8(0) != kDataPageType || page.u32(t.dataTdefOffset) != table.def().tdefPage) return false;
    if (id.row >= dataPageRowCount(page, t)) return false;
    return !rowSlot(page, t, id.row).deleted();
}

// The live rows of child whose columns hold these values (text as Access compares it).
std::vector<RowId> relatedRows(TableImpl& child, const std::vector<std::size_t>& columns,
                               const std::vector<Value>& values, Format format) {
    if (columns.size() == 1 && values[0].kind == Value::Kind::Int && isIntegerColumn(child.columns()[columns[0]].type))
        return child.findRows(columns[0], values[0].i);
    std::vector<std::optional<RelatedText>> texts(columns.size());
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (values[i].kind == Value::Kind::Text) texts[i].emplace(child, columns[i], format, values[i]);
    std::vector<RowId> out;
    auto c = child.scan();
    while (c->next()) {
        bool all = true;
        for (std::size_t i = 0; i < columns.size() && all; ++i)
            all = texts[i] ? texts[i]->related(c->value(columns[i])) : valuesEqual(c->value(columns[i]), values[i]);
        if (all) out.push_back(c->rowId());
    }
    return out;
}

std::vector<std::size_t> columnPositions(const TableImpl& table, const std::vector<std::string>& names) {
    std::vector<std::size_t> out;
    for (const std::string& n : names) {
        auto pos = table.columnIndex(n);
        if (!pos)
            throw CorruptError("Corrupt database: a relationship names column '" + n + "', which table '" +
                               table.name() + "' does not have.");
        out.push_back(*pos);
    }
    return out;
}

}  // namespace

// The enforced relationships are read once per image of the file.
void DatabaseImpl::forgetRelationships() {
    if (!writeState_) return;
    writeState_->relationshipsRead = false;
    writeState_->enforced.clear();
}

void DatabaseImpl::begin() {
    shownPlan_.reset();  // a statement of ours may change what the plan was made from
    pager_->begin();
    if (!writeState_) writeState_ = std::make_shared<WriteState>();
    writeState_->countsBefore.clear();
    writeState_->failed = false;
}

int DatabaseImpl::deleteRow(Table& table, RowId row) {
    if (!pager_->inTransaction()) throw Error("Internal error: deleteRow outside a statement.");
    try {
        return deleteWithDependants(table, row);
    } catch (...) {
        // Part of this row's delete may already be on the dirty pages: the statement can only be
        // rolled back now, never committed.
        writeState_->failed = true;
        throw;
    }
}

int DatabaseImpl::deleteWithDependants(Table& table, RowId row) {
    TableImpl* target = anyTable(table.name());
    if (target == nullptr) throw Error("No such table '" + table.name() + "'.");
    WriteState& state = *writeState_;
    if (!state.relationshipsRead) {
        for (Relationship& r : relationships())
            if (r.referentialIntegrity) state.enforced.push_back(std::move(r));
        state.relationshipsRead = true;
    }
    const FormatTraits& t = traits();

    // Breadth-first over the rows to delete: related rows are found while their parent is still
    // there, and a row reached twice (two cascade paths, a cycle) is deleted once.
    std::deque<std::pair<TableImpl*, RowId>> work{{target, row}};
    int deletedTarget = 0;
    bool first = true;
    while (!work.empty()) {
        auto [tab, id] = work.front();
        work.pop_front();
        const bool isTarget = first;
        first = false;
        if (!rowIsLive(*pager_, t, *tab, id)) {
            if (isTarget && (pager_->page(id.page).u8(0) != kDataPageType ||
                             pager_->page(id.page).u32(t.dataTdefOffset) != tab->def().tdefPage))
                throw Error("Row " + std::to_string(id.row) + " of page " + std::to_string(id.page) +
                            " is not a row of table '" + tab->name() + "'.");
            continue;
        }
        const TableDef& def = tab->def();
        auto cursor = tab->rows({id});
        if (!cursor->next()) continue;

        for (const Relationship& rel : state.enforced) {
            if (!sameName(rel.parentTable, tab->name())) continue;
            TableImpl* child = anyTable(rel.childTable);
            if (child == nullptr || rel.parentColumns.size() != rel.childColumns.size() || rel.parentColumns.empty())
                continue;
            std::vector<Value> key;
            bool hasNull = false;
            for (std::size_t pc : columnPositions(*tab, rel.parentColumns)) {
                key.push_back(cursor->value(pc));
                hasNull |= key.back().isNull();
            }
            if (hasNull) continue;
            std::vector<RowId> related = relatedRows(*child, columnPositions(*child, rel.childColumns), key, format());
            if (child == tab) std::erase(related, id);
            if (related.empty()) continue;
            if (!rel.cascadeDeletes)
                throw Error("The record cannot be deleted or changed because table '" + child->name() +
                            "' includes related records.");
            for (RowId r : related) work.emplace_back(child, r);
        }

        for (const PhysicalIndexDef& index : def.physicalIndexes) {
            std::vector<Value> keyValues;
            keyValues.reserve(index.columns.size());
            for (const IndexColumn& c : index.columns) keyValues.push_back(cursor->value(c.column));
            if (indexLeavesOut(index, keyValues)) continue;
            const auto freeHook = [&](std::uint32_t page) { freeIndexPage(*pager_, t, index.pageMap(), page); };
            const auto takeHook = [this, table = tab, &index] { return takeIndexPage(*table, index); };
            IndexRemoval removal = removeIndexEntry(*pager_, t, def, index, id, keyValues, freeHook, takeHook);
            if (!removal.found)
                throw CorruptError("Corrupt database: index " + std::to_string(index.number) + " of table '" +
                                   tab->name() + "' has no entry for row " + std::to_string(id.row) + " of page " +
                                   std::to_string(id.page) + "; nothing was deleted.");
        }
        markRowDeleted(*pager_, t, def, id);
        state.countsBefore.emplace(tab, def.rowCount);
        tab->mutableDef().rowCount = lowerStoredRowCount(*pager_, t, def);
        if (isTarget) deletedTarget = 1;
    }
    return deletedTarget;
}

// A page for an index whose page must split: the lowest free page, else a new one at the file's
// end, taken out of the database's free map and named in the index's own.
std::uint32_t DatabaseImpl::takeIndexPage(TableImpl& table, const PhysicalIndexDef& index) {
    const FormatTraits& t = traits();
    FreePageSupply supply(*pager_, t);
    const std::string label = indexLabel(table.def(), index);
    const auto take = [&] {
        const std::optional<std::uint32_t> page = supply.take();
        if (!page)
            throw Error("The " + label +
                        " needs a new page, and the file has reached the largest size its format allows; "
                        "nothing was deleted.");
        return *page;
    };
    const std::uint32_t page = take();
    if (index.pageMap().page != 0 && !addToUsageMap(*pager_, t, index.pageMap(), page, take))
        throw Error("The " + label +
                    " needs a new page that its page map cannot name; compacting the file in Access "
                    "first lets it. Nothing was deleted.");
    return page;
}

void DatabaseImpl::commit() {
    if (writeState_ && writeState_->failed) {
        rollback();
        throw Error("The statement failed part-way and was rolled back; nothing was deleted.");
    }
    if (writeState_) {
        writeState_->unwritten.merge(writeState_->countsBefore);  // a batch's earliest count stays
        writeState_->countsBefore.clear();
    }
    try {
        pager_->commit();
    } catch (...) {
        restoreUnwrittenCounts();
        throw;
    }
    if (writeState_ && !pager_->hasPending()) writeState_->unwritten.clear();
}

void DatabaseImpl::rollback() {
    pager_->rollback();
    if (writeState_) {
        for (auto& [tab, count] : writeState_->countsBefore) tab->mutableDef().rowCount = count;
        writeState_->countsBefore.clear();
    }
}

// The stored row counts as the file holds them, when what changed them did not reach it.
void DatabaseImpl::restoreUnwrittenCounts() {
    if (!writeState_) return;
    for (auto& [tab, count] : writeState_->unwritten) tab->mutableDef().rowCount = count;
    writeState_->unwritten.clear();
}

void DatabaseImpl::beginBatch() { pager_->beginBatch(); }

void DatabaseImpl::endBatch() {
    try {
        pager_->endBatch();
    } catch (...) {
        restoreUnwrittenCounts();
        throw;
    }
    if (writeState_) writeState_->unwritten.clear();
}

CheckReport DatabaseImpl::check() {
    const Pager::ReadScope scope(*pager_);
    return checkDatabase({*pager_, traits(), catalog_, [this](std::uint32_t page) { return tableByTdefPage(page); }});
}

RepairSummary DatabaseImpl::planRepair() {
    const Pager::ReadScope scope(*pager_);
    auto plan = std::make_shared<const RepairPlan>(engine::planRepair(repairTarget()));
    shownPlan_ = plan;
    shownPlanReloads_ = reloads_;
    return plan->summary();
}

RepairSummary DatabaseImpl::repair() {
    if (pager_->inTransaction()) throw Error("Internal error: a repair inside a statement.");
    const std::shared_ptr<const RepairPlan> shown = shownPlan_;
    begin();
    std::vector<std::pair<TableImpl*, std::uint32_t>> countsBefore;
    try {
        // The plan shown holds while the file is as it was then (the statement began without
        // reading it again); otherwise it is planned again inside the statement.
        const RepairPlan plan = shown && reloads_ == shownPlanReloads_ ? *shown : engine::planRepair(repairTarget());
        if (!plan.refusals.empty()) throw Error("Nothing was repaired: " + plan.refusals.front());
        if (plan.nothingToRepair()) {
            rollback();
            return plan.summary();
        }
        for (const RepairPlan::Count& c : plan.counts) countsBefore.emplace_back(c.table, c.table->def().rowCount);
        carryOutRepair(repairTarget(), plan);
        commit();
        return plan.summary();
    } catch (...) {
        if (pager_->inTransaction()) rollback();
        for (auto& [table, count] : countsBefore) table->mutableDef().rowCount = count;
        throw;
    }
}

RepairedDatabase DatabaseImpl::repairTarget() {
    return {*pager_, traits(), catalog_, [this](std::uint32_t page) { return tableByTdefPage(page); }};
}

}  // namespace vz::engine
