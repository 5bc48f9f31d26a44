#include "engine/index/index_check.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <tuple>

#include "engine/index/index_key.h"
#include "engine/index/index_page.h"
#include "engine/index/index_tree.h"
#include "engine/index/text_key.h"
#include "engine/pager/pager.h"

namespace vz::engine {

namespace {

constexpr std::size_t kMaxProblemsPerIndex = 50;
constexpr std::size_t kExamplesPerLine = 5;

// Rows of one page with one problem: how many, and the first few of them.
struct RowGroup {
    std::uint32_t page = 0;
    std::size_t count = 0;
    std::vector<std::uint8_t> examples;

    void add(RowId r) {
        page = r.page;
        ++count;
        if (examples.size() < kExamplesPerLine) examples.push_back(r.row);
    }
    // "34 rows of page 67 have no entry (rows 0, 1, 2, 3, 4, ...)", or "row 5 of page 67 has no
    // entry" for one; `one` and `many` are the verb phrases for either number.
    std::string line(const char* one, const char* many) const {
        if (count == 1) return "row " + std::to_string(examples[0]) + " of page " + std::to_string(page) + " " + one;
        std::string s = std::to_string(count) + " rows of page " + std::to_string(page) + " " + many + " (rows ";
        for (std::size_t i = 0; i < examples.size(); ++i) s += (i ? ", " : "") + std::to_string(examples[i]);
        return s + (count > examples.size() ? ", ...)" : ")");
    }
};

// The rows listed by the caller, with their values.
class ListedRows final : public ExpectedRows {
public:
    ListedRows(const PhysicalIndexDef& index, std::span<const IndexedRow> rows) : index_(index), rows_(rows) {
        std::vector<std::uint32_t> pages;
        for (std::size_t i = 0; i < rows.size(); ++i) {
            pages.push_back(rows[i].row.page);
            byRow_.emplace_back(rows[i].row, i);
        }
        set_ = RowSet(std::move(pages));
        for (const IndexedRow& r : rows) set_.insert(r.row);
        std::sort(byRow_.begin(), byRow_.end());
        knowsValues_ = std::all_of(rows.begin(), rows.end(),
                                   [&](const IndexedRow& r) { return r.keyValues.size() == index.columns.size(); });
    }
    const RowSet& rows() const override { return set_; }
    bool knowsValues() const override { return knowsValues_; }
    Value value(RowId row, std::size_t column) const override {
        auto it = std::lower_bound(byRow_.begin(), byRow_.end(), std::pair<RowId, std::size_t>{row, 0});
        if (it == byRow_.end() || it->first != row) return {};
        const std::vector<Value>& values = rows_[it->second].keyValues;
        for (std::size_t c = 0; c < index_.columns.size() && c < values.size(); ++c)
            if (index_.columns[c].column == column) return values[c];
        return {};
    }

private:
    const PhysicalIndexDef& index_;
    std::span<const IndexedRow> rows_;
    RowSet set_;
    std::vector<std::pair<RowId, std::size_t>> byRow_;
    bool knowsValues_ = true;
};

class Checker {
public:
    Checker(const Pager& pager, const FormatTraits& traits, const TableDef& table, const PhysicalIndexDef& index,
            const ExpectedRows& expected)
        : pager_(pager), traits_(traits), table_(table), index_(index), label_(indexLabel(table, index)),
          expected_(expected), compareKeys_(expected.knowsValues()), seen_(expected.rows().pages()),
          seenTwice_(expected.rows().pages()) {}

    IndexCheckResult run() {
        noteUncomparedText();
        visit(index_.firstPage, 0, 0);
        checkSiblings();
        listRowGroups();
        IndexCheckResult r;
        if (unlisted_ > 0)
            problems_.push_back(label_ + ": " + std::to_string(unlisted_) + " further problems not listed.");
        r.problems = std::move(problems_);
        r.problemCount = count_;
        r.notes = std::move(notes_);
        r.pages.assign(pages_.begin(), pages_.end());
        return r;
    }

private:
    struct LevelPage {
        std::uint32_t page, prev, next;
        std::uint8_t height;   // as the page records it
        std::uint32_t parent;  // 0 for the root
    };
    // Row problems found during the walk, in key order, gathered by the rows' page.
    enum class Kind { NotExpected, WrongKey };
    using GroupKey = std::tuple<Kind, std::size_t /*column*/, std::uint32_t /*page*/>;

    void problem(const std::string& text, std::size_t count = 1) {
        count_ += count;
        if (problems_.size() < kMaxProblemsPerIndex)
            problems_.push_back(label_ + ": " + text);
        else
            unlisted_ += count;
    }

