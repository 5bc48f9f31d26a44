#pragma once
// Reading a whole database and listing what does not agree. Invariant: the check only reads; it
// never changes a page, and a page it cannot make sense of becomes a problem line, not an abort.
// What it holds grows with the number of pages (a few bytes each), never with the rows' values:
// one table and one index are checked at a time, the live rows kept as bits.
//
// Problems: an index whose entries are not exactly the live rows of its table, a key of an integer
// column that differs from the row's value, entries out of order, an intermediate entry that is not
// the last entry below its child, sibling links that disagree, a page of a kind its owner does not
// expect, a page owned twice or owned and marked free, an index whose page map does not list exactly
// the pages of its tree.
// Notes (not problems): a stored row count that differs from the live rows. Readers never take it
// for the number of rows, Access itself leaves such counts (and a delete lowers the count by exactly
// one per row, so it never widens the gap).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/format/format.h"
#include "engine/table/catalog.h"

namespace vz::engine {

class Pager;
class TableImpl;

struct CheckReport {
    // One line each. A line may stand for many problems of one kind and place (every row of one
    // page that has no index entry, every page of one table that is marked free).
    std::vector<std::string> problems;
    std::size_t problemCount = 0;  // every problem found, each row and page counted
    std::vector<std::string> notes;
};

// Told, as the check goes, what it found of each user table and each of its physical indexes, so
// a repair can plan from the same pass.
struct CheckObserver {
    virtual ~CheckObserver() = default;
    // The table's live rows, or an error's text when they cannot be read (its indexes then follow
    // no more).
    virtual void tableRows(TableImpl& table, std::size_t liveRows, const std::string& error) = 0;
    // Whether the index (by its position in the table's physical indexes) has no problem at all,
    // its page map included.
    virtual void indexSound(TableImpl& table, std::size_t physical, bool sound) = 0;
};

// What the check reads: the pages, the catalog, and the table whose definition starts on a page
// (nullptr when there is none; throws CorruptError when it cannot be read).
struct CheckedDatabase {
    const Pager& pager;
    const FormatTraits& traits;
    const std::vector<CatalogEntry>& catalog;
    std::function<TableImpl*(std::uint32_t tdefPage)> tableAt;
    CheckObserver* observer = nullptr;
};

CheckReport checkDatabase(const CheckedDatabase& db);

}  // namespace vz::engine
