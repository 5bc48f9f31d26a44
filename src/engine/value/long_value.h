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

}  // namespace vz::engine
