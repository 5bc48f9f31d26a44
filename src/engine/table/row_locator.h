#pragma once
// Finding a row's bytes from its row id: the slot named by the id, or, when that slot carries an
// overflow pointer, the slot the row was moved to. The id always stays the original slot.
#include <cstdint>

#include "engine/base/bytes.h"
#include "engine/format/format.h"
#include "engine/format/schema.h"
#include "engine/pager/page_ref.h"

namespace vz::engine {

class Pager;

// The live row's data, or false when the slot is deleted; `page` then holds the page the data lies
// in. Throws CorruptError when the slot or an overflow pointer leads outside the file, to a page of
// another kind, or round in a loop.
bool locateRow(const Pager& pager, const FormatTraits& t, RowId id, PageRef& page, ByteView& data);

}  // namespace vz::engine
