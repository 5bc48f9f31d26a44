#pragma once
// The rollback journal: the original (as stored, still encoded) bytes of every page a statement
// changes, with a checksum of what the statement makes of each. Invariants:
//  - the database's first byte changes only after the journal is whole and durable, so a journal
//    that does not verify was never acted upon;
//  - a journal is played back only onto pages that each hold either their original or exactly what
//    the statement wrote there; a page holding anything else means the file changed after the
//    journal was made, and the journal is left alone;
//  - once a statement is whole in the file, its header is zeroed (an idle journal), and a journal
//    whose pages all hold what the statement wrote needs no playback either, so a journal that a
//    power loss brings back never undoes a finished statement;
//  - a statement too large to keep in memory writes some of its pages before it ends, each only
//    after a journal that holds its original is durable. That journal says the statement is still
//    under way (its own magic): it is played back even when every page it names holds what the
//    statement wrote, since the statement's other pages never reached the file;
//  - a statement may add pages past the file's end. Each has a record too, whose original is zeros
//    and is never written back: playback cuts the file back to the size the header records. Such a
//    journal belongs to a file longer than that size only when every page past it is one of those
//    records or reads as zeros (the gap an early write of a later added page leaves), so a file
//    that grew for any other reason is never cut.
//
// Layout, little-endian:
//   0  "VZJRNL03"            8 bytes; "VZJRNLU3" while the statement is under way (see above)
//   8  page size             u32
//   12 record count          u32
//   16 database size         u64   the file's size when the statement began
//   24 identity              u64   pageHash of the database's page 0 (never written by a statement)
//   32 records checksum      u64   FNV-1a, over the records in order, of each record's head and the
//                                  pageHash of its original
//   40 header checksum       u64   FNV-1a of bytes 0..39
//   48 records: u32 page number, u64 pageHash of the page as the statement leaves it (as stored),
//      then page-size bytes of the original page
//
// Journals of the earlier layout ("VZJRNL02", left by an earlier version that stopped part-way) are
// still read: the same fields, with plain FNV-1a in place of pageHash and, for the records
// checksum, FNV-1a of every record byte. FNV-1a takes a multiplication per byte, one after another,
// which made hashing a large statement's pages a fifth of its commit; pageHash takes one per eight
// bytes, in four independent lanes.
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/base/bytes.h"

namespace vz::engine::journal {

constexpr std::size_t kHeaderSize = 48;
constexpr std::size_t recordSize(std::uint32_t pageSize) { return 12 + std::size_t(pageSize); }

constexpr std::uint64_t kFnvStart = 0xcbf29ce484222325ull;  // FNV-1a's offset basis
std::uint64_t fnv1a(const std::uint8_t* data, std::size_t len, std::uint64_t h = kFnvStart);
// FNV-1a over 8-byte little-endian words in four lanes (32 bytes a round), the lanes then folded
// together with FNV-1a, and any bytes past the last whole round after them.
std::uint64_t pageHash(const std::uint8_t* data, std::size_t len);

struct Page {
    std::uint32_t number = 0;
    ByteView original;          // the page as stored in the file before the statement
    std::uint64_t written = 0;  // hash of the page as the statement stores it
    bool added = false;         // past the file's old end: never written back, the file is cut instead
};

// A journal is written record by record, then its header, which checks them all; a journal cut
// off before its header is whole reads as idle or incomplete, never as one to play back.
// Puts the head of the record at `record` (whose page-size original follows it) and adds the record
// to the running records checksum.
void putRecordHead(std::uint8_t* record, std::uint32_t number, std::uint64_t written, std::uint64_t originalHash,
                   std::uint64_t& recordsChecksum);
constexpr std::uint64_t kNoRecords = kFnvStart;  // the records checksum of no records
// The header for `count` records with that records checksum, in a journal of a database of dbSize
// bytes whose page 0 is page0; underWay while the statement still has pages only in memory.
std::array<std::uint8_t, kHeaderSize> header(std::uint32_t pageSize, std::uint32_t count, std::uint64_t dbSize,
                                             ByteView page0, std::uint64_t recordsChecksum, bool underWay = false);

struct Parsed {
    enum class Verdict {
        Idle,        // empty, or zeroed after its statement finished: nothing to do
        Incomplete,  // ours for this file, but cut off while it was written: never acted upon
        PlayBack,    // a statement cut off while writing the file: put these originals back
        Finished,    // every page already holds the original or what the statement wrote, all
                     // alike: nothing to put back
        Foreign,     // made for another file, or the file changed since: leave it alone
        Unreadable,  // not a journal we can read: leave it alone
    };
    Verdict verdict = Verdict::Unreadable;
    std::string reason;  // why it is Foreign or Unreadable, for the user
    std::uint32_t pageSize = 0;
    std::vector<Page> pages;         // every record, as views into the journal bytes (PlayBack only)
    std::uint64_t databaseSize = 0;  // the file's size before the statement (PlayBack only)
};

// The database a journal lies beside: its size and its pages as stored. page(n) gives page n (of
// the journal's page size) and stays valid until the next call; n is always below the size in
// pages, rounded up, and the view is shorter than a page where the file ends within it.
struct Database {
    std::uint64_t size = 0;
    std::function<ByteView(std::uint32_t)> page;
};

// What the journal bytes mean for that database.
Parsed parse(ByteView journalBytes, const Database& database);
// The same for a database file held whole in memory.
Parsed parse(ByteView journalBytes, ByteView databaseFile);

// Whether journal bytes are an idle journal (empty or zeroed header): cheap to ask before parsing.
bool isIdle(ByteView journalHead);

}  // namespace vz::engine::journal
