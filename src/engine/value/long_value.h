#pragma once
// Memo and OLE values: a 12-byte reference in the row saying whether the bytes follow inline, fill
// one row of a long-value page, or run through a chain of such rows.
#include <cstdint>
#include <string>

#include "engine/base/bytes.h"
#include "engine/format/format.h"

namespace vz::engine {

class Pager;

// The whole value's bytes. Throws CorruptError when the reference or the chain contradicts itself.
std::string readLongValue(const Pager& pager, const FormatTraits& t, ByteView field);

// The same bytes without allocating per value: a view into field when they are stored inline, else
// read into scratch (its capacity kept from one value to the next). Lives as long as both.
ByteView longValueView(const Pager& pager, const FormatTraits& t, ByteView field, std::string& scratch);

}  // namespace vz::engine
