// libFuzzer target: the rollback journal's parser, which decides at open whether pages of the
// database are overwritten. Whatever the bytes, a journal is taken as belonging to the file only
// when it is exactly what the engine itself writes for that file; anything else is left alone.
//
// Input: one byte of repairs, four bytes of journal length, the journal, then the database. The
// repairs set the fields a random mutation almost never gets right (sizes, checksums, the file's
// identity), so the parser is driven past its checksums to the records themselves.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/pager/journal.h"

namespace {

using namespace vz::engine;

enum Repair : std::uint8_t {
    kDatabaseSize = 1,
    kIdentity = 2,
    kRecordsChecksum = 4,
    kHeaderChecksum = 8,
};

void putU64(std::uint8_t* p, std::uint64_t v) {
    putU32(p, std::uint32_t(v));
    putU32(p + 4, std::uint32_t(v >> 32));
}

void repair(std::uint8_t repairs, std::vector<std::uint8_t>& j, const std::vector<std::uint8_t>& db) {
    if (j.size() < journal::kHeaderSize) return;
    ByteView view(j.data(), j.size());
    const std::uint32_t pageSize = view.u32(8);
    if (repairs & kDatabaseSize) putU64(j.data() + 16, db.size());
    if ((repairs & kIdentity) && pageSize <= db.size()) putU64(j.data() + 24, journal::fnv1a(db.data(), pageSize));
    if (repairs & kRecordsChecksum)
        putU64(j.data() + 32, journal::fnv1a(j.data() + journal::kHeaderSize, j.size() - journal::kHeaderSize));
    if (repairs & kHeaderChecksum) putU64(j.data() + 40, journal::fnv1a(j.data(), 40));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return 0;
    const std::uint8_t repairs = data[0];
    std::uint32_t length = 0;
    std::memcpy(&length, data + 1, 4);
    const std::size_t rest = size - 5;
    const std::size_t journalSize = length <= rest ? length : rest;
    std::vector<std::uint8_t> j(data + 5, data + 5 + journalSize);
    const std::vector<std::uint8_t> db(data + 5 + journalSize, data + size);
    repair(repairs, j, db);

    const journal::Parsed parsed = journal::parse(ByteView(j.data(), j.size()), ByteView(db.data(), db.size()));
    if (parsed.verdict != journal::Parsed::Verdict::PlayBack) return 0;

    // Taken as ours: every page it would write back lies inside the database and inside the
    // journal, and writing the same pages again gives the very same bytes.
    if (parsed.pageSize == 0 || db.size() < parsed.pageSize) std::abort();
    const std::uint8_t* jBegin = j.data();
    const std::uint8_t* jEnd = j.data() + j.size();
    for (const journal::Page& p : parsed.pages) {
        if (p.number == 0 || (std::uint64_t(p.number) + 1) * parsed.pageSize > db.size()) std::abort();
        if (p.original.size() != parsed.pageSize || p.original.data() < jBegin ||
            p.original.data() + p.original.size() > jEnd)
            std::abort();
    }
    const std::vector<std::uint8_t> again =
        journal::build(parsed.pageSize, db.size(), ByteView(db.data(), parsed.pageSize), parsed.pages);
    if (again != j) std::abort();
    return 0;
}
