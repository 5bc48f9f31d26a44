#include "engine/pager/journal.h"

#include <cstring>
#include <set>

namespace vz::engine::journal {

namespace {
constexpr char kMagic[8] = {'V', 'Z', 'J', 'R', 'N', 'L', '0', '1'};

void putU64(std::uint8_t* p, std::uint64_t v) {
    putU32(p, std::uint32_t(v));
    putU32(p + 4, std::uint32_t(v >> 32));
}
}  // namespace

std::uint64_t fnv1a(const std::uint8_t* data, std::size_t len, std::uint64_t h) {
    for (std::size_t i = 0; i < len; ++i) {
        h ^= data[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

std::vector<std::uint8_t> build(std::uint32_t pageSize, std::uint64_t dbSize, ByteView page0,
                                const std::vector<Page>& pages) {
    const std::size_t recordSize = 4 + std::size_t(pageSize);
    std::vector<std::uint8_t> out(kHeaderSize + recordSize * pages.size());
    std::uint8_t* rec = out.data() + kHeaderSize;
    for (const Page& p : pages) {
        putU32(rec, p.number);
        std::memcpy(rec + 4, p.original.data(), pageSize);
        rec += recordSize;
    }
    std::uint8_t* h = out.data();
    std::memcpy(h, kMagic, 8);
    putU32(h + 8, pageSize);
    putU32(h + 12, std::uint32_t(pages.size()));
    putU64(h + 16, dbSize);
    putU64(h + 24, fnv1a(page0.data(), page0.size()));
    putU64(h + 32, fnv1a(out.data() + kHeaderSize, out.size() - kHeaderSize));
    putU64(h + 40, fnv1a(h, 40));
    return out;
}

Parsed parse(ByteView j, ByteView db) {
    Parsed r;
    if (j.size() < kHeaderSize || std::memcmp(j.data(), kMagic, 8) != 0) {
        r.reason = "it has no journal header";
        return r;
    }
    if (j.u64(40) != fnv1a(j.data(), 40)) {
        r.reason = "its header is damaged";
        return r;
    }
    const std::uint32_t pageSize = j.u32(8);
    const std::uint32_t count = j.u32(12);
    if (pageSize < 512 || pageSize > 65536) {
        r.reason = "its page size is impossible";
        return r;
    }
    const std::uint64_t recordSize = 4 + std::uint64_t(pageSize);
    if (j.size() != kHeaderSize + recordSize * count) {
        r.reason = "it is truncated";
        return r;
    }
    if (j.u64(32) != fnv1a(j.data() + kHeaderSize, j.size() - kHeaderSize)) {
        r.reason = "its pages are damaged";
        return r;
    }
    r.pageSize = pageSize;
    const std::uint64_t dbSize = j.u64(16);
    std::set<std::uint32_t> seen;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t off = kHeaderSize + std::size_t(recordSize) * i;
        Page p{j.u32(off), j.sub(off + 4, pageSize)};
        if (p.number == 0 || (std::uint64_t(p.number) + 1) * pageSize > dbSize || !seen.insert(p.number).second) {
            r.reason = "it names a page outside the database";
            return r;
        }
        r.pages.push_back(p);
    }
    r.verdict = Parsed::Verdict::Foreign;
    if (db.size() != dbSize) {
        r.pages.clear();
        r.reason = "it was made for a file of " + std::to_string(dbSize) + " bytes, and the database has " +
                   std::to_string(db.size());
        return r;
    }
    if (db.size() < pageSize || j.u64(24) != fnv1a(db.data(), pageSize)) {
        r.pages.clear();
        r.reason = "it was made for another database";
        return r;
    }
    r.verdict = Parsed::Verdict::Belongs;
    return r;
}

std::filesystem::path temporaryPath(const std::filesystem::path& journal) {
    std::filesystem::path t = journal;
    t += ".tmp";
    return t;
}

}  // namespace vz::engine::journal