    // Visits the subtree below page; returns its last entry (key and row pointer), empty if none.
    std::vector<std::uint8_t> visit(std::uint32_t number, std::size_t depth, std::uint32_t parent) {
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
        levels_[depth].push_back({number, page.prev, page.next, page.level, parent});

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
            e.resize(e.size() - std::min<std::size_t>(e.size(), 4));  // the child pointer off
            children.emplace_back(std::move(e), child);
        }
        for (auto& [entry, child] : children) {
            std::vector<std::uint8_t> childLast = visit(child, depth + 1, number);
            if (!childLast.empty() && childLast != entry)
                problem(where + " has an entry for child page " + std::to_string(child) +
                        " that differs from the last entry below that child");
            last = std::move(childLast);
        }
        if (page.tail != 0) last = visit(page.tail, depth + 1, number);
        return last;
    }

    void leafEntry(const IndexPage& page, std::size_t i) {
        IndexEntryRef e = page.entry(i);
        // Copied whole once, so the order check compares two runs of bytes.
        entry_.clear();
        e.appendTo(entry_);
        if (havePrev_ && compareLeafEntries(prevEntry_, entry_) >= 0)
            problem("entry " + std::to_string(i) + " of page " + std::to_string(page.number) +
                    " is not after the entry before it");
        std::swap(prevEntry_, entry_);
        havePrev_ = true;

        const RowId row = page.rowId(i);
        if (!expected_.rows().contains(row)) {
            walkGroups_[{Kind::NotExpected, 0, row.page}].add(row);
            return;
        }
        if (seen_.contains(row))
            seenTwice_.insert(row);
        else
            seen_.insert(row);
        checkKey(e, row);
    }

    // The key bytes against the row's own values, column by column for as long as the engine can
    // make a column's key (the fixed-size kinds, and text in a sort order it knows); a whole key so
    // made must also end where the entry's key ends.
    void checkKey(const IndexEntryRef& e, RowId row) {
        if (!compareKeys_) return;
        std::size_t off = 0;
        for (const IndexColumn& ic : index_.columns) {
            part_.clear();
            const KeyPart made = keyPart(ic, expected_.value(row, ic.column), part_);
            if (made == KeyPart::NotMade) return;
            bool ok = made == KeyPart::Made && off + part_.size() + kLeafEntryTrailer <= e.size();
            for (std::size_t b = 0; ok && b < part_.size(); ++b) ok = e.at(off + b) == part_[b];
            if (!ok) {
                walkGroups_[{Kind::WrongKey, ic.column, row.page}].add(row);
                return;
            }
            off += part_.size();
        }
        if (off + kLeafEntryTrailer != e.size())
            walkGroups_[{Kind::WrongKey, index_.columns.back().column, row.page}].add(row);
    }

    // Impossible: a value no key of the column's type can hold, so no entry can be right for it.
    enum class KeyPart { Made, NotMade, Impossible };
    KeyPart keyPart(const IndexColumn& ic, const Value& v, std::vector<std::uint8_t>& out) const {
        if (ic.column >= table_.columns.size()) return KeyPart::NotMade;
        const ColumnType type = table_.columns[ic.column].type;
        if (isIntegerKeyType(type)) {
            if (v.kind != Value::Kind::Null && v.kind != Value::Kind::Int) return KeyPart::NotMade;
            const auto k = encodeIntegerKey(type, ic.ascending, v.isNull() ? std::nullopt : std::optional(v.i));
            if (!k) return KeyPart::Impossible;
            out.insert(out.end(), k->bytes.begin(), k->bytes.begin() + k->size);
            return KeyPart::Made;
        }
        return appendKeyColumn(table_, ic, traits_.format, v, out) ? KeyPart::Made : KeyPart::NotMade;
    }

    // Text columns whose sort order the engine cannot make keys in: said once per index.
    void noteUncomparedText() {
        for (const IndexColumn& ic : index_.columns) {
            if (ic.column >= table_.columns.size() || ic.column >= table_.layout.size()) continue;
            const ColumnType type = table_.columns[ic.column].type;
            if (type != ColumnType::Text && type != ColumnType::Memo) continue;
            if (textSortOrderOf(table_, ic.column, traits_.format)) continue;
            notes_.push_back(label_ + ": its keys in column '" + table_.columns[ic.column].name + "' (sort order " +
                             std::to_string(table_.layout[ic.column].sortOrder) +
                             ") were not compared with the rows: checked by its structure only.");
            return;
        }
    }

