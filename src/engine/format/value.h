#pragma once
// A decoded column value, owned (Value) or viewed in place (ValueView). Text is UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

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

// A value as a cursor hands it out, held the same way as Value but owning nothing: text and bytes
// point into the page or into a buffer of the cursor, and stay valid until the cursor moves (see
// RowCursor::view). Numbers, dates and booleans are held inline.
struct ValueView {
    Value::Kind kind = Value::Kind::Null;
    ColumnType type = ColumnType::Long;
    std::int64_t i = 0;
    double d = 0;
    std::string_view s;  // Text or Bytes

    bool isNull() const { return kind == Value::Kind::Null; }
    Value toValue() const {
        Value v;
        v.kind = kind;
        v.type = type;
        v.i = i;
        v.d = d;
        v.s.assign(s.data(), s.size());
        return v;
    }
    static ValueView of(const Value& v) {
        ValueView w;
        w.kind = v.kind;
        w.type = v.type;
        w.i = v.i;
        w.d = v.d;
        w.s = v.s;
        return w;
    }
};

}  // namespace vz::engine
