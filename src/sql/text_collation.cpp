/*
 * Lets SQLite order text as the engine does: each collation builds the engine's sort keys for both
 * strings and compares their bytes. Registration and name lookup share one table, so a name handed
 * out from it matches a registered collation.
 */
#include "text_collation.h"

#include <sqlite3.h>

#include <stdexcept>
#include <string_view>
#include <vector>

namespace vz::sql {

namespace {

struct Collation {
    engine::TextCollation order;
    const char* name;
};

// SQLite keeps the address of each entry as the comparison's argument, so the table needs static
// lifetime.
constexpr Collation kCollations[] = {
    {engine::TextCollation::General97, "ACCESS_GENERAL_97"},
    {engine::TextCollation::GeneralLegacy, "ACCESS_GENERAL_LEGACY"},
    {engine::TextCollation::General, "ACCESS_GENERAL"},
};

int compareByKeys(void* arg, int lengthA, const void* a, int lengthB, const void* b) {
    const engine::TextSortOrder order{static_cast<const Collation*>(arg)->order};
    // Kept between calls: a sort compares many pairs, and these stay at the longest key's size.
    thread_local std::vector<std::uint8_t> keyA, keyB;
    // The key builder appends, so bytes left from the previous pair would spoil the comparison.
    keyA.clear();
    keyB.clear();
    engine::appendTextKeyColumn(order, true, std::string_view(static_cast<const char*>(a), std::size_t(lengthA)), keyA);
    engine::appendTextKeyColumn(order, true, std::string_view(static_cast<const char*>(b), std::size_t(lengthB)), keyB);
    if (keyA < keyB) return -1;
    return keyA == keyB ? 0 : 1;
}

}  // namespace

void registerTextCollations(sqlite3* db) {
    for (const Collation& c : kCollations)
        if (sqlite3_create_collation_v2(db, c.name, SQLITE_UTF8, const_cast<Collation*>(&c), compareByKeys, nullptr) !=
            SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
}

// Without an order, or with one missing from the table, the answer is SQLite's built-in NOCASE,
// which folds ASCII letters only.
const char* textCollationName(const std::optional<engine::TextSortOrder>& order) {
    if (order)
        for (const Collation& c : kCollations)
            if (c.order == order->collation) return c.name;
    return "NOCASE";
}

}  // namespace vz::sql
