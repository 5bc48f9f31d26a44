#pragma once
// One stored row, split into its columns. The row's own column count, null mask and variable
// offset table decide what it holds: a column the row predates reads as null. Nothing here
// allocates, so scans can reuse one RowView for every row; the common reads are inline.
#include <array>
#include <cstdint>

#include "engine/base/bytes.h"
#include "engine/format/format.h"
#include "engine/format/table_def.h"

namespace vz::engine {

class RowView {
public:
    // Throws CorruptError when the row's own counts do not fit its bytes.
    void reset(ByteView row, const FormatTraits& t) {
        row_ = row;
        t_ = &t;
        jumpRead_ = false;
        const std::size_t n = row.size();
        if (n < t.rowColumnCountSize) badRow("column count");
        const std::uint8_t* p = row.data();
        columnCount_ = t.rowColumnCountSize == 1 ? p[0] : std::size_t(p[0] | (p[1] << 8));
        const std::size_t maskSize = (columnCount_ + 7) / 8;
        if (maskSize + t.rowColumnCountSize > n) badRow("null mask");
        nullMaskStart_ = n - maskSize;
    }

    ByteView bytes() const { return row_; }
    std::size_t columnCount() const { return columnCount_; }

    // Whether the row was stored after the column was added; a column it predates reads as null.
    bool has(std::uint16_t number) const { return number < columnCount_; }
    // The null-mask bit of a column the row has (for Boolean columns, the value itself).
    bool presentBit(std::uint16_t number) const {
        return (row_.data()[nullMaskStart_ + number / 8] >> (number % 8)) & 1;
    }
    bool maskBit(std::uint16_t number) const { return has(number) && presentBit(number); }

    // A fixed column's bytes [pos, end) of a column the row has (offsets from the row start, column
    // count included).
    const std::uint8_t* fixedAt(std::size_t pos, std::size_t end) const {
        if (end > nullMaskStart_) badRow("fixed column");
        return row_.data() + pos;
    }
    ByteView varBytes(const ColumnLayout& c) const;

private:
    [[noreturn]] static void badRow(const char* what);
    // The count just before the null mask. Tables without variable columns leave it out, but then
    // nothing asks for it.
    std::size_t varCount() const;
    void readJumpTable() const;

    ByteView row_;
    const FormatTraits* t_ = nullptr;
    std::size_t columnCount_ = 0;
    std::size_t nullMaskStart_ = 0;
    // Jet 3 offsets are one byte with a jump table; they are worked out once per row when needed.
    mutable bool jumpRead_ = false;
    mutable std::array<std::uint16_t, 257> varOffsets_{};
};

}  // namespace vz::engine
