#pragma once
// One stored row, split into its columns. The row's own column count, null mask and variable
// offset table decide what it holds: a column the row predates reads as null. Nothing here
// allocates, so scans can reuse one RowView for every row.
#include <array>
#include <cstdint>

#include "bytes.h"
#include "format.h"
#include "table_def.h"

namespace vz::engine {

class RowView {
public:
    // Throws CorruptError when the row's own counts do not fit its bytes.
    void reset(ByteView row, const FormatTraits& t);

    ByteView bytes() const { return row_; }
    // The null-mask bit of the column (for Boolean columns, the value itself).
    bool maskBit(const ColumnLayout& c) const {
        if (c.number >= columnCount_) return false;
        return (row_.data()[nullMaskStart_ + c.number / 8] >> (c.number % 8)) & 1;
    }
    // The column's stored bytes; empty ByteView when the column is absent from this row.
    // fixedSize is the byte size of a fixed column.
    ByteView fixedBytes(const ColumnLayout& c, std::size_t fixedSize) const;
    ByteView varBytes(const ColumnLayout& c) const;

private:
    void readJumpTable() const;

    ByteView row_;
    const FormatTraits* t_ = nullptr;
    std::size_t columnCount_ = 0;
    std::size_t nullMaskStart_ = 0;
    std::size_t varCount_ = 0;
    // Jet 3 offsets are one byte with a jump table; they are worked out once per row when needed.
    mutable bool jumpRead_ = false;
    mutable std::array<std::uint16_t, 257> varOffsets_{};
};

} // namespace vz::engine
