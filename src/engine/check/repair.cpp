#include "engine/check/repair.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>

#include "engine/format/page_supply.h"
#include "engine/format/usage_map.h"
#include "engine/format/usage_map_write.h"
#include "engine/index/index_build.h"
#include "engine/index/index_check.h"
#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/record_sorter.h"
#include "engine/index/text_key.h"
#include "engine/pager/pager.h"
#include "engine/table/row_delete.h"
#include "engine/table/table_impl.h"

namespace vz::engine {

namespace {

// Why repair cannot make the keys of index, or nullopt when it can: every column must be of a
// fixed-size kind or text in a sort order the key encoder knows. Keys made in any other way would
// read as sound here yet put entries where Access's lookups never look.
std::optional<std::string> unencodableKey(const TableDef& def, const PhysicalIndexDef& index, Format format) {
    for (const IndexColumn& ic : index.columns) {
        if (ic.column >= def.columns.size()) return std::string("its key names a column the table does not have");
        const Column& column = def.columns[ic.column];
        if (isFixedKeyType(column.type) || textSortOrderOf(def, ic.column, format)) continue;
        if ((column.type == ColumnType::Text || column.type == ColumnType::Memo) && ic.column < def.layout.size())
            return "its text column '" + column.name + "' is in sort order " +
                   std::to_string(def.layout[ic.column].sortOrder) + ", in which repair cannot make keys";
        return "its key has " + std::string(columnTypeName(column.type)) + " column '" + column.name +
               "', whose keys repair cannot make";
    }
    return std::nullopt;
}

std::vector<std::uint32_t> mappedPages(const Pager& pager, const FormatTraits& t, const PhysicalIndexDef& index) {
    if (index.pageMap().page == 0) return {};
    return readUsageMap(pager, t, index.pageMap());
}

// The pages that may belong to an index's tree: those reached from its root or named by its page
// map that are index pages of its table. A damaged tree is walked as far as its pages can be read.
std::set<std::uint32_t> treePages(const Pager& pager, const FormatTraits& t, const TableDef& def,
                                  const PhysicalIndexDef& index) {
    std::set<std::uint32_t> ours;
    std::vector<std::uint32_t> todo{index.firstPage};
    try {
        for (std::uint32_t p : mappedPages(pager, t, index)) todo.push_back(p);
    } catch (const CorruptError&) {
        // An unreadable map names nothing; the walk still finds the tree.
    }
    IndexPage page;
    while (!todo.empty()) {
        const std::uint32_t n = todo.back();
        todo.pop_back();
        if (n < 2 || n >= pager.pageCount() || ours.count(n)) continue;
        const PageRef bytes = pager.page(n);
        if (!isIndexPageType(bytes.u8(0)) || bytes.u32(4) != def.tdefPage) continue;
        ours.insert(n);
        try {
            parseIndexPage(bytes.bytes(), t, n, page);
        } catch (const CorruptError&) {
            continue;
        }
        if (page.leaf) continue;
        for (std::size_t i = 0; i < page.entryCount(); ++i) todo.push_back(page.child(i));
        if (page.tail != 0) todo.push_back(page.tail);
    }
    return ours;
}

class Repairer {
public:
    explicit Repairer(const RepairedDatabase& db) : pager_(db.pager), t_(db.traits) {}

    void rebuild(TableImpl& table, std::size_t physical, const std::string& label) {
        const TableDef& def = table.def();
        const PhysicalIndexDef& index = def.physicalIndexes.at(physical);
        RecordSorter records = sortedEntries(table, index, label);

        // The old tree's pages, less any that another index of the table reaches too.
        std::set<std::uint32_t> old = treePages(pager_, t_, def, index);
        for (std::size_t i = 0; i < def.physicalIndexes.size(); ++i) {
            if (i == physical) continue;
            for (std::uint32_t p : treePages(pager_, t_, def, def.physicalIndexes[i])) old.erase(p);
        }
        std::vector<std::uint32_t> spare;
        for (std::uint32_t p : old)
            if (p != index.firstPage) spare.push_back(p);
        std::size_t nextSpare = 0;
        IndexTreeWriter writer(pager_, t_, def.tdefPage, index.firstPage, [&]() -> std::uint32_t {
            if (nextSpare < spare.size()) return spare[nextSpare++];
            return takeFreePage(label);
        });
        // Duplicates show as the entries stream past, so a refusal may come after some pages are
        // written: the statement's rollback undoes them, as it does any failure of a repair.
        const bool unique = index.flags & PhysicalIndexDef::kUnique;
        std::vector<std::uint8_t> entry, previous;
        while (const std::uint8_t* r = records.next()) {
            if (unique) {
                refuseDuplicate(previous, r, label);
                previous.assign(r, r + width_);
            }
            entry.assign(r, r + keyLengthOf(r));
            const std::uint8_t* pointer = r + keyWidth_ + kKeyLengthBytes;
            entry.insert(entry.end(), pointer, pointer + kLeafEntryTrailer);
            writer.add(entry);
        }
        const std::vector<std::uint32_t> used = writer.finish();
        const std::set<std::uint32_t> usedSet(used.begin(), used.end());

        for (std::uint32_t p : spare)
            if (!usedSet.count(p)) leftovers_.insert(p);
        newTrees_.insert(used.begin(), used.end());
        for (std::uint32_t p : used) setUsageMapBit(pager_, t_, kGlobalUsageMap, p, false);
        const auto newMapPage = [&] {
            const std::uint32_t p = takeFreePage(label);
            setUsageMapBit(pager_, t_, kGlobalUsageMap, p, false);
            newTrees_.insert(p);  // never freed as a leftover
            return p;
        };
        if (index.pageMap().page != 0 &&
            !setUsageMapPages(pager_, t_, index.pageMap(), std::vector<std::uint32_t>(usedSet.begin(), usedSet.end()),
                              newMapPage))
            throw Error(label +
                        ": its page map cannot name the new tree's pages; compacting the file in Access first gives "
                        "the tree pages its map can name.");
    }

