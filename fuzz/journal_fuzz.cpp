// libFuzzer target: the rollback journal's parser, which decides at open whether pages of the
// database are overwritten. Whatever the bytes, a journal is taken as belonging to the file only
// when it is exactly what the engine itself writes for that file; anything else is left alone.
//
// Input (journal_input.h): one byte of repairs, four bytes of journal length, the journal, then the
// database. The repairs set the fields a random mutation almost never gets right (sizes, checksums,
// the file's identity), so the parser is driven past its checksums to the records themselves.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/pager/journal.h"
#include "journal_input.h"

namespace {

using namespace vz::engine;
using V = journal::Parsed::Verdict;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "journal_fuzz: %s\n", what);
    std::abort();
}

bool startsWith(const std::vector<std::uint8_t>& bytes, const std::uint8_t* prefix, std::size_t n) {
    return bytes.size() >= n && std::equal(prefix, prefix + n, bytes.begin());
}

// A journal taken as ours (cut off, to play back, or finished) got past its header's checks: the
// header must then be the very one the engine writes for this file with that many records, made
// when the file had the size it records: the file's own, or less when the statement added pages
// (never so for a journal cut off before it was whole, since nothing is added before that).
void checkHeader(const std::vector<std::uint8_t>& j, const std::vector<std::uint8_t>& db, V verdict) {
    const ByteView view(j.data(), j.size());
    const std::uint32_t pageSize = view.u32(8);
    const std::uint64_t dbSize = view.u64(16);
    if (db.size() < pageSize) fail("taken as ours for a database shorter than one of its pages");
    if (dbSize > db.size() || (dbSize < db.size() && (verdict == V::Incomplete || vz::fuzz::isEarlierLayout(j))))
        fail("taken as ours for a file of another size");
    const ByteView page0(db.data(), pageSize);
    const auto head =
        vz::fuzz::isEarlierLayout(j)
            ? vz::fuzz::earlierHeader(pageSize, view.u32(12), dbSize, page0, view.u64(32))
            : journal::header(pageSize, view.u32(12), dbSize, page0, view.u64(32), vz::fuzz::isUnderWay(j));
    if (!startsWith(j, head.data(), head.size())) fail("taken as ours with a header the engine does not write");
}

void checkPlayBack(const journal::Parsed& parsed, const std::vector<std::uint8_t>& j,
                   const std::vector<std::uint8_t>& db) {
    // Every page it would write back lies inside the database and inside the journal.
    const std::uint32_t pageSize = parsed.pageSize;
    if (pageSize == 0 || db.size() < pageSize) fail("a page size that does not fit the database");
    const std::uint8_t* jBegin = j.data();
    const std::uint8_t* jEnd = j.data() + j.size();
    const std::uint64_t oldSize = parsed.databaseSize;
    if (oldSize > db.size() || (oldSize < db.size() && oldSize % pageSize != 0))
        fail("cut back to a size the file cannot have had");
    for (const journal::Page& p : parsed.pages) {
        const bool inside = (std::uint64_t(p.number) + 1) * pageSize <= oldSize;
        if (p.number == 0 || inside == p.added) fail("a page to put back outside the database, or page 0");
        if (p.original.size() != pageSize || p.original.data() < jBegin || p.original.data() + pageSize > jEnd)
            fail("an original that is not a whole page of the journal");
    }
    // Writing those records again, in the journal's layout, gives the very same bytes (a journal is
    // written over the last one in place, so bytes may follow).
    const ByteView page0(db.data(), pageSize);
    const std::vector<std::uint8_t> again =
        vz::fuzz::isEarlierLayout(j)
            ? vz::fuzz::earlierJournal(pageSize, oldSize, page0, parsed.pages)
            : vz::fuzz::currentJournal(pageSize, oldSize, page0, parsed.pages, vz::fuzz::isUnderWay(j));
    if (!startsWith(j, again.data(), again.size())) fail("played back, but not what the engine writes");
    // Whatever lies past the old size is cut: pages the statement added, or the zeros between them.
    for (std::uint64_t at = oldSize; at < db.size(); at += pageSize) {
        const auto n = std::uint32_t(at / pageSize);
        const bool named = std::any_of(parsed.pages.begin(), parsed.pages.end(),
                                       [&](const journal::Page& p) { return p.number == n; });
        const auto end = db.begin() + std::ptrdiff_t(std::min<std::uint64_t>(at + pageSize, db.size()));
        if (!named && std::any_of(db.begin() + std::ptrdiff_t(at), end, [](std::uint8_t b) { return b != 0; }))
            fail("cuts back a page the statement did not add");
    }

    // Once played back, the same journal finds nothing more to put back: a journal that survives
    // its playback never undoes anything a second time.
    std::vector<std::uint8_t> after = db;
    after.resize(oldSize);
    for (const journal::Page& p : parsed.pages)
        if (!p.added) std::memcpy(after.data() + std::size_t(p.number) * pageSize, p.original.data(), pageSize);
    const journal::Parsed replayed = journal::parse(ByteView(j.data(), j.size()), ByteView(after.data(), after.size()));
    if (replayed.verdict != V::Finished) fail("after its playback, the journal is not taken as finished");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vz::fuzz::JournalInput in;
    if (!vz::fuzz::splitInput(data, size, in)) return 0;
    vz::fuzz::repair(in.repairs, in.journal, in.database);
    const std::vector<std::uint8_t>& j = in.journal;
    const std::vector<std::uint8_t>& db = in.database;

    const journal::Parsed parsed = journal::parse(ByteView(j.data(), j.size()), ByteView(db.data(), db.size()));
    if ((parsed.verdict == V::Idle) != journal::isIdle(ByteView(j.data(), j.size())))
        fail("idle and a zeroed header are not the same thing");
    if ((parsed.verdict == V::Foreign || parsed.verdict == V::Unreadable) && parsed.reason.empty())
        fail("a journal left alone without a reason the user can read");
    if (parsed.verdict != V::PlayBack && !parsed.pages.empty()) fail("pages to put back without a playback");
    if (parsed.verdict == V::Incomplete || parsed.verdict == V::PlayBack || parsed.verdict == V::Finished)
        checkHeader(j, db, parsed.verdict);
    if (parsed.verdict == V::PlayBack) checkPlayBack(parsed, j, db);
    return 0;
}
