#pragma once
// The rollback journal: the original (as stored, still encoded) bytes of every page a statement
// changes, kept beside the database while the statement is written. Invariant: a journal under its
// final name is complete and synced before the database's first byte changes (it is written under
// a temporary name and renamed), so a journal that does not verify was never acted upon.
//
// Layout, little-endian:
//   0  "VZJRNL01"            8 bytes
//   8  page size             u32
//   12 record count          u32
//   16 database size         u64   the file's size when the statement began
//   24 identity              u64   FNV-1a of the database's page 0 (never written by a statement)
//   32 records checksum      u64   FNV-1a of every record byte
//   40 header checksum       u64   FNV-1a of bytes 0..39
//   48 records: u32 page number, then page-size bytes of the original page
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/base/bytes.h"

namespace vz::engine::journal {

constexpr std::size_t kHeaderSize = 48;

std::uint64_t fnv1a(const std::uint8_t* data, std::size_t len, std::uint64_t h = 0xcbf29ce484222325ull);

struct Page {
    std::uint32_t number = 0;
    ByteView original;  // the page as stored in the file
};

// The journal's bytes for these original pages of a database of dbSize bytes whose page 0 is page0.
std::vector<std::uint8_t> build(std::uint32_t pageSize, std::uint64_t dbSize, ByteView page0,
                                const std::vector<Page>& pages);

struct Parsed {
    enum class Verdict {
        Belongs,  // complete and made for this very file: play it back
        Foreign,  // complete but for another file or another state of it: leave it alone
        Damaged,  // does not verify: not a journal we completed; leave it alone
    };
    Verdict verdict = Verdict::Damaged;
    std::string reason;  // why it is Foreign or Damaged
    std::uint32_t pageSize = 0;
    std::vector<Page> pages;  // views into the journal bytes (Belongs only)
};

// Checks journal bytes against the raw bytes of the database file they lie beside.
Parsed parse(ByteView journalBytes, ByteView databaseFile);

std::filesystem::path temporaryPath(const std::filesystem::path& journal);

}  // namespace vz::engine::journal
