/*
 * Gives the display name of a column type through a plain switch over the enumerators, with one
 * fallback after it.
 */
#include "engine/format/value.h"

namespace vz::engine {

// The result points to a string literal, so it lasts for the whole run and the caller must not
// free it.
const char* columnTypeName(ColumnType t) {
    switch (t) {
    case ColumnType::Boolean:
        return "Boolean";
    case ColumnType::Byte:
        return "Byte";
    case ColumnType::Integer:
        return "Integer";
    case ColumnType::Long:
        return "Long";
    case ColumnType::Currency:
        return "Currency";
    case ColumnType::Single:
        return "Single";
    case ColumnType::Double:
        return "Double";
    case ColumnType::DateTime:
        return "DateTime";
    case ColumnType::Binary:
        return "Binary";
    case ColumnType::Text:
        return "Text";
    case ColumnType::OLE:
        return "OLE";
    case ColumnType::Memo:
        return "Memo";
    case ColumnType::GUID:
        return "GUID";
    case ColumnType::Decimal:
        return "Decimal";
    case ColumnType::Complex:
        return "Complex";
    case ColumnType::BigInt:
        return "BigInt";
    case ColumnType::DateTimeExtended:
        return "DateTimeExtended";
    }
    // Reached by a type byte that has no enumerator, such as 13 or 17.
    return "Unknown";
}

}  // namespace vz::engine