    // Pages the new trees left over are freed once every tree is written, each then done with for
    // this statement, so the pager may write it out early (a large index leaves thousands): freed
    // at once, one could be handed to a later tree after the pager had written it out.
    void freeLeftovers() {
        for (std::uint32_t p : leftovers_) {
            if (newTrees_.count(p)) continue;  // another tree took it after all
            freePage(pager_, t_, p);
            pager_.pageFinished(p);
        }
        leftovers_.clear();
    }

private:
    // Every live row's entry, to be handed out in the index's order, as a record of fixed width: the
    // key, padded with zeros to the longest key of the index's rows, its length (2 bytes, high
    // first), the row pointer, and whether a column of the key is NULL. The records compare by all
    // but that last byte, which orders them as Access orders entries (key bytes, a key that begins
    // another first, then row pointer): keys that differ within both differ alike padded, and a key
    // that begins another is either less padded or, where the other goes on in zeros, shorter.
    //
    // Text keys have no width set by their columns, so their rows are read twice: once for the
    // longest key, then to sort. Memory stays the sorter's budget either way.
    RecordSorter sortedEntries(const TableImpl& table, const PhysicalIndexDef& index, const std::string& label) {
        const TableDef& def = table.def();
        bool fixed = true;
        keyWidth_ = 0;
        for (const IndexColumn& ic : index.columns) {
            const ColumnType type = def.columns.at(ic.column).type;
            fixed = fixed && isFixedKeyType(type);
            keyWidth_ += fixedKeySize(type);
        }
        std::vector<Value> values(index.columns.size());
        std::vector<std::uint8_t> key;
        // The row's key in key, unless the index leaves the row out.
        const auto keyOf = [&](const RowCursor& c) {
            for (std::size_t k = 0; k < index.columns.size(); ++k) values[k] = c.value(index.columns[k].column);
            if (indexLeavesOut(index, values)) return false;
            key.clear();
            if (!encodeIndexKey(def, index, t_.format, values, key) || key.size() > kMaxKey) {
                const RowId row = c.rowId();
                throw Error(label + ": row " + std::to_string(row.row) + " of page " + std::to_string(row.page) +
                            " holds a value its key cannot hold.");
            }
            return true;
        };
        if (!fixed) {
            keyWidth_ = 1;
            for (auto c = table.scan(); c->next();)
                if (keyOf(*c)) keyWidth_ = std::max(keyWidth_, key.size());
        }
        width_ = keyWidth_ + kKeyLengthBytes + kLeafEntryTrailer + 1;
        RecordSorter records(width_, width_ - 1);
        records.reserve(def.rowCount);  // as stored: a guess, but mostly right
        std::vector<std::uint8_t> r(width_);
        for (auto c = table.scan(); c->next();) {
            if (!keyOf(*c)) continue;
            if (key.size() > keyWidth_)
                throw Error("Internal error: " + label + " has a key longer than the longest of its rows' keys.");
            std::uint8_t* at =
                std::fill_n(std::copy(key.begin(), key.end(), r.data()), keyWidth_ - key.size(), std::uint8_t(0));
            *at++ = static_cast<std::uint8_t>(key.size() >> 8);
            *at++ = static_cast<std::uint8_t>(key.size());
            const RowId row = c->rowId();
            *at++ = static_cast<std::uint8_t>(row.page >> 16);
            *at++ = static_cast<std::uint8_t>(row.page >> 8);
            *at++ = static_cast<std::uint8_t>(row.page);
            *at++ = row.row;
            // A Boolean's NULL is keyed as false, so it repeats no more freely than false does.
            bool null = false;
            for (std::size_t k = 0; k < index.columns.size(); ++k)
                null = null || (values[k].isNull() && def.columns[index.columns[k].column].type != ColumnType::Boolean);
            *at = null ? 1 : 0;
            records.add(r.data());
        }
        records.finish();
        return records;
    }

