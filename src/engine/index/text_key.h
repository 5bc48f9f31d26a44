#pragma once
// How Text and Memo values appear as keys in index entries, for the sort orders Access gives text
// by default. Invariant: for one sort order and direction, the byte order of encoded keys is the
// order in which Access sorts the texts (texts it deems equal, such as "abc" and "ABC" under every
// order here, get equal keys), and the bytes are those Access writes, so an entry made here sits
// beside Access's own and a lookup by key finds Access's entries.
//
// A key column is the flag byte of index_key.h, then for a value: the inline code of each
// character in turn (its primary weight: letters of either case share one), then the codes that
// tell texts of equal weights apart (accents, case in General 97, unprintable characters, kana);
// descending keys invert the bytes. Only the first 255 UTF-16 units of a value count, and spaces
// at its end do not.
//
// "General 97" is the order of Jet 3 files; "General - Legacy" (sort order 1033, revision 0) that
// of Access 2000 to 2007 and of files upgraded from them; "General" (1033, revision 1) that of
// Access 2010 and later. The three give the same text different bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "engine/format/format.h"
#include "engine/format/table_def.h"
#include "engine/format/value.h"

namespace vz::engine {

enum class TextCollation : std::uint8_t { General97, GeneralLegacy, General };

struct TextSortOrder {
    TextCollation collation = TextCollation::General;
    bool operator==(const TextSortOrder&) const = default;
};

// The sort order "General" has in every language: its id in a column definition.
inline constexpr std::uint16_t kGeneralSortOrderId = 1033;

// The sort order of a text column with that stored id and revision in a file of that format;
// nullopt for the sort orders of other languages, whose keys this file cannot make.
std::optional<TextSortOrder> knownTextSortOrder(Format format, std::uint16_t sortOrder, std::uint8_t sortVersion);

// The same for column `column` of table; nullopt also when it is not a Text or Memo column.
std::optional<TextSortOrder> textSortOrderOf(const TableDef& table, std::size_t column, Format format);

// Appends the key column of value (Text, or Null) to out: the flag byte, then the key. False, with
// out as it was, for a value of another kind.
bool appendTextKeyColumn(const TextSortOrder& order, bool ascending, const Value& value,
                         std::vector<std::uint8_t>& out);
// The same for UTF-8 text that is never null.
void appendTextKeyColumn(const TextSortOrder& order, bool ascending, std::string_view utf8,
                         std::vector<std::uint8_t>& out);

// Appends the key column of value for index column ic of table: text in its sort order, or a
// fixed-size kind as index_key.h makes it. False, with out as it was, when the column's key cannot
// be made here (another kind, a sort order not known) or the value is not one it can hold.
bool appendKeyColumn(const TableDef& table, const IndexColumn& ic, Format format, const Value& value,
                     std::vector<std::uint8_t>& out);

// Whether index's entries can be made from a row's values alone: every column is of a fixed key
// type (index_key.h) or Text/Memo with a known sort order.
bool canEncodeIndexKey(const TableDef& table, const PhysicalIndexDef& index, Format format);

// Appends the key of an entry of index for a row whose values of its columns are keyValues (index
// column order) to out, the entry without its row pointer: encodeFixedKey's bytes, with text
// columns too. False, with out as it was, when canEncodeIndexKey is false, the counts differ or a
// value cannot be encoded.
bool encodeIndexKey(const TableDef& table, const PhysicalIndexDef& index, Format format,
                    std::span<const Value> keyValues, std::vector<std::uint8_t>& out);

}  // namespace vz::engine
