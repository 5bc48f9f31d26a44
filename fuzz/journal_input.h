#pragma once
// What journal_fuzz reads, shared with the program that writes its seeds: one byte of repairs, four
// bytes (little-endian) of journal length, the journal, then the database. And the journal bytes
// each layout holds for a set of records, made from the parser's own view of them.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/pager/journal.h"

namespace vz::fuzz {

using engine::ByteView;
using engine::putU32;
namespace journal = engine::journal;

// The fields a random mutation almost never gets right (sizes, checksums, the file's identity): an
// input's repairs set them, so that the parser is driven past its checks to the records themselves.
enum Repair : std::uint8_t {
    kDatabaseSize = 1,
    kIdentity = 2,
    kRecordsChecksum = 4,
    kHeaderChecksum = 8,
    kRecordCount = 16,  // the number of whole records the journal holds
};

struct JournalInput {
    std::uint8_t repairs = 0;
    std::vector<std::uint8_t> journal;
    std::vector<std::uint8_t> database;
};

// A length past the input's end takes what there is; an input of fewer than five bytes is none.
inline bool splitInput(const std::uint8_t* data, std::size_t size, JournalInput& in) {
    if (size < 5) return false;
    in.repairs = data[0];
    const std::size_t length = ByteView(data, size).u32(1);
    const std::size_t journalSize = std::min(length, size - 5);
    in.journal.assign(data + 5, data + 5 + journalSize);
    in.database.assign(data + 5 + journalSize, data + size);
    return true;
}

inline std::vector<std::uint8_t> joinInput(const JournalInput& in) {
    std::vector<std::uint8_t> out(5);
    out[0] = in.repairs;
    putU32(out.data() + 1, std::uint32_t(in.journal.size()));
    out.insert(out.end(), in.journal.begin(), in.journal.end());
    out.insert(out.end(), in.database.begin(), in.database.end());
    return out;
}

inline void putU64(std::uint8_t* p, std::uint64_t v) {
    putU32(p, std::uint32_t(v));
    putU32(p + 4, std::uint32_t(v >> 32));
}

// A journal of a statement that had written pages out early and was going on ("VZJRNLU3").
inline bool isUnderWay(const std::vector<std::uint8_t>& j) {
    constexpr char kUnderWayMagic[8] = {'V', 'Z', 'J', 'R', 'N', 'L', 'U', '3'};
    return j.size() >= 8 && std::memcmp(j.data(), kUnderWayMagic, 8) == 0;
}

// The journal ("VZJRNL03", or "VZJRNLU3" under way) that the engine writes for these records,
// through the helpers its commit writes with.
inline std::vector<std::uint8_t> currentJournal(std::uint32_t pageSize, std::uint64_t dbSize, ByteView page0,
                                                const std::vector<journal::Page>& pages, bool underWay = false) {
    const std::size_t record = journal::recordSize(pageSize);
    std::vector<std::uint8_t> j(journal::kHeaderSize + record * pages.size());
    std::uint64_t recordsChecksum = journal::kNoRecords;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::uint8_t* at = j.data() + journal::kHeaderSize + record * i;
        std::memcpy(at + (record - pageSize), pages[i].original.data(), pageSize);
        journal::putRecordHead(at, pages[i].number, pages[i].written,
                               journal::pageHash(pages[i].original.data(), pageSize), recordsChecksum);
    }
    const auto head = journal::header(pageSize, std::uint32_t(pages.size()), dbSize, page0, recordsChecksum, underWay);
    std::copy(head.begin(), head.end(), j.begin());
    return j;
}

// The earlier layout ("VZJRNL02"), which the engine still plays back but no longer writes: the same
// fields, with plain FNV-1a for the identity and over every record byte.
constexpr char kEarlierMagic[8] = {'V', 'Z', 'J', 'R', 'N', 'L', '0', '2'};

inline bool isEarlierLayout(const std::vector<std::uint8_t>& j) {
    return j.size() >= 8 && std::memcmp(j.data(), kEarlierMagic, 8) == 0;
}

inline std::array<std::uint8_t, journal::kHeaderSize> earlierHeader(std::uint32_t pageSize, std::uint32_t count,
                                                                    std::uint64_t dbSize, ByteView page0,
                                                                    std::uint64_t recordsChecksum) {
    std::array<std::uint8_t, journal::kHeaderSize> h{};
    std::memcpy(h.data(), kEarlierMagic, 8);
    putU32(h.data() + 8, pageSize);
    putU32(h.data() + 12, count);
    putU64(h.data() + 16, dbSize);
    putU64(h.data() + 24, journal::fnv1a(page0.data(), page0.size()));
    putU64(h.data() + 32, recordsChecksum);
    putU64(h.data() + 40, journal::fnv1a(h.data(), 40));
    return h;
}

inline std::vector<std::uint8_t> earlierJournal(std::uint32_t pageSize, std::uint64_t dbSize, ByteView page0,
                                                const std::vector<journal::Page>& pages) {
    const std::size_t record = journal::recordSize(pageSize);
    std::vector<std::uint8_t> j(journal::kHeaderSize + record * pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        std::uint8_t* at = j.data() + journal::kHeaderSize + record * i;
        putU32(at, pages[i].number);
        putU64(at + 4, pages[i].written);
        std::memcpy(at + (record - pageSize), pages[i].original.data(), pageSize);
    }
    const std::uint64_t recordsChecksum =
        journal::fnv1a(j.data() + journal::kHeaderSize, j.size() - journal::kHeaderSize);
    const auto head = earlierHeader(pageSize, std::uint32_t(pages.size()), dbSize, page0, recordsChecksum);
    std::copy(head.begin(), head.end(), j.begin());
    return j;
}

// Sets the fields the repairs name to what they must be for the database beside the journal, in
// the journal's own layout. Count first: the records checksum covers the records it counts.
inline void repair(std::uint8_t repairs, std::vector<std::uint8_t>& j, const std::vector<std::uint8_t>& db) {
    if (j.size() < journal::kHeaderSize) return;
    const bool earlier = isEarlierLayout(j);
    const std::uint32_t pageSize = ByteView(j.data(), j.size()).u32(8);
    const std::size_t record = journal::recordSize(pageSize);
    const std::size_t whole = (j.size() - journal::kHeaderSize) / record;
    if (repairs & kRecordCount) putU32(j.data() + 12, std::uint32_t(std::min<std::size_t>(whole, UINT32_MAX)));
    const std::size_t count = std::min<std::size_t>(ByteView(j.data(), j.size()).u32(12), whole);
    if (repairs & kDatabaseSize) putU64(j.data() + 16, db.size());
    if ((repairs & kIdentity) && pageSize <= db.size())
        putU64(j.data() + 24, earlier ? journal::fnv1a(db.data(), pageSize) : journal::pageHash(db.data(), pageSize));
    if (repairs & kRecordsChecksum) {
        std::uint64_t recordsChecksum = journal::kNoRecords;
        if (earlier) {
            recordsChecksum = journal::fnv1a(j.data() + journal::kHeaderSize, record * count);
        } else {
            for (std::size_t i = 0; i < count; ++i) {
                std::uint8_t* at = j.data() + journal::kHeaderSize + record * i;
                const ByteView head(at, record - pageSize);
                journal::putRecordHead(at, head.u32(0), head.u64(4),
                                       journal::pageHash(at + (record - pageSize), pageSize), recordsChecksum);
            }
        }
        putU64(j.data() + 32, recordsChecksum);
    }
    if (repairs & kHeaderChecksum) putU64(j.data() + 40, journal::fnv1a(j.data(), 40));
}

}  // namespace vz::fuzz
