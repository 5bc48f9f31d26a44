#include "access_module.h"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>

#include "identifier.h"
#include "partner_keys.h"
#include "text_collation.h"

namespace vz::sql {
namespace {

struct AccessVTab : sqlite3_vtab {
    ModuleContext* ctx = nullptr;
    engine::Table* table = nullptr;
    std::size_t position = 0;  // in ctx->tableNames
};

// A join looks rows up in the inner table once for every outer row. Past a few lookups on one
// column, one pass over the table into a map answers the rest far faster than descending the index
// each time: the map sends a key to its run of row ids, all held in one array.
struct LookupMap {
    struct Run {
        std::int64_t key;
        std::uint32_t begin, end;  // ids[begin, end)
    };
    int column = -1;
    int lookups = 0;
    bool built = false;
    std::uint64_t deletesSeen = 0;
    std::vector<Run> runs;  // by key, rising
    std::vector<engine::RowId> ids;
    // The key probed last: rows that share a key tend to lie together, so the outer table of a join
    // often asks for the same key many times running, and an outer table walked in key order asks
    // next for the key of the following run.
    bool probed = false;
    std::int64_t lastKey = 0;
    std::size_t lastIndex = 0;  // where lastKey is or would be in runs
    std::pair<std::uint32_t, std::uint32_t> lastRun{0, 0};

