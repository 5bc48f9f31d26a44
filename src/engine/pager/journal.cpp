#include "engine/pager/journal.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace vz::engine::journal {

namespace {

constexpr char kMagic[8] = {'V', 'Z', 'J', 'R', 'N', 'L', '0', '3'};
constexpr char kMagicUnderWay[8] = {'V', 'Z', 'J', 'R', 'N', 'L', 'U', '3'};
constexpr char kMagicBefore[8] = {'V', 'Z', 'J', 'R', 'N', 'L', '0', '2'};
constexpr std::uint64_t kPrime = 0x100000001b3ull;
constexpr std::size_t kRecordHead = 12;  // page number, checksum of the page as written
static_assert(recordSize(0) == kRecordHead);

void putU64(std::uint8_t* p, std::uint64_t v) {
    putU32(p, std::uint32_t(v));
    putU32(p + 4, std::uint32_t(v >> 32));
}

Parsed refuse(Parsed::Verdict v, std::string reason) {
    Parsed r;
    r.verdict = v;
    r.reason = std::move(reason);
    return r;
}

}  // namespace

std::uint64_t fnv1a(const std::uint8_t* data, std::size_t len, std::uint64_t h) {
    for (std::size_t i = 0; i < len; ++i) {
        h ^= data[i];
        h *= kPrime;
    }
    return h;
}

std::uint64_t pageHash(const std::uint8_t* data, std::size_t len) {
    std::uint64_t lane[4] = {kFnvStart, kFnvStart ^ 1, kFnvStart ^ 2, kFnvStart ^ 3};
    std::size_t i = 0;
    for (; i + 32 <= len; i += 32)
        for (int l = 0; l < 4; ++l) {
            std::uint64_t word;  // little-endian on every platform we build for
            std::memcpy(&word, data + i + std::size_t(l) * 8, 8);
            lane[l] = (lane[l] ^ word) * kPrime;
        }
    std::uint8_t folded[32];
    for (int l = 0; l < 4; ++l) putU64(folded + l * 8, lane[l]);
    return fnv1a(data + i, len - i, fnv1a(folded, sizeof folded));
}

namespace {

// The records checksum so far, with one more record: its head as stored, and its original's hash.
std::uint64_t withRecord(std::uint64_t recordsChecksum, const std::uint8_t* head, std::uint64_t originalHash) {
    std::uint8_t summary[8];
    putU64(summary, originalHash);
    return fnv1a(summary, 8, fnv1a(head, kRecordHead, recordsChecksum));
}

}  // namespace

void putRecordHead(std::uint8_t* record, std::uint32_t number, std::uint64_t written, std::uint64_t originalHash,
                   std::uint64_t& recordsChecksum) {
    putU32(record, number);
    putU64(record + 4, written);
    recordsChecksum = withRecord(recordsChecksum, record, originalHash);
}

std::array<std::uint8_t, kHeaderSize> header(std::uint32_t pageSize, std::uint32_t count, std::uint64_t dbSize,
                                             ByteView page0, std::uint64_t recordsChecksum, bool underWay) {
    std::array<std::uint8_t, kHeaderSize> h{};
    std::memcpy(h.data(), underWay ? kMagicUnderWay : kMagic, 8);
    putU32(h.data() + 8, pageSize);
    putU32(h.data() + 12, count);
    putU64(h.data() + 16, dbSize);
    putU64(h.data() + 24, pageHash(page0.data(), page0.size()));
    putU64(h.data() + 32, recordsChecksum);
    putU64(h.data() + 40, fnv1a(h.data(), 40));
    return h;
}

// Zeroed once its statement is whole; empty when cut off right after it was made.
bool isIdle(ByteView head) {
    const std::size_t n = head.size() < kHeaderSize ? head.size() : kHeaderSize;
    for (std::size_t i = 0; i < n; ++i)
        if (head.data()[i] != 0) return false;
    return true;
}

