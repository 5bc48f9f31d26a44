#pragma once
// A table's live rows as the index check expects them: the rows as bits, and a row's values read
// from the row itself when an entry is compared with it, so nothing grows with the rows' values.
#include <optional>

#include "engine/index/index_check.h"
#include "engine/index/row_set.h"
#include "engine/table/table_impl.h"

namespace vz::engine {

class LiveRows final : public ExpectedRows {
public:
    // Throws CorruptError when the table's rows cannot be read.
    explicit LiveRows(const TableImpl& table) : live_(table.dataPages()), reader_(table) {
        for (auto c = table.scan(); c->next();) live_.insert(c->rowId());
    }
    const RowSet& rows() const override { return live_; }
    Value value(RowId row, std::size_t column) const override {
        if (!(standsOn_ && *standsOn_ == row)) {
            standsOn_.reset();
            if (!reader_.moveTo(row)) return {};
            standsOn_ = row;
        }
        return reader_.value(column);
    }

private:
    RowSet live_;
    mutable RowAt reader_;
    mutable std::optional<RowId> standsOn_;
};

}  // namespace vz::engine
