#pragma once
// Stored column bytes to Values, one rule per column type (see value.h for how each is held).
#include <cstddef>
#include <string>

#include "engine/base/bytes.h"
#include "engine/format/format.h"
#include "engine/format/schema.h"
#include "engine/format/table_def.h"

namespace vz::engine {

class Pager;

// Bytes a fixed-length column takes in the row (0 for Boolean, which lives in the null mask).
std::size_t fixedValueSize(const Column& c);

// Decodes a present (not null) value from its stored bytes. Booleans outside calculated columns
// come from the null mask and are not decoded here.
Value decodeValue(const Column& c, const ColumnLayout& l, ByteView bytes, const Pager& pager, const FormatTraits& t);

// The payload of a calculated column's stored value (behind its fixed header).
ByteView unwrapCalculated(ByteView bytes);

// "-12.3400": the 16-byte magnitude of a Decimal (groups of 4 little-endian bytes, most
// significant group first) with the given scale.
std::string decimalText(bool negative, ByteView magnitude, unsigned scale);

}  // namespace vz::engine
