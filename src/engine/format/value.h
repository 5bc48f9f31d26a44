#pragma once
// A decoded column value. Kept small and copyable; text is UTF-8.
#include <cstdint>
#include <string>

namespace vz::engine {

// The column type byte of the table definition.
enum class ColumnType : std::uint8_t {
    Boolean = 1,
    Byte = 2,
    Integer = 3,
    Long = 4,
    Currency = 5,
    Single = 6,
    Double = 7,
    DateTime = 8,
    Binary = 9,
    Text = 10,
    OLE = 11,
    Memo = 12,
    GUID = 15,
    Decimal = 16,
    Complex = 18,
    BigInt = 19,
    DateTimeExtended = 20,
};

// The name used in dumps and as the declared SQL type ("Long", "Text", ...); "Unknown" otherwise.
const char* columnTypeName(ColumnType t);

// How each type is held:
//   Boolean          -> Int 0/1
//   Byte, Integer, Long, BigInt, Complex -> Int
//   Currency         -> Int, the stored value (units of 1/10000)
//   Single, Double   -> Real (Single widened from float)
//   DateTime         -> Real, days since 1899-12-30 (the stored double)
//   DateTimeExtended -> Text, the stored text (without its closing NUL)
//   Decimal          -> Text, the exact decimal number with the column's scale ("-12.3400")
//   Text, Memo       -> Text (UTF-8)
//   Binary, OLE      -> Bytes
//   GUID             -> Bytes, the 16 stored bytes
struct Value {
    enum class Kind : std::uint8_t { Null, Int, Real, Text, Bytes };
    Kind kind = Kind::Null;
    ColumnType type = ColumnType::Long;
    std::int64_t i = 0;
    double d = 0;
    std::string s;  // Text or Bytes

    bool isNull() const { return kind == Kind::Null; }
};

}  // namespace vz::engine