    std::pair<std::uint32_t, std::uint32_t> find(std::int64_t key) {
        std::size_t at = lastIndex + 1;
        if (!(probed && at < runs.size() && runs[at].key == key))
            at = static_cast<std::size_t>(std::lower_bound(runs.begin(), runs.end(), key,
                                                           [](const Run& r, std::int64_t k) { return r.key < k; }) -
                                          runs.begin());
        lastIndex = at;
        return at < runs.size() && runs[at].key == key ? std::make_pair(runs[at].begin, runs[at].end)
                                                       : std::make_pair(0u, 0u);
    }
};
constexpr int kLookupsBeforeMap = 16;

// How a cursor walks its table, as xFilter chose from the plan.
enum class Walk : std::uint8_t {
    Scan,    // every row in storage order
    Lookup,  // the rows of one key, ids[pos, end)
    Keys,    // every row's key in index order, from the index alone
};

// Keys taken from a key scan at a time.
constexpr std::size_t kKeyBatch = 256;

struct AccessCursor : sqlite3_vtab_cursor {
    Walk walk = Walk::Scan;
    int idxNum = -1;                          // of the last xFilter
    std::unique_ptr<engine::RowCursor> rows;  // the scan
    bool atEnd = true;
    bool keyOnly = false;  // the statement reads nothing of these rows but the key column
    int keyColumn = -1;
    std::int64_t key = 0;
    const engine::RowId* ids = nullptr;
    std::size_t pos = 0, end = 0;
    std::uint64_t deletesAtFilter = 0;
    // The last filter was a key-only lookup answered by the map, so ids[pos, end) is the map's run
    // for key (map.lastRun) while no row has been deleted since.
    bool fromMap = false;
    std::vector<engine::RowId> found;
    std::unique_ptr<engine::RowCursor> at;  // stands on looked-up rows; one for the whole statement
    LookupMap lookup;
    // A key scan hands out keyBatch[keyPos, keyEnd), then asks for the next batch.
    std::unique_ptr<engine::KeyCursor> keys;
    std::vector<engine::KeyEntry> keyBatch;
    std::size_t keyPos = 0, keyEnd = 0;
    // Set when this cursor walks the outer table of an anti-join (anti_join.h): rows whose key the
    // inner table holds give no result, so the walk passes them over. Rows deleted since the keys
    // were taken end it, and every row is handed on again. Whole numbers are matched by key; text
    // by the rows its index walk found partnered, so a scan need not read the row's text.
    std::unique_ptr<PartnerKeys> partners;
    std::unique_ptr<PartneredRows> partneredRows;
    int partnerColumn = -1;
    std::uint64_t deletesAtPartners = 0;
};

// Points the cursor at the rows whose column equals key.
void findRows(AccessVTab* vt, AccessCursor* c, int column, std::int64_t key) {
    LookupMap& map = c->lookup;
    if (map.column != column || map.deletesSeen != vt->ctx->deletes) {
        map = LookupMap{};
        map.column = column;
        map.deletesSeen = vt->ctx->deletes;
    }
    auto col = static_cast<std::size_t>(column);
    if (!map.built && ++map.lookups <= kLookupsBeforeMap) {
        c->found = vt->table->findRows(col, key);
        c->ids = c->found.data();
        c->pos = 0;
        c->end = c->found.size();
        return;
    }
    if (!map.built) {
        // Rows come grouped by key, each group a run of ids.
        auto add = [&map](std::int64_t k, engine::RowId row) {
            const auto at = static_cast<std::uint32_t>(map.ids.size());
            if (map.runs.empty() || map.runs.back().key != k) map.runs.push_back({k, at, at});
            map.ids.push_back(row);
            ++map.runs.back().end;
        };
        // A key-only lookup reads no row, so the order of rows within a key does not show: the index
        // gives the keys grouped, from far fewer pages than the rows.
        std::unique_ptr<engine::KeyCursor> keys = c->keyOnly ? vt->table->scanKeys(col) : nullptr;
        if (keys) {
            std::vector<engine::KeyEntry> batch(kKeyBatch);
            while (const std::size_t n = keys->next(batch))
                for (std::size_t i = 0; i < n; ++i)
                    if (!batch[i].isNull) add(batch[i].key, batch[i].row);
        } else {
            std::vector<std::pair<std::int64_t, engine::RowId>> keyed;
            for (auto all = vt->table->scan(); all->next();)
                if (!all->isNull(col)) keyed.emplace_back(all->intValue(col), all->rowId());
            // Stable, so rows of one key keep the table's order.
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            map.ids.reserve(keyed.size());
            for (const auto& [k, row] : keyed) add(k, row);
        }
        // A descending index gives the keys falling. A key in two runs would hide the rows of one
        // of them from the search; the key walk's order check rules it out, and so does this.
        const auto byKey = [](const LookupMap::Run& a, const LookupMap::Run& b) { return a.key < b.key; };
        if (!std::is_sorted(map.runs.begin(), map.runs.end(), byKey))
            std::sort(map.runs.begin(), map.runs.end(), byKey);
        if (std::adjacent_find(map.runs.begin(), map.runs.end(),
                               [](const auto& a, const auto& b) { return a.key == b.key; }) != map.runs.end())
            throw engine::CorruptError("Corrupt database: an index of table '" + vt->table->name() +
                                       "' gives one key in two places.");
        map.built = true;
    }
    if (!map.probed || map.lastKey != key) {
        map.lastRun = map.find(key);
        map.lastKey = key;
        map.probed = true;
    }
    c->ids = map.ids.data();
    c->pos = map.lastRun.first;
    c->end = map.lastRun.second;
}

// Moves a lookup to its next live row from ids[pos] on; false at the end. Without deletes since the
// lookup, every id it found is live, and a key-only statement need not read the row at all.
bool nextFound(AccessVTab* vt, AccessCursor* c) {
    for (; c->pos < c->end; ++c->pos) {
        if (c->keyOnly && c->deletesAtFilter == vt->ctx->deletes) return true;
        if (!c->at) c->at = vt->table->rows({});
        if (c->at->seek(c->ids[c->pos])) return true;
    }
    return false;
}

// idxNum values chosen by xBestIndex.
constexpr int kFullScan = 0;
// idxNum = kIndexedBase + column: equality on that indexed integer column, key in argv[0]; with
// kKeyOnly added when the statement uses no other column of the table.
constexpr int kIndexedBase = 1;
constexpr int kKeyOnly = 1 << 16;
// idxNum = kKeyScan + column: every row's key of that column from its index, in index order; the
// statement uses no other column of the table.
constexpr int kKeyScan = 1 << 17;
constexpr int kColumnMask = 0xffff;

void setError(sqlite3_vtab* vtab, const std::string& message) {
    sqlite3_free(vtab->zErrMsg);
    vtab->zErrMsg = sqlite3_mprintf("%s", message.c_str());
}

std::string tableMessage(const AccessVTab* vt, const std::string& message) {
    return vt->table->name() + ": " + message;
}

// Every callback turns an exception into an SQLite error carrying the message, naming the table.
template <class F> int guarded(sqlite3_vtab* vtab, F&& f) {
    auto* vt = static_cast<AccessVTab*>(vtab);
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return SQLITE_NOMEM;
    } catch (const std::exception& e) {
        setError(vtab, vt->table ? tableMessage(vt, e.what()) : std::string(e.what()));
        return SQLITE_ERROR;
    }
}

int xConnect(sqlite3* db, void* aux, int argc, const char* const* argv, sqlite3_vtab** out, char** errOut) {
    auto* ctx = static_cast<ModuleContext*>(aux);
    auto fail = [&](const std::string& m) {
        *errOut = sqlite3_mprintf("%s", m.c_str());
        return SQLITE_ERROR;
    };
    if (argc != 4) return fail("the module takes one argument, the table's number");
    char* end = nullptr;
    unsigned long pos = std::strtoul(argv[3], &end, 10);
    if (end == argv[3] || *end != '\0' || pos >= ctx->tableNames.size()) return fail("no such table number");
    try {
        engine::Table* table = ctx->database.table(ctx->tableNames[pos]);
        if (!table) return fail("no such table: " + ctx->tableNames[pos]);
        std::string schema = "CREATE TABLE x(";
        const std::vector<engine::Column>& columns = table->columns();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const engine::Column& c = columns[i];
            if (i > 0) schema += ", ";
            schema += quoteIdentifier(c.name);
            schema += ' ';
            schema += declaredType(c);
            if (c.type == engine::ColumnType::Text || c.type == engine::ColumnType::Memo) {
                schema += " COLLATE ";
                schema += textCollationName(table->textSortOrder(i));
            }
        }
        schema += ")";
        int rc = sqlite3_declare_vtab(db, schema.c_str());
        if (rc != SQLITE_OK) return fail(table->name() + ": " + sqlite3_errmsg(db));
        auto* vt = new AccessVTab();
        vt->ctx = ctx;
        vt->table = table;
        vt->position = pos;
        *out = vt;
        return SQLITE_OK;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

int xDisconnect(sqlite3_vtab* vtab) {
    delete static_cast<AccessVTab*>(vtab);
    return SQLITE_OK;
}

// A statement that reads nothing of a table but one integer column walks that column's index
// instead of the rows, when the index holds every row's key: far fewer pages, and the keys come
// sorted, so an ORDER BY on the column in the index's direction needs no sorter.
bool chooseKeyScan(AccessVTab* vt, sqlite3_index_info* info, double rows) {
    const sqlite3_uint64 used = info->colUsed;
    int column = -1;
    if (info->nOrderBy > 0 && info->aOrderBy[0].iColumn >= 0)
        column = info->aOrderBy[0].iColumn;
    else if (used != 0 && (used & (used - 1)) == 0)
        column = std::countr_zero(used);
    if (column < 0 || column >= 63 || (used & ~(sqlite3_uint64(1) << column)) != 0) return false;
    const engine::KeyOrder order = vt->table->keyOrder(static_cast<std::size_t>(column));
    if (order == engine::KeyOrder::None) return false;
    // SQL sorts NULL below every value, as the index does; SQLite leaves ORDER BY terms that ask
    // otherwise (NULLS LAST on an ascending term) out of what it tells us.
    bool sorted = info->nOrderBy > 0 && info->aOrderBy[0].desc == (order == engine::KeyOrder::Descending);
    for (int i = 0; i < info->nOrderBy; ++i)
        if (info->aOrderBy[i].iColumn != column) sorted = false;
    info->orderByConsumed = sorted ? 1 : 0;
    info->idxNum = kKeyScan + column;
    info->idxStr = sqlite3_mprintf("keys of %s from its index%s",
                                   vt->table->columns()[static_cast<std::size_t>(column)].name.c_str(),
                                   sorted ? " (in order)" : "");
    info->needToFreeIdxStr = 1;
    // An index entry is a small part of a row, and index pages hold nothing else.
    info->estimatedCost = rows / 8 + 1;
    info->estimatedRows = static_cast<sqlite3_int64>(rows) + 1;
    return true;
}

// Costs are in rows read. A full pass reads every row; a lookup descends the index (or, after a few,
// probes a map) and reads the rows of one key.
int xBestIndex(sqlite3_vtab* vtab, sqlite3_index_info* info) {
    return guarded(vtab, [&] {
        auto* vt = static_cast<AccessVTab*>(vtab);
        const auto& columns = vt->table->columns();
        const double rows = static_cast<double>(vt->table->storedRowCount());
        for (int i = 0; i < info->nConstraint; ++i) {
            const auto& c = info->aConstraint[i];
            if (!c.usable || c.op != SQLITE_INDEX_CONSTRAINT_EQ || c.iColumn < 0) continue;
            auto col = static_cast<std::size_t>(c.iColumn);
            if (col >= columns.size() || !isIntegerColumn(columns[col].type)) continue;
            if (!vt->table->hasIndexOn(col)) continue;
            bool unique = false;
            for (const engine::Index& ix : vt->table->indexes())
                if (ix.unique && ix.columns.size() == 1 && ix.columns[0].column == col) unique = true;
            double perKey = unique ? 1.0 : vt->table->rowsPerKey(col);
            if (perKey <= 0) perKey = rows > 100 ? rows / 100 : 1;
            info->idxNum = kIndexedBase + c.iColumn;
            if (c.iColumn < 63 && (info->colUsed & ~(sqlite3_uint64(1) << c.iColumn)) == 0) info->idxNum += kKeyOnly;
            info->aConstraintUsage[i].argvIndex = 1;
            info->aConstraintUsage[i].omit = 1;
            // What EXPLAIN QUERY PLAN shows after the index number.
            info->idxStr = sqlite3_mprintf("lookup by %s%s", columns[col].name.c_str(),
                                           (info->idxNum & kKeyOnly) ? " (key only)" : "");
            info->needToFreeIdxStr = 1;
            info->estimatedCost = std::log2(rows + 2) + perKey;
            info->estimatedRows = static_cast<sqlite3_int64>(perKey + 0.5);
            if (unique) info->idxFlags |= SQLITE_INDEX_SCAN_UNIQUE;
            return SQLITE_OK;
        }
        if (chooseKeyScan(vt, info, rows)) return SQLITE_OK;
        info->idxNum = kFullScan;
        info->idxStr = sqlite3_mprintf("one pass");
        info->needToFreeIdxStr = 1;
        info->estimatedCost = rows + 1;
        info->estimatedRows = static_cast<sqlite3_int64>(rows) + 1;
        return SQLITE_OK;
    });
}

int xOpen(sqlite3_vtab*, sqlite3_vtab_cursor** out) {
    *out = new AccessCursor();
    return SQLITE_OK;
}

int xClose(sqlite3_vtab_cursor* cur) {
    delete static_cast<AccessCursor*>(cur);
    return SQLITE_OK;
}

// The integer an equality key on an integer column stands for; false when no integer equals it.
// SQLite compares the column (numeric affinity) with a key of text or no affinity after giving the
// key numeric affinity, so text that reads as a number counts as that number; other text, blobs and
// NULL never equal an integer, nor does a real with a fraction or outside the 64-bit range.
bool constraintKey(sqlite3_value* v, std::int64_t& out) {
    switch (sqlite3_value_numeric_type(v)) {
    case SQLITE_INTEGER:
        out = sqlite3_value_int64(v);
        return true;
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(v);
        if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0) || std::trunc(d) != d) return false;
        out = static_cast<std::int64_t>(d);
        return true;
    }
    default:
        return false;
    }
}

