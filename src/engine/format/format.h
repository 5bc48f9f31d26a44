#pragma once
// Where things lie in each file format. Every offset that differs between Jet 3 (Access 97) and
// Jet 4 / ACE is a field here, so no other code needs to know which format it reads.
#include <cstddef>
#include <cstdint>

namespace vz::engine {

enum class Format { Jet3, Jet4, Ace12, Ace14, Ace16, Ace17 };
// "V1997", "V2000", "V2007", "V2010", "V2016", "V2019" (Jet 4 files report "V2000" or "V2003" by catalog).
const char* formatName(Format f);

struct FormatTraits {
    Format format = Format::Jet4;
    bool jet3 = false;  // 2 KiB pages, 1-byte counts in rows, 8-bit text
    std::uint32_t pageSize = 4096;

    // --- Page 0 (database header) ---
    std::size_t versionOffset = 0x14;
    std::size_t maskedHeaderOffset = 0x18;  // start of the RC4-masked header region
    std::size_t maskedHeaderLength = 128;   // Jet 3: 126
    std::size_t codePageOffset = 60;
    std::size_t encodingKeyOffset = 62;
    std::size_t passwordOffset = 66;
    std::size_t passwordLength = 40;     // Jet 3: 20
    std::size_t headerDateOffset = 114;  // Jet 4: creation date that masks the password

    // --- Table definition (page type 0x02); offsets into the joined definition bytes ---
    std::size_t tdefNextPageOffset = 4;
    std::size_t tdefContinuationHeader = 8;         // bytes skipped on each continuation page
    std::size_t tdefRowCountOffset = 16;            // Jet 3: 12
    std::size_t tdefAutoNumberOffset = 20;          // Jet 3: 16
    std::size_t tdefComplexAutoNumberOffset = 0;    // ACE: 28; 0 = none
    std::size_t tdefTableTypeOffset = 40;           // Jet 3: 20
    std::size_t tdefMaxColsOffset = 41;             // Jet 3: 21
    std::size_t tdefNumVarColsOffset = 43;          // Jet 3: 23
    std::size_t tdefNumColsOffset = 45;             // Jet 3: 25
    std::size_t tdefNumLogicalIndexesOffset = 47;   // Jet 3: 27
    std::size_t tdefNumPhysicalIndexesOffset = 51;  // Jet 3: 31
    std::size_t tdefOwnedPagesOffset = 55;          // Jet 3: 35 (row pointer to the usage map)
    std::size_t tdefFreeSpacePagesOffset = 59;      // Jet 3: 39
    std::size_t tdefIndexCountsOffset = 63;         // Jet 3: 43; one block per physical index
    std::size_t indexCountBlockSize = 12;           // Jet 3: 8
    std::size_t indexCountUniqueOffset = 4;         // unique-entry count within that block
    std::size_t columnBlockSize = 25;               // Jet 3: 18
    std::size_t nameLengthSize = 2;                 // Jet 3: 1 (and names are 8-bit text)
    std::size_t physicalIndexBlockSize = 52;        // Jet 3: 39
    std::size_t physicalIndexSkipBefore = 4;        // Jet 3: 0
    std::size_t logicalIndexBlockSize = 28;         // Jet 3: 20
    std::size_t logicalIndexSkipBefore = 4;         // Jet 3: 0

    // Column block fields.
    std::size_t colTypeOffset = 0;
    std::size_t colNumberOffset = 5;        // Jet 3: 1
    std::size_t colVarIndexOffset = 7;      // Jet 3: 3
    std::size_t colPrecisionOffset = 11;    // Jet 3: 11
    std::size_t colScaleOffset = 12;        // Jet 3: 12
    std::size_t colSortOrderOffset = 11;    // Jet 3: 9
    std::size_t colSortVersionOffset = 14;  // Jet 3: none (0); which revision of the sort order
    std::size_t colCodePageOffset = 0;      // Jet 3: 11; 0 = none
    std::size_t colComplexIdOffset = 0;     // ACE: 11; 0 = none
    std::size_t colFlagsOffset = 15;        // Jet 3: 13
    std::size_t colExtFlagsOffset = 16;     // Jet 3: none (0)
    std::size_t colFixedOffsetOffset = 21;  // Jet 3: 14
    std::size_t colLengthOffset = 23;       // Jet 3: 16

    // --- Data page (type 0x01) ---
    std::size_t dataTdefOffset = 4;
    std::size_t dataFreeSpaceOffset = 2;
    std::size_t dataRowCountOffset = 12;  // Jet 3: 8
    std::size_t dataRowTableOffset = 14;  // Jet 3: 10; 2 bytes per row
    std::size_t rowColumnCountSize = 2;   // Jet 3: 1
    std::size_t rowVarOffsetSize = 2;     // Jet 3: 1 (with jump tables)

    // --- Index pages (types 0x03 intermediate, 0x04 leaf) ---
    std::size_t indexPrevPageOffset = 12;      // Jet 3: 8
    std::size_t indexNextPageOffset = 16;      // Jet 3: 12
    std::size_t indexTailPageOffset = 20;      // Jet 3: 16
    std::size_t indexPrefixLengthOffset = 24;  // Jet 3: 20
    std::size_t indexPrefixLengthSize = 2;     // Jet 3: 1 (so a page shares at most 255 bytes)
    // The page's height above the leaves (0 on leaves), in the byte before the bitmap. Access sets
    // it; other writers of Jet 4 files leave it 0, so only Jet 3 files are held to it.
    std::size_t indexLevelOffset = 26;       // Jet 3: 21
    std::size_t indexEntryMaskOffset = 27;   // Jet 3: 22
    std::size_t indexEntryMaskLength = 453;  // Jet 3: 226; entries start right after

    // --- Long values (memo / OLE) ---
    std::size_t maxInlineLongValue = 64;
    std::size_t maxLongValueRow = 4076;  // Jet 3: 2032

    // Usage map page data (type 0x05 reference maps): bitmap bytes after a 4-byte header.
    std::size_t usageMapPageDataOffset = 4;

    // Bytes per stored text unit: 2 (UCS-2) or 1 (Jet 3 code page).
    std::size_t textUnitSize = 2;
    // Jet 3: the database's code page for names and text (from the header).
    std::uint16_t codePage = 1252;

    static FormatTraits forFormat(Format f);
};

}  // namespace vz::engine