    std::size_t keyLengthOf(const std::uint8_t* r) const { return std::size_t(r[keyWidth_]) << 8 | r[keyWidth_ + 1]; }

    // Rows that break a unique index cannot be given one: repair never changes rows. Keys with a
    // NULL in them may repeat, as Access allows. `previous` is the record before `r` in order, or
    // empty for the first.
    void refuseDuplicate(const std::vector<std::uint8_t>& previous, const std::uint8_t* r,
                         const std::string& label) const {
        if (previous.empty() || previous[width_ - 1] != 0 || r[width_ - 1] != 0) return;
        // Equal keys have equal padded bytes and lengths.
        if (std::memcmp(previous.data(), r, keyWidth_ + kKeyLengthBytes) != 0) return;
        throw Error(label +
                    ": two rows have the same key, which the unique index forbids; repair does not "
                    "change rows.");
    }

    std::uint32_t takeFreePage(const std::string& label) {
        if (const std::optional<std::uint32_t> page = free_.next()) return *page;
        throw Error(label +
                    " needs more pages than its old tree and the file's free pages hold, and the file "
                    "has reached the largest size its format allows.");
    }

    static constexpr std::size_t kKeyLengthBytes = 2;
    // The longest key a record holds; no page holds an entry so long anyway.
    static constexpr std::size_t kMaxKey = RecordSorter::kMaxWidth - kKeyLengthBytes - kLeafEntryTrailer - 1;

    Pager& pager_;
    const FormatTraits& t_;
    std::size_t keyWidth_ = 0, width_ = 0;
    std::set<std::uint32_t> leftovers_, newTrees_;
    FreePageSupply free_{pager_, t_};
};

}  // namespace

RepairSummary RepairPlan::summary() const {
    RepairSummary s;
    s.check = check;
    for (const Rebuild& r : rebuilds) s.rebuilds.push_back(r.label);
    for (const Count& c : counts)
        s.counts.push_back("table '" + c.table->name() + "': stored row count " + std::to_string(c.stored) + ", " +
                           std::to_string(c.live) + " live rows");
    s.refusals = refusals;
    s.nothingToRepair = nothingToRepair();
    return s;
}

RepairPlan planRepair(const RepairedDatabase& db) {
    // One pass of the check, which says what it found of each table and index as it goes.
    struct Planner final : CheckObserver {
        explicit Planner(Format f) : format(f) {}
        Format format;
        RepairPlan plan;
        void tableRows(TableImpl& table, std::size_t liveRows, const std::string& error) override {
            if (!error.empty()) {
                plan.refusals.push_back("table '" + table.name() +
                                        "': its rows cannot be read, and repair never changes rows (" + error + ")");
                return;
            }
            if (liveRows != table.def().rowCount)
                plan.counts.push_back({&table, table.def().rowCount, static_cast<std::uint32_t>(liveRows)});
        }
        void indexSound(TableImpl& table, std::size_t physical, bool sound) override {
            if (sound) return;
            const TableDef& def = table.def();
            const std::string label = indexLabel(def, def.physicalIndexes.at(physical));
            if (const auto why = unencodableKey(def, def.physicalIndexes[physical], format))
                plan.refusals.push_back(label + ": " + *why + ".");
            else
                plan.rebuilds.push_back({&table, physical, label});
        }
    } planner(db.traits.format);
    planner.plan.check = checkDatabase({db.pager, db.traits, db.catalog, db.tableAt, &planner});
    RepairPlan& plan = planner.plan;
    if (plan.refusals.empty() && plan.rebuilds.empty() && !plan.check.problems.empty())
        plan.refusals.push_back("The problems are not in indexes or row counts; repair rebuilds those only (" +
                                plan.check.problems.front() + ")");
    return std::move(plan);
}

void carryOutRepair(const RepairedDatabase& db, const RepairPlan& plan) {
    if (!plan.refusals.empty()) throw Error("Internal error: a repair carried out despite its refusals.");
    if (!db.pager.inTransaction()) throw Error("Internal error: a repair outside a statement.");
    Repairer repairer(db);
    for (const RepairPlan::Rebuild& r : plan.rebuilds) repairer.rebuild(*r.table, r.physical, r.label);
    repairer.freeLeftovers();
    for (const RepairPlan::Count& c : plan.counts) {
        setStoredRowCount(db.pager, db.traits, c.table->def(), c.live);
        c.table->mutableDef().rowCount = c.live;
    }
    const CheckReport after = checkDatabase({db.pager, db.traits, db.catalog, db.tableAt});
    if (!after.problems.empty())
        throw Error("The repair would leave " + std::to_string(after.problemCount) +
                    (after.problemCount == 1 ? " problem" : " problems") +
                    ", so nothing was changed: " + after.problems.front());
}

}  // namespace vz::engine
