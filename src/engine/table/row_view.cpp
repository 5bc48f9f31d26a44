#include "engine/table/row_view.h"

namespace vz::engine {

void RowView::badRow(const char* what) {
    throw CorruptError(std::string("Corrupt database: a row's ") + what + " does not fit the row.");
}

std::size_t RowView::varCount() const {
    const std::uint8_t* p = row_.data();
    if (nullMaskStart_ < t_->rowVarOffsetSize + t_->rowColumnCountSize) return 0;
    return t_->rowVarOffsetSize == 1 ? p[nullMaskStart_ - 1]
                                     : std::size_t(p[nullMaskStart_ - 2] | (p[nullMaskStart_ - 1] << 8));
}

ByteView RowView::varBytes(const ColumnLayout& c) const {
    if (c.number >= columnCount_ || c.varIndex >= varCount()) return {};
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
    const std::size_t vars = varCount();
    if (vars > 255) badRow("variable column count");
    std::size_t numJumps = (rowLen - 1) / 256;
    // Below the count byte: the jump table, then the offsets (end-of-data entry last, lowest).
    if (nullMaskStart_ < 2 + numJumps + vars) badRow("offset table");
    const std::size_t colOffset = nullMaskStart_ - 2 - numJumps;
    // The jump count follows the row length, so the last jump may be a dummy no offset needs.
    if (numJumps > 0 && (colOffset - vars) / 256 < numJumps) --numJumps;
    std::size_t used = 0;
    for (std::size_t i = 0; i <= vars; ++i) {
        while (used < numJumps && row_.u8(nullMaskStart_ - 2 - used) == i) ++used;
        varOffsets_[i] = static_cast<std::uint16_t>(row_.u8(colOffset - i) + used * 256);
    }
    jumpRead_ = true;
}

}  // namespace vz::engine
