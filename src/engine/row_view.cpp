#include "row_view.h"

namespace vz::engine {

namespace {
[[noreturn]] void badRow(const char* what) {
    throw CorruptError(std::string("Corrupt database: a row's ") + what + " does not fit the row.");
}
} // namespace

void RowView::reset(ByteView row, const FormatTraits& t) {
    row_ = row;
    t_ = &t;
    jumpRead_ = false;
    if (row.size() < t.rowColumnCountSize) badRow("column count");
    columnCount_ = t.rowColumnCountSize == 1 ? row.u8(0) : row.u16(0);
    const std::size_t maskSize = (columnCount_ + 7) / 8;
    if (maskSize + t.rowColumnCountSize > row.size()) badRow("null mask");
    nullMaskStart_ = row.size() - maskSize;
    varCount_ = 0;
    // The variable-column count sits just before the null mask; a row always has room for it
    // unless the table has no variable columns, in which case nothing reads it.
    if (nullMaskStart_ >= t.rowVarOffsetSize + t.rowColumnCountSize)
        varCount_ = t.rowVarOffsetSize == 1 ? row.u8(nullMaskStart_ - 1) : row.u16(nullMaskStart_ - 2);
}

ByteView RowView::fixedBytes(const ColumnLayout& c, std::size_t fixedSize) const {
    if (c.number >= columnCount_) return {};
    std::size_t off = t_->rowColumnCountSize + c.fixedOffset;
    if (off > nullMaskStart_ || fixedSize > nullMaskStart_ - off) badRow("fixed column");
    return ByteView(row_.data() + off, fixedSize);
}

ByteView RowView::varBytes(const ColumnLayout& c) const {
    if (c.number >= columnCount_ || c.varIndex >= varCount_) return {};
    std::size_t start, end;
    if (t_->rowVarOffsetSize == 2) {
        // Offsets run backwards from just before the count: entry i, then entry i + 1 below it.
        std::size_t pos = nullMaskStart_ - 4 - 2 * std::size_t(c.varIndex);
        if (nullMaskStart_ < 6 + 2 * std::size_t(c.varIndex)) badRow("offset table");
        start = row_.u16(pos);
        end = row_.u16(pos - 2);
    } else {
        if (!jumpRead_) readJumpTable();
        start = varOffsets_[c.varIndex];
        end = varOffsets_[c.varIndex + 1];
    }
    if (start > end || end > nullMaskStart_) badRow("variable column");
    return ByteView(row_.data() + start, end - start);
}

void RowView::readJumpTable() const {
    // Jet 3: one-byte offsets (plus the end-of-data entry), with a jump table that counts how many
    // times 256 has been passed: entry j names the first variable column at or past (j + 1) * 256.
    const std::size_t rowLen = row_.size();
    if (varCount_ > 255) badRow("variable column count");
    std::size_t numJumps = (rowLen - 1) / 256;
    // Below the count byte: the jump table, then the offsets (end-of-data entry last, lowest).
    if (nullMaskStart_ < 2 + numJumps + varCount_) badRow("offset table");
    const std::size_t colOffset = nullMaskStart_ - 2 - numJumps;
    // The jump count follows the row length, so the last jump may be a dummy no offset needs.
    if (numJumps > 0 && (colOffset - varCount_) / 256 < numJumps) --numJumps;
    std::size_t used = 0;
    for (std::size_t i = 0; i <= varCount_; ++i) {
        while (used < numJumps && row_.u8(nullMaskStart_ - 2 - used) == i) ++used;
        varOffsets_[i] = static_cast<std::uint16_t>(row_.u8(colOffset - i) + used * 256);
    }
    jumpRead_ = true;
}

} // namespace vz::engine