Parsed parse(ByteView j, const Database& db) {
    using V = Parsed::Verdict;
    if (isIdle(j)) return refuse(V::Idle, {});
    if (j.size() < kHeaderSize) return refuse(V::Unreadable, "it has no journal header");
    const bool before = std::memcmp(j.data(), kMagicBefore, 8) == 0;  // the earlier layout
    const bool underWay = std::memcmp(j.data(), kMagicUnderWay, 8) == 0;
    if (!before && !underWay && std::memcmp(j.data(), kMagic, 8) != 0)
        return refuse(V::Unreadable, "it has no journal header");
    auto hashOfPage = [before](ByteView page) {
        return before ? fnv1a(page.data(), page.size()) : pageHash(page.data(), page.size());
    };
    if (j.u64(40) != fnv1a(j.data(), 40)) return refuse(V::Unreadable, "its header is damaged");
    const std::uint32_t pageSize = j.u32(8);
    const std::uint32_t count = j.u32(12);
    const std::uint64_t dbSize = j.u64(16);
    if (pageSize < 512 || pageSize > 65536) return refuse(V::Unreadable, "its page size is impossible");
    // Whose journal it is comes first: a journal of another file is left alone, whole or not. A
    // file longer than it was may have grown by the statement's new pages (checked below).
    const auto otherSize = [&] {
        return refuse(V::Foreign, "it was made for a file of " + std::to_string(dbSize) +
                                      " bytes, and the database has " + std::to_string(db.size));
    };
    if (db.size < dbSize) return otherSize();
    const bool grown = db.size > dbSize;
    // Pages are added to whole-page files of a header page at least, and never by the earlier
    // layout's versions.
    if (grown && (before || dbSize % pageSize != 0 || dbSize < pageSize)) return otherSize();
    if (db.size < pageSize || j.u64(24) != hashOfPage(db.page(0).sub(0, pageSize)))
        return refuse(V::Foreign, "it was made for another database");

    // A journal is written over the last one in place, so bytes may follow its records. A file
    // grows only after its journal is whole, so a grown file with a journal that is not belongs to
    // another change.
    const std::uint64_t recordSize = kRecordHead + std::uint64_t(pageSize);
    const std::uint64_t length = kHeaderSize + recordSize * count;
    if (j.size() < length) return grown ? otherSize() : refuse(V::Incomplete, {});
    std::uint64_t recordsChecksum = kNoRecords;
    if (before) {
        recordsChecksum = fnv1a(j.data() + kHeaderSize, std::size_t(length - kHeaderSize));
    } else {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t off = kHeaderSize + std::size_t(recordSize) * i;
            recordsChecksum =
                withRecord(recordsChecksum, j.data() + off, hashOfPage(j.sub(off + kRecordHead, pageSize)));
        }
    }
    if (j.u64(32) != recordsChecksum) return grown ? otherSize() : refuse(V::Incomplete, {});

    Parsed r;
    r.pageSize = pageSize;
    r.databaseSize = dbSize;
    const std::uint64_t oldPages = dbSize / pageSize;
    std::set<std::uint32_t> seen;
    bool anyOriginal = false, anyWritten = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t off = kHeaderSize + std::size_t(recordSize) * i;
        Page p{j.u32(off), j.sub(off + kRecordHead, pageSize), j.u64(off + 4), j.u32(off) >= oldPages};
        if (p.number == 0 || (!p.added && (std::uint64_t(p.number) + 1) * pageSize > dbSize) ||
            (p.added && (before || dbSize % pageSize != 0)) || !seen.insert(p.number).second)
            return refuse(V::Unreadable, "it names a page outside the database");
        if (p.added) {
            // Whatever an added page holds short of what was written goes when the file is cut back.
            const ByteView now = std::uint64_t(p.number) * pageSize < db.size ? db.page(p.number) : ByteView();
            const bool written = now.size() == pageSize && hashOfPage(now) == p.written;
            anyWritten |= written;
            anyOriginal |= !written;
            r.pages.push_back(p);
            continue;
        }
        ByteView now = db.page(p.number);
        if (now.size() < pageSize) return otherSize();  // shorter than when its size was taken
        const bool original = std::memcmp(now.data(), p.original.data(), pageSize) == 0;
        const bool written = hashOfPage(now.sub(0, pageSize)) == p.written;
        if (!original && !written)
            return refuse(V::Foreign,
                          "page " + std::to_string(p.number) + " of the database changed after it was made");
        anyOriginal |= original && !written;
        anyWritten |= written && !original;
        r.pages.push_back(p);
    }
    if (grown)
        for (std::uint64_t n = oldPages; n * pageSize < db.size; ++n) {
            if (n > UINT32_MAX) return otherSize();
            if (seen.contains(std::uint32_t(n))) continue;
            const ByteView gap = db.page(std::uint32_t(n));
            if (std::any_of(gap.data(), gap.data() + gap.size(), [](std::uint8_t b) { return b != 0; }))
                return otherSize();
        }
    // Every page holding what the statement wrote means it finished, unless it was still under way;
    // a file that grew and did not get there is cut back even when no other page changed.
    const bool unfinished = anyOriginal || underWay;
    r.verdict = (anyWritten || grown) && unfinished ? V::PlayBack : V::Finished;
    if (r.verdict == V::Finished) r.pages.clear();
    return r;
}

Parsed parse(ByteView journalBytes, ByteView databaseFile) {
    Database db;
    db.size = databaseFile.size();
    db.page = [&](std::uint32_t n) {
        const std::size_t pageSize = journalBytes.size() >= kHeaderSize ? journalBytes.u32(8) : 0;
        const std::size_t at = std::size_t(n) * pageSize;
        return at >= databaseFile.size() ? ByteView()
                                         : databaseFile.sub(at, std::min(pageSize, databaseFile.size() - at));
    };
    return parse(journalBytes, db);
}

}  // namespace vz::engine::journal