    void checkSiblings() {
        for (std::size_t d = 0; d < levels_.size(); ++d) {
            const auto& level = levels_[d];
            // Access 97 records each page's height above the leaves, and reads it; later formats'
            // other writers leave it 0, so there it is not held to anything.
            const bool heightKnown = traits_.jet3 && leafDepth_ >= static_cast<int>(d);
            const std::size_t height = heightKnown ? static_cast<std::size_t>(leafDepth_) - d : 0;
            for (std::size_t i = 0; i < level.size(); ++i) {
                if (heightKnown && level[i].height != height)
                    problem("page " + std::to_string(level[i].page) + " records a height of " +
                            std::to_string(level[i].height) + " above the leaves, but lies " + std::to_string(height) +
                            " above them");
                std::uint32_t wantPrev = i == 0 ? 0 : level[i - 1].page;
                std::uint32_t wantNext = i + 1 == level.size() ? 0 : level[i + 1].page;
                // Intermediate pages may also be linked only among the children of one parent, with
                // 0 at the parent's ends, as other writers of deep trees leave them.
                const bool intermediate = leafDepth_ > static_cast<int>(d);
                const bool firstOfParent = i > 0 && level[i - 1].parent != level[i].parent;
                const bool lastOfParent = i + 1 < level.size() && level[i + 1].parent != level[i].parent;
                if (intermediate && firstOfParent && level[i].prev == 0) wantPrev = 0;
                if (intermediate && lastOfParent && level[i].next == 0) wantNext = 0;
                if (level[i].prev != wantPrev)
                    problem("page " + std::to_string(level[i].page) + " links back to page " +
                            std::to_string(level[i].prev) + " instead of " + std::to_string(wantPrev));
                if (level[i].next != wantNext)
                    problem("page " + std::to_string(level[i].page) + " links on to page " +
                            std::to_string(level[i].next) + " instead of " + std::to_string(wantNext));
            }
        }
    }

    // An index that leaves out nulls has no entry for a row whose index columns are all null.
    bool leftOutAsNull(RowId row) const {
        if (!index_.ignoresNulls() || index_.columns.empty()) return false;
        return std::all_of(index_.columns.begin(), index_.columns.end(),
                           [&](const IndexColumn& ic) { return expected_.value(row, ic.column).isNull(); });
    }

    // Rows without an entry and rows with several, one line per page (the sets are in row order),
    // then the rows the walk found wrong.
    void listRowGroups() {
        RowGroup group;
        auto flush = [&](const char* one, const char* many) {
            if (group.count > 0) problem(group.line(one, many), group.count);
            group = RowGroup{};
        };
        auto gather = [&](RowId row, const char* one, const char* many) {
            if (group.count > 0 && group.page != row.page) flush(one, many);
            group.add(row);
        };
        expected_.rows().forEach([&](RowId row) {
            if (!seen_.contains(row) && !leftOutAsNull(row)) gather(row, "has no entry", "have no entry");
        });
        flush("has no entry", "have no entry");
        seenTwice_.forEach([&](RowId row) { gather(row, "has more than one entry", "have more than one entry"); });
        flush("has more than one entry", "have more than one entry");
        for (const auto& [key, g] : walkGroups_) {
            const auto& [kind, column, page] = key;
            if (kind == Kind::NotExpected) {
                problem(g.line("has an entry but is not a live row of the table",
                               "have entries but are not live rows of the table"),
                        g.count);
            } else {
                const std::string what = "a wrong key in column '" + table_.columns[column].name + "'";
                problem(g.line(("has " + what).c_str(), ("have " + what).c_str()), g.count);
            }
        }
    }

    const Pager& pager_;
    const FormatTraits& traits_;
    const TableDef& table_;
    const PhysicalIndexDef& index_;
    std::string label_;
    const ExpectedRows& expected_;
    const bool compareKeys_;  // the rows came with their values
    RowSet seen_;             // expected rows with an entry
    RowSet seenTwice_;        // expected rows with more than one
    std::map<GroupKey, RowGroup> walkGroups_;
    std::vector<std::string> notes_;
    std::vector<std::uint8_t> part_;
    std::set<std::uint32_t> pages_;
    std::vector<std::vector<LevelPage>> levels_;
    int leafDepth_ = -1;
    std::vector<std::uint8_t> prevEntry_, entry_;
    bool havePrev_ = false;
    std::vector<std::string> problems_;
    std::size_t count_ = 0;
    std::size_t unlisted_ = 0;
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
                            const PhysicalIndexDef& index, const ExpectedRows& rows) {
    return Checker(pager, traits, table, index, rows).run();
}

IndexCheckResult checkIndex(const Pager& pager, const FormatTraits& traits, const TableDef& table,
                            const PhysicalIndexDef& index, std::span<const IndexedRow> rows) {
    return checkIndex(pager, traits, table, index, ListedRows(index, rows));
}

}  // namespace vz::engine