// The inner table of a join is filtered once for every outer row, and with the outer rows in key
// order mostly for the key of the last filter: a key-only lookup of that key takes the run it found
// then, when no row was deleted since.
bool sameKeyAgain(AccessCursor* c, int idxNum, int argc, sqlite3_value** argv) {
    if (!c->fromMap || idxNum != c->idxNum || argc != 1) return false;
    if (c->deletesAtFilter != static_cast<AccessVTab*>(c->pVtab)->ctx->deletes) return false;
    if (sqlite3_value_type(argv[0]) != SQLITE_INTEGER || sqlite3_value_int64(argv[0]) != c->key) return false;
    c->pos = c->lookup.lastRun.first;
    c->atEnd = c->pos >= c->end;
    return true;
}

// Whether the walk may pass over a row with that key (NULL: isNull) as one without a result.
bool partnered(AccessVTab* vt, AccessCursor* c, bool isNull, std::int64_t key) {
    if (!c->partners || isNull) return false;
    if (c->deletesAtPartners != vt->ctx->deletes) {
        c->partners.reset();
        return false;
    }
    return c->partners->has(key);
}

void nextKeyBatch(AccessCursor* c) {
    c->keyPos = 0;
    c->keyEnd = c->keys->next(c->keyBatch);
    c->atEnd = c->keyEnd == 0;
}

