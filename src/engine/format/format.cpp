/*
 * Maps a Format to its display name and to the set of offsets and sizes that page-reading code
 * works from. readHeader picks the Format from the version byte, calls forFormat, and takes the
 * page size and header offsets from the result before it decodes anything else.
 */
#include "engine/format/format.h"

namespace vz::engine {

const char* formatName(Format f) {
    switch (f) {
    case Format::Jet3:
        return "V1997";
    case Format::Jet4:
        return "V2000";
    case Format::Ace12:
        return "V2007";
    case Format::Ace14:
        return "V2010";
    case Format::Ace16:
        return "V2016";
    case Format::Ace17:
        return "V2019";
    }
    // Reached only by a value outside the enumerators, since each of them returns above.
    return "Unknown";
}

FormatTraits FormatTraits::forFormat(Format f) {
    // A field not assigned below keeps its Jet 4 value, so a new field whose Jet 3 place differs
    // needs a line in that branch too.
    FormatTraits t;  // defaults are Jet 4
    t.format = f;
    if (f == Format::Jet3) {
        t.jet3 = true;
        t.pageSize = 2048;
        t.maskedHeaderLength = 126;
        t.passwordLength = 20;
        // Zero makes readHeader skip the date mask on the password bytes.
        t.headerDateOffset = 0;
        t.tdefRowCountOffset = 12;
        t.tdefAutoNumberOffset = 16;
        t.tdefTableTypeOffset = 20;
        t.tdefMaxColsOffset = 21;
        t.tdefNumVarColsOffset = 23;
        t.tdefNumColsOffset = 25;
        t.tdefNumLogicalIndexesOffset = 27;
        t.tdefNumPhysicalIndexesOffset = 31;
        t.tdefOwnedPagesOffset = 35;
        t.tdefFreeSpacePagesOffset = 39;
        t.tdefIndexCountsOffset = 43;
        t.indexCountBlockSize = 8;
        t.columnBlockSize = 18;
        t.nameLengthSize = 1;
        t.physicalIndexBlockSize = 39;
        t.physicalIndexSkipBefore = 0;
        t.logicalIndexBlockSize = 20;
        t.logicalIndexSkipBefore = 0;
        t.colNumberOffset = 1;
        t.colVarIndexOffset = 3;
        t.colSortOrderOffset = 9;
        t.colSortVersionOffset = 0;
        t.colCodePageOffset = 11;
        t.colFlagsOffset = 13;
        t.colExtFlagsOffset = 0;
        t.colFixedOffsetOffset = 14;
        t.colLengthOffset = 16;
        t.dataRowCountOffset = 8;
        t.dataRowTableOffset = 10;
        t.rowColumnCountSize = 1;
        t.rowVarOffsetSize = 1;
        t.indexPrevPageOffset = 8;
        t.indexNextPageOffset = 12;
        t.indexTailPageOffset = 16;
        t.indexPrefixLengthOffset = 20;
        t.indexPrefixLengthSize = 1;
        t.indexLevelOffset = 21;
        t.indexEntryMaskOffset = 22;
        // 226 bytes give 1808 bits, enough for the 1800 bytes left after the bitmap (2048 - 22 -
        // 226).
        t.indexEntryMaskLength = 226;
        t.maxLongValueRow = 2032;
        t.textUnitSize = 1;
    } else if (f != Format::Jet4) {
        // Shared by Ace12 to Ace17; zero, the default, means the field is absent.
        t.tdefComplexAutoNumberOffset = 28;
        t.colComplexIdOffset = 11;
    }
    return t;
}

}  // namespace vz::engine
