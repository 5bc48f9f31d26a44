#include "partner_keys.h"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>
#include <unordered_set>

#include "engine/base/error.h"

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

PartneredRows::PartneredRows(const engine::Table& outer, std::size_t outerColumn, const engine::Table& inner,
                             std::size_t innerColumn) {
    const auto walk = [](const engine::Table& t, std::size_t column) {
        std::unique_ptr<engine::TextKeyCursor> keys = t.scanTextKeys(column);
        if (!keys) throw engine::Error("no index of table '" + t.name() + "' gives the keys the query is matched by");
        return keys;
    };
    const auto bytes = [](const engine::TextKeyCursor& k) {
        return std::string_view(reinterpret_cast<const char*>(k.key().data()), k.key().size());
    };
    // The inner keys each once: far fewer than the rows, and a key is a few bytes a character.
    std::unordered_set<std::string> keys;
    for (auto in = walk(inner, innerColumn); in->next();) keys.emplace(bytes(*in));
    // The outer keys come in runs of one key, whose answer is kept for the rest of the run.
    std::string last;
    bool seen = false, held = false;
    for (auto out = walk(outer, outerColumn); out->next();) {
        if (!seen || bytes(*out) != last) {
            last.assign(bytes(*out));
            held = keys.count(last) > 0;
            seen = true;
        }
        if (held) rows_.push_back(out->row());
    }
    std::sort(rows_.begin(), rows_.end());
}

}  // namespace vz::sql