// From keyPos on, moves a key walk to its first entry with a possible result. Entries of one key
// lie together, so the rest of a passed-over key's run in the batch goes without asking again.
void settleKeys(AccessVTab* vt, AccessCursor* c) {
    while (!c->atEnd) {
        const engine::KeyEntry& first = c->keyBatch[c->keyPos];
        if (!partnered(vt, c, first.isNull, first.key)) return;
        const std::int64_t key = first.key;
        std::size_t pos = c->keyPos + 1;
        while (pos < c->keyEnd && !c->keyBatch[pos].isNull && c->keyBatch[pos].key == key) ++pos;
        c->keyPos = pos;
        if (c->keyPos >= c->keyEnd) nextKeyBatch(c);
    }
}

// Whether a scan may pass over the row it stands on, its text key being partnered.
bool partneredRow(AccessVTab* vt, AccessCursor* c) {
    if (c->deletesAtPartners != vt->ctx->deletes) {
        c->partneredRows.reset();
        return false;
    }
    return c->partneredRows->has(c->rows->rowId());
}

// From the scan's current row on, the same for a scan.
void settleScan(AccessVTab* vt, AccessCursor* c) {
    const auto column = static_cast<std::size_t>(c->partnerColumn);
    while (!c->atEnd && c->partners && partnered(vt, c, c->rows->isNull(column), c->rows->intValue(column)))
        c->atEnd = !c->rows->next();
    while (!c->atEnd && c->partneredRows && partneredRow(vt, c)) c->atEnd = !c->rows->next();
}

