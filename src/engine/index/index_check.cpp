#include "engine/index/index_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>

#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/index_tree.h"
#include "engine/pager/pager.h"

namespace vz::engine {

namespace {

constexpr std::size_t kMaxProblemsPerIndex = 50;

std::string rowText(RowId r) { return "row " + std::to_string(r.row) + " of page " + std::to_string(r.page); }

// Orders two leaf entries as readers do: by key bytes, then by row pointer.
int compareLeafEntries(const std::vector<std::uint8_t>& a, const IndexEntryRef& b) {
    const std::size_t ka = a.size() - kLeafEntryTrailer, kb = b.size() - kLeafEntryTrailer;
    const std::size_t n = std::min(ka, kb);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t x = a[i], y = b.at(i);
        if (x != y) return x < y ? -1 : 1;
    }
    if (ka != kb) return ka < kb ? -1 : 1;
    for (std::size_t i = 0; i < kLeafEntryTrailer; ++i) {
        std::uint8_t x = a[ka + i], y = b.at(kb + i);
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

class Checker {
public:
    Checker(const Pager& pager, const FormatTraits& traits, const TableDef& table, const PhysicalIndexDef& index,
            std::span<const IndexedRow> rows)
        : pager_(pager), traits_(traits), table_(table), index_(index), label_(indexLabel(table, index)) {
        live_.reserve(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) live_.push_back({rows[i].row, i});
        std::sort(live_.begin(), live_.end());
        rows_ = rows;
        seen_.assign(rows.size(), 0);
    }

    IndexCheckResult run() {
        visit(index_.firstPage, 0);
        checkSiblings();
        checkRows();
        IndexCheckResult r;
        if (suppressed_ > 0)
            problems_.push_back(label_ + ": " + std::to_string(suppressed_) + " further problems not listed.");
        r.problems = std::move(problems_);
        r.pages.assign(pages_.begin(), pages_.end());
        return r;
    }

private:
    struct LevelPage {
        std::uint32_t page, prev, next;
    };

    void problem(const std::string& text) {
        if (problems_.size() < kMaxProblemsPerIndex)
            problems_.push_back(label_ + ": " + text);
        else
            ++suppressed_;
    }

    // Visits the subtree below page; returns its last entry (key and row pointer), empty if none.
    std::vector<std::uint8_t> visit(std::uint32_t number, std::size_t depth) {
        std::vector<std::uint8_t> last;
        if (depth >= kMaxIndexDepth) {
            problem("the tree is deeper than " + std::to_string(kMaxIndexDepth) + " levels at page " +
                    std::to_string(number));
            return last;
        }
        if (!pages_.insert(number).second) {
            problem("page " + std::to_string(number) + " is reached twice in the tree");
            return last;
        }
        IndexPage page;
        try {
            if (number == 0) throw CorruptError("an index page pointer is 0");
            parseIndexPage(pager_, traits_, number, page);
        } catch (const CorruptError& e) {
            problem(std::string("page ") + std::to_string(number) + ": " + e.what());
            return last;
        }
        const std::string where = "page " + std::to_string(number);
        if (page.ownerTdef != table_.tdefPage)
            problem(where + " names table definition page " + std::to_string(page.ownerTdef) + ", not " +
                    std::to_string(table_.tdefPage));
        if (page.freeSpace != traits_.pageSize - page.usedBytes)
            problem(where + " records " + std::to_string(page.freeSpace) + " free bytes, but has " +
                    std::to_string(traits_.pageSize - page.usedBytes));
        if (levels_.size() <= depth) levels_.resize(depth + 1);
        levels_[depth].push_back({number, page.prev, page.next});

        if (page.leaf) {
            if (leafDepth_ < 0)
                leafDepth_ = static_cast<int>(depth);
            else if (leafDepth_ != static_cast<int>(depth))
                problem(where + " is a leaf at level " + std::to_string(depth) + ", other leaves are at level " +
                        std::to_string(leafDepth_));
            if (page.empty() && depth > 0) problem(where + " is an empty leaf below the root");
            for (std::size_t i = 0; i < page.entryCount(); ++i) leafEntry(page, i);
            if (!page.empty()) page.entry(page.entryCount() - 1).appendTo(last);
            return last;
        }

        if (leafDepth_ >= 0 && static_cast<int>(depth) >= leafDepth_)
            problem(where + " is an intermediate page at the leaves' level " + std::to_string(depth));
        if (page.empty() && page.tail == 0) problem(where + " is an intermediate page without children");
        // Children are read after this page's entries are copied: the page view stays valid, but
        // copying keeps the loop independent of what the children hold.
        std::vector<std::pair<std::vector<std::uint8_t>, std::uint32_t>> children;
        for (std::size_t i = 0; i < page.entryCount(); ++i) {
            std::vector<std::uint8_t> e;
            page.entry(i).appendTo(e);
            std::uint32_t child = page.child(i);
            e.resize(e.size() - 4);
            children.emplace_back(std::move(e), child);
        }
        for (auto& [entry, child] : children) {
            std::vector<std::uint8_t> childLast = visit(child, depth + 1);
            if (!childLast.empty() && childLast != entry)
                problem(where + " has an entry for child page " + std::to_string(child) +
                        " that differs from the last entry below that child");
            last = std::move(childLast);
        }
        if (page.tail != 0) last = visit(page.tail, depth + 1);
        return last;
    }

    void leafEntry(const IndexPage& page, std::size_t i) {
        IndexEntryRef e = page.entry(i);
        if (havePrev_ && compareLeafEntries(prevEntry_, e) >= 0)
            problem("entry " + std::to_string(i) + " of page " + std::to_string(page.number) +
                    " is not after the entry before it");
        prevEntry_.clear();
        e.appendTo(prevEntry_);
        havePrev_ = true;

        const RowId row = page.rowId(i);
        auto it = std::lower_bound(live_.begin(), live_.end(), std::pair<RowId, std::size_t>{row, 0});
        if (it == live_.end() || it->first != row) {
            problem("page " + std::to_string(page.number) + " has an entry for " + rowText(row) +
                    ", which is not a live row of the table");
            return;
        }
        ++seen_[it->second];
        checkKey(e, rows_[it->second], page.number);
    }

    void checkKey(const IndexEntryRef& e, const IndexedRow& row, std::uint32_t pageNumber) {
        std::size_t off = 0;
        for (std::size_t c = 0; c < index_.columns.size() && c < row.keyValues.size(); ++c) {
            const IndexColumn& ic = index_.columns[c];
            if (ic.column >= table_.columns.size()) return;
            const Column& col = table_.columns[ic.column];
            const Value& v = row.keyValues[c];
            if (!isIntegerKeyType(col.type) || (v.kind != Value::Kind::Null && v.kind != Value::Kind::Int)) return;
            auto k =
                encodeIntegerKey(col.type, ic.ascending, v.isNull() ? std::nullopt : std::optional<std::int64_t>(v.i));
            bool ok = k && off + k->size + kLeafEntryTrailer <= e.size();
            for (std::size_t b = 0; ok && b < k->size; ++b) ok = e.at(off + b) == k->bytes[b];
            if (!ok) {
                problem("page " + std::to_string(pageNumber) + " has a wrong key in column '" + col.name + "' for " +
                        rowText(row.row));
                return;
            }
            off += k->size;
        }
    }

    void checkSiblings() {
        for (std::size_t d = 0; d < levels_.size(); ++d) {
            const auto& level = levels_[d];
            for (std::size_t i = 0; i < level.size(); ++i) {
                std::uint32_t wantPrev = i == 0 ? 0 : level[i - 1].page;
                std::uint32_t wantNext = i + 1 == level.size() ? 0 : level[i + 1].page;
                if (level[i].prev != wantPrev)
                    problem("page " + std::to_string(level[i].page) + " links back to page " +
                            std::to_string(level[i].prev) + " instead of " + std::to_string(wantPrev));
                if (level[i].next != wantNext)
                    problem("page " + std::to_string(level[i].page) + " links on to page " +
                            std::to_string(level[i].next) + " instead of " + std::to_string(wantNext));
            }
        }
    }

    void checkRows() {
        const bool ignoreNulls = (index_.flags & 0x02) != 0;
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            if (seen_[i] == 1) continue;
            if (seen_[i] == 0) {
                const auto& vals = rows_[i].keyValues;
                bool allNull =
                    !vals.empty() && std::all_of(vals.begin(), vals.end(), [](const Value& v) { return v.isNull(); });
                if (ignoreNulls && allNull) continue;
                problem("no entry for " + rowText(rows_[i].row));
            } else {
                problem(std::to_string(seen_[i]) + " entries for " + rowText(rows_[i].row));
            }
        }
    }

    const Pager& pager_;
    const FormatTraits& traits_;
    const TableDef& table_;
    const PhysicalIndexDef& index_;
    std::string label_;
    std::span<const IndexedRow> rows_;
    std::vector<std::pair<RowId, std::size_t>> live_;
    std::vector<std::uint32_t> seen_;
    std::set<std::uint32_t> pages_;
    std::vector<std::vector<LevelPage>> levels_;
    int leafDepth_ = -1;
    std::vector<std::uint8_t> prevEntry_;
    bool havePrev_ = false;
    std::vector<std::string> problems_;
    std::size_t suppressed_ = 0;
};

}  // namespace

std::string indexLabel(const TableDef& table, const PhysicalIndexDef& index) {
    std::string names;
    for (const Index& li : table.logicalIndexes) {
        if (li.physical != index.number) continue;
        if (!names.empty()) names += "/";
        names += li.name;
    }
    if (names.empty()) names = "#" + std::to_string(index.number);
    return "index '" + names + "' of table '" + table.name + "'";
}

IndexCheckResult checkIndex(const Pager& pager, const FormatTraits& traits, const TableDef& table,
                            const PhysicalIndexDef& index, std::span<const IndexedRow> liveRows) {
    return Checker(pager, traits, table, index, liveRows).run();
}

}  // namespace vz::engine
