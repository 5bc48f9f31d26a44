/*
 * Gathers the non-null keys of one column, from key entries when the table offers a key cursor and
 * otherwise row by row, into a sorted vector that find searches by bisection.
 */
#include "partner_keys.h"

#include <algorithm>
#include <array>

namespace vz::sql {

PartnerKeys::PartnerKeys(const engine::Table& inner, std::size_t column) {
    if (std::unique_ptr<engine::KeyCursor> keys = inner.scanKeys(column)) {
        std::array<engine::KeyEntry, 256> batch;
        while (const std::size_t n = keys->next(batch))
            for (std::size_t i = 0; i < n; ++i)
                if (!batch[i].isNull && (keys_.empty() || keys_.back() != batch[i].key)) keys_.push_back(batch[i].key);
    } else {
        for (auto rows = inner.scan(); rows->next();)
            if (!rows->isNull(column)) keys_.push_back(rows->intValue(column));
    }
    // An index walked in either direction, or rows in storage order.
    if (!std::is_sorted(keys_.begin(), keys_.end())) std::sort(keys_.begin(), keys_.end());
    // Equal keys are neighbours only once sorted, so this must come last: 5, 7, 5 becomes 5, 5, 7,
    // then 5, 7.
    keys_.erase(std::unique(keys_.begin(), keys_.end()), keys_.end());
}

bool PartnerKeys::find(std::int64_t key) const { return std::binary_search(keys_.begin(), keys_.end(), key); }

}  // namespace vz::sql