// Takes the inner table's keys when this filter walks the outer table of the anti-join being stepped.
void takePartners(AccessVTab* vt, AccessCursor* c) {
    c->partners.reset();
    c->partneredRows.reset();
    const AntiJoin* join = vt->ctx->antiJoin;
    if (!join || join->outerTable != vt->position) return;
    const engine::Table* inner = vt->ctx->database.table(vt->ctx->tableNames[join->innerTable]);
    if (!inner) return;
    if (join->keys == AntiJoin::Keys::Text)
        c->partneredRows = std::make_unique<PartneredRows>(*vt->table, join->outerColumn, *inner, join->innerColumn);
    else
        c->partners = std::make_unique<PartnerKeys>(*inner, join->innerColumn);
    c->partnerColumn = static_cast<int>(join->outerColumn);
    c->deletesAtPartners = vt->ctx->deletes;
}

// The callbacks below answer a join's common steps inline and leave everything else to a function
// of its own: the exception guard of the rest would otherwise cost every call a full stack frame.
[[gnu::noinline]] int filterAfresh(AccessCursor* c, int idxNum, int argc, sqlite3_value** argv) {
    sqlite3_vtab_cursor* cur = c;
    c->idxNum = idxNum;
    c->fromMap = false;
    return guarded(cur->pVtab, [&] {
        auto* vt = static_cast<AccessVTab*>(cur->pVtab);
        c->rows.reset();
        c->keys.reset();
        c->atEnd = true;
        c->walk = Walk::Scan;
        takePartners(vt, c);
        if (idxNum & kKeyScan) {
            const int keyColumn = idxNum & kColumnMask;
            c->keys = vt->table->scanKeys(static_cast<std::size_t>(keyColumn));
            if (!c->keys) throw engine::Error("no index holds every key of the column it was to walk");
            c->walk = Walk::Keys;
            c->keyColumn = keyColumn;
            c->keyBatch.resize(kKeyBatch);
            // The walk's own keys are the ones matched, when it walks the anti-join's column.
            if (c->partnerColumn != keyColumn) c->partners.reset();
            c->partneredRows.reset();
            nextKeyBatch(c);
            settleKeys(vt, c);
            return SQLITE_OK;
        }
        const int column = (idxNum & ~kKeyOnly) - kIndexedBase;
        if (column >= 0 && argc == 1) {
            // The constraint is left to this lookup alone (SQLite does not check it again).
            std::int64_t key = 0;
            if (!constraintKey(argv[0], key)) return SQLITE_OK;
            c->walk = Walk::Lookup;
            c->keyOnly = (idxNum & kKeyOnly) != 0;
            c->keyColumn = column;
            c->key = key;
            c->deletesAtFilter = vt->ctx->deletes;
            findRows(vt, c, column, key);
            c->fromMap = c->keyOnly && c->lookup.built;
            c->atEnd = !nextFound(vt, c);
            return SQLITE_OK;
        }
        c->rows = vt->table->scan();
        c->atEnd = !c->rows->next();
        settleScan(vt, c);
        return SQLITE_OK;
    });
}

