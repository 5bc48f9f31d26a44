#pragma once
// The keys an anti-join's outer rows are matched against: every key of one whole-number column of
// the inner table, as the table stands when taken. Invariant: a key is held exactly when some live
// row of the inner table has it, so a row passed over for holding one is a row SQLite would drop.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/table/table.h"

namespace vz::sql {

class PartnerKeys {
public:
    // From the column's index when it holds every row's key, else from the rows.
    PartnerKeys(const engine::Table& inner, std::size_t column);

    // Outer rows come mostly in runs of one key, so the answer for the last key is kept.
    bool has(std::int64_t key) {
        if (!asked_ || key != lastKey_) {
            asked_ = true;
            lastKey_ = key;
            lastAnswer_ = find(key);
        }
        return lastAnswer_;
    }

private:
    bool find(std::int64_t key) const;

    std::vector<std::int64_t> keys_;  // rising, each once
    bool asked_ = false, lastAnswer_ = false;
    std::int64_t lastKey_ = 0;
};

// The rows of an anti-join's outer table whose text the inner column holds, as Access compares text:
// the outer column's index walked for the rows whose key is among the inner index's keys. Neither
// table's rows are read. Invariant: a row is held only when some live row of the inner table has
// the key its index holds for it, so a row passed over for being held is a row SQLite would drop.
class PartneredRows {
public:
    // Both columns must have a text key walk (Table::canScanTextKeys), keys of one sort order.
    PartneredRows(const engine::Table& outer, std::size_t outerColumn, const engine::Table& inner,
                  std::size_t innerColumn);

    bool has(engine::RowId row) const { return std::binary_search(rows_.begin(), rows_.end(), row); }

private:
    std::vector<engine::RowId> rows_;  // rising
};

}  // namespace vz::sql
