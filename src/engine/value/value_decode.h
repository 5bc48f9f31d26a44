#pragma once
// Stored column bytes to Values, one rule per column type (see value.h for how each is held).
#include <cstddef>
#include <string>
#include <string_view>

#include "engine/base/bytes.h"
#include "engine/format/format.h"
#include "engine/format/schema.h"
#include "engine/format/table_def.h"

namespace vz::engine {

class Pager;

// Bytes a fixed-length column takes in the row (0 for Boolean, which lives in the null mask).
std::size_t fixedValueSize(const Column& c);

// Where a view's converted text and long-value bytes are kept; reused from value to value, so a
// scan stops allocating once the buffers have grown to its longest value.
struct ValueBuffers {
    std::string text;  // text converted to UTF-8, decimal digits
    std::string raw;   // memo and OLE bytes read from long-value pages
};

// Decodes a present (not null) value from its stored bytes. Booleans outside calculated columns
// come from the null mask and are not decoded here. The view points into bytes or buffers.
ValueView decodeView(const Column& c, const ColumnLayout& l, ByteView bytes, const Pager& pager, const FormatTraits& t,
                     ValueBuffers& buffers);
// The same, owned.
Value decodeValue(const Column& c, const ColumnLayout& l, ByteView bytes, const Pager& pager, const FormatTraits& t);

// The payload of a calculated column's stored value (behind its fixed header).
ByteView unwrapCalculated(ByteView bytes);

// "-12.3400": the 16-byte magnitude of a Decimal (groups of 4 little-endian bytes, most
// significant group first) with the given scale.
std::string decimalText(bool negative, ByteView magnitude, unsigned scale);

}  // namespace vz::engine