int xFilter(sqlite3_vtab_cursor* cur, int idxNum, const char*, int argc, sqlite3_value** argv) {
    auto* c = static_cast<AccessCursor*>(cur);
    if (sameKeyAgain(c, idxNum, argc, argv)) return SQLITE_OK;
    return filterAfresh(c, idxNum, argc, argv);
}

[[gnu::noinline]] int nextAfresh(AccessCursor* c) {
    sqlite3_vtab_cursor* cur = c;
    return guarded(cur->pVtab, [&] {
        auto* vt = static_cast<AccessVTab*>(cur->pVtab);
        if (c->walk == Walk::Keys) {
            // xNext has moved keyPos on already.
            if (c->keyPos >= c->keyEnd) nextKeyBatch(c);
            settleKeys(vt, c);
        } else if (c->walk == Walk::Lookup) {
            ++c->pos;
            c->atEnd = !nextFound(vt, c);
        } else {
            c->atEnd = !c->rows->next();
            settleScan(vt, c);
        }
        return SQLITE_OK;
    });
}

int xNext(sqlite3_vtab_cursor* cur) {
    auto* c = static_cast<AccessCursor*>(cur);
    if (c->walk == Walk::Keys && ++c->keyPos < c->keyEnd && !c->partners) return SQLITE_OK;
    // A key-only lookup without deletes since needs no row (see nextFound).
    if (c->walk == Walk::Lookup && c->keyOnly &&
        c->deletesAtFilter == static_cast<AccessVTab*>(cur->pVtab)->ctx->deletes) {
        c->atEnd = ++c->pos >= c->end;
        return SQLITE_OK;
    }
    return nextAfresh(c);
}

int xEof(sqlite3_vtab_cursor* cur) { return static_cast<AccessCursor*>(cur)->atEnd ? 1 : 0; }

// Only the columns a statement names are asked for, and each is decoded straight from the row.
// Text and blobs go to SQLite as SQLITE_TRANSIENT: SQLite copies them into the result register's
// own buffer, which it keeps from row to row. SQLITE_STATIC would promise bytes that live for
// good, and SQLite acts on that promise (a copy of such a value shares the bytes and may be read
// after the row has gone), while ours live only until the cursor moves.
[[gnu::noinline]] int columnFromRow(AccessCursor* c, sqlite3_context* out, int i) {
    sqlite3_vtab_cursor* cur = c;
    return guarded(cur->pVtab, [&] {
        if ((c->walk == Walk::Lookup && c->keyOnly) || c->walk == Walk::Keys) {
            // Not expected from what colUsed said, but answered from the row all the same.
            auto* vt = static_cast<AccessVTab*>(cur->pVtab);
            if (!c->at) c->at = vt->table->rows({});
            const engine::RowId id = c->walk == Walk::Keys ? c->keyBatch[c->keyPos].row : c->ids[c->pos];
            if (!c->at->seek(id)) throw engine::Error("the row was deleted while being read");
        }
        const engine::RowCursor& row = c->walk == Walk::Scan ? *c->rows : *c->at;
        const engine::ValueView v = row.view(static_cast<std::size_t>(i));
        switch (v.kind) {
        case engine::Value::Kind::Null:
            sqlite3_result_null(out);
            break;
        case engine::Value::Kind::Int:
            if (v.type == engine::ColumnType::Currency)
                sqlite3_result_double(out, static_cast<double>(v.i) / 10000.0);
            else
                sqlite3_result_int64(out, v.i);
            break;
        case engine::Value::Kind::Real:
            sqlite3_result_double(out, v.d);
            break;
        case engine::Value::Kind::Text:
            if (v.s.size() > INT_MAX) return SQLITE_TOOBIG;
            sqlite3_result_text(out, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
            break;
        case engine::Value::Kind::Bytes:
            if (v.s.size() > INT_MAX) return SQLITE_TOOBIG;
            sqlite3_result_blob(out, v.s.data(), static_cast<int>(v.s.size()), SQLITE_TRANSIENT);
            break;
        }
        return SQLITE_OK;
    });
}

int xColumn(sqlite3_vtab_cursor* cur, sqlite3_context* out, int i) {
    auto* c = static_cast<AccessCursor*>(cur);
    if (c->walk == Walk::Keys && i == c->keyColumn) {
        const engine::KeyEntry& k = c->keyBatch[c->keyPos];
        if (k.isNull)
            sqlite3_result_null(out);
        else
            sqlite3_result_int64(out, k.key);
        return SQLITE_OK;
    }
    if (c->walk == Walk::Lookup && c->keyOnly && i == c->keyColumn) {
        sqlite3_result_int64(out, c->key);
        return SQLITE_OK;
    }
    return columnFromRow(c, out, i);
}

sqlite3_int64 encodeRowId(engine::RowId id) { return (static_cast<sqlite3_int64>(id.page) << 8) | id.row; }

engine::RowId decodeRowId(sqlite3_int64 v) {
    engine::RowId id;
    id.page = static_cast<std::uint32_t>(v >> 8);
    id.row = static_cast<std::uint8_t>(v & 0xff);
    return id;
}

int xRowid(sqlite3_vtab_cursor* cur, sqlite3_int64* out) {
    auto* c = static_cast<AccessCursor*>(cur);
    return guarded(cur->pVtab, [&] {
        switch (c->walk) {
        case Walk::Lookup:
            *out = encodeRowId(c->ids[c->pos]);
            break;
        case Walk::Keys:
            *out = encodeRowId(c->keyBatch[c->keyPos].row);
            break;
        case Walk::Scan:
            *out = encodeRowId(c->rows->rowId());
            break;
        }
        return SQLITE_OK;
    });
}

std::string readOnlyMessage(const AccessVTab* vt) {
    std::string m = "the database is open read-only";
    if (!vt->ctx->readOnlyReason.empty()) m += " (" + vt->ctx->readOnlyReason + ")";
    return tableMessage(vt, m + ", so no row can be deleted");
}

int xUpdate(sqlite3_vtab* vtab, int argc, sqlite3_value** argv, sqlite3_int64*) {
    return guarded(vtab, [&] {
        auto* vt = static_cast<AccessVTab*>(vtab);
        if (argc != 1) {
            setError(vtab, tableMessage(vt, "read-only except deletes; rows cannot be inserted or changed"));
            return SQLITE_READONLY;
        }
        if (vt->ctx->readOnly) {
            setError(vtab, readOnlyMessage(vt));
            return SQLITE_READONLY;
        }
        ++vt->ctx->deletes;
        vt->ctx->database.deleteRow(*vt->table, decodeRowId(sqlite3_value_int64(argv[0])));
        return SQLITE_OK;
    });
}

// One engine statement per SQLite transaction, whichever of our tables it writes.
int xBegin(sqlite3_vtab* vtab) {
    return guarded(vtab, [&] {
        auto* vt = static_cast<AccessVTab*>(vtab);
        if (vt->ctx->inTransaction) return SQLITE_OK;
        if (vt->ctx->readOnly) {
            setError(vtab, readOnlyMessage(vt));
            return SQLITE_READONLY;
        }
        vt->ctx->database.begin();
        vt->ctx->inTransaction = true;
        return SQLITE_OK;
    });
}

// The engine's commit can fail (disk full, I/O); SQLite heeds a failure only here, and rolls back.
int xSync(sqlite3_vtab* vtab) {
    return guarded(vtab, [&] {
        auto* vt = static_cast<AccessVTab*>(vtab);
        if (!vt->ctx->inTransaction) return SQLITE_OK;
        vt->ctx->database.commit();
        vt->ctx->inTransaction = false;
        return SQLITE_OK;
    });
}

int xCommit(sqlite3_vtab* vtab) { return xSync(vtab); }

int xRollback(sqlite3_vtab* vtab) {
    auto* vt = static_cast<AccessVTab*>(vtab);
    if (!vt->ctx->inTransaction) return SQLITE_OK;
    vt->ctx->inTransaction = false;
    return guarded(vtab, [&] {
        vt->ctx->database.rollback();
        return SQLITE_OK;
    });
}

int xRename(sqlite3_vtab* vtab, const char*) {
    setError(vtab, tableMessage(static_cast<AccessVTab*>(vtab), "tables cannot be renamed"));
    return SQLITE_READONLY;
}

sqlite3_module makeModule() {
    sqlite3_module m;
    std::memset(&m, 0, sizeof m);
    m.iVersion = 1;
    m.xCreate = xConnect;
    m.xConnect = xConnect;
    m.xBestIndex = xBestIndex;
    m.xDisconnect = xDisconnect;
    m.xDestroy = xDisconnect;
    m.xOpen = xOpen;
    m.xClose = xClose;
    m.xFilter = xFilter;
    m.xNext = xNext;
    m.xEof = xEof;
    m.xColumn = xColumn;
    m.xRowid = xRowid;
    m.xUpdate = xUpdate;
    m.xBegin = xBegin;
    m.xSync = xSync;
    m.xCommit = xCommit;
    m.xRollback = xRollback;
    m.xRename = xRename;
    return m;
}

const sqlite3_module kModule = makeModule();

}  // namespace

void registerAccessModule(sqlite3* db, ModuleContext& ctx) {
    int rc = sqlite3_create_module_v2(db, kAccessModuleName, &kModule, &ctx, nullptr);
    if (rc != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    registerTextCollations(db);
}

bool isIntegerColumn(engine::ColumnType t) {
    using T = engine::ColumnType;
    return t == T::Byte || t == T::Integer || t == T::Long || t == T::BigInt;
}

std::string declaredType(const engine::Column& column) {
    using T = engine::ColumnType;
    std::string name = engine::columnTypeName(column.type);
    // Values held as text must compare as text: SQLite would give "Memo" numeric affinity and turn
    // '007' into 7 before comparing. The suffix gives text affinity; results drop it again.
    if (column.type == T::Memo || column.type == T::Decimal || column.type == T::DateTimeExtended)
        name += kTextAffinitySuffix;
    return name;
}

}  // namespace vz::sql
