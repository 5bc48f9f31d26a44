// The journal's own layout: a journal of the earlier layout, left by an earlier version cut off in
// the middle of a statement, is still played back; the page hash sees a change of any byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "engine/base/bytes.h"
#include "engine/pager/journal.h"
#include "engine/pager/pager.h"
#include "pager_test_support.h"

namespace fs = std::filesystem;
using namespace vz::engine;
using namespace vz::pagertest;

namespace {

void put64(std::vector<std::uint8_t>& b, std::size_t at, std::uint64_t v) {
    putU32(b.data() + at, std::uint32_t(v));
    putU32(b.data() + at + 4, std::uint32_t(v >> 32));
}

// A journal as the earlier layout ("VZJRNL02") has it: plain FNV-1a for the pages, the records
// checksum over every record byte.
std::vector<std::uint8_t> earlierJournal(const std::vector<std::uint8_t>& file, const std::vector<std::uint8_t>& now,
                                         const std::vector<std::uint32_t>& pages) {
    const std::size_t record = journal::recordSize(kPage);
    std::vector<std::uint8_t> j(journal::kHeaderSize + record * pages.size());
    for (std::size_t i = 0; i < pages.size(); ++i) {
        const std::size_t at = journal::kHeaderSize + record * i;
        putU32(j.data() + at, pages[i]);
        put64(j, at + 4, journal::fnv1a(now.data() + std::size_t(pages[i]) * kPage, kPage));
        std::copy_n(file.begin() + std::ptrdiff_t(pages[i] * kPage), kPage, j.begin() + std::ptrdiff_t(at + 12));
    }
    const char magic[] = "VZJRNL02";
    std::copy_n(magic, 8, j.begin());
    putU32(j.data() + 8, kPage);
    putU32(j.data() + 12, std::uint32_t(pages.size()));
    put64(j, 16, file.size());
    put64(j, 24, journal::fnv1a(file.data(), kPage));
    put64(j, 32, journal::fnv1a(j.data() + journal::kHeaderSize, j.size() - journal::kHeaderSize));
    put64(j, 40, journal::fnv1a(j.data(), 40));
    return j;
}

}  // namespace

TEST(Journal, EarlierLayoutLeftByACutOffStatementIsPlayedBack) {
    TempDir t;
    const fs::path db = t.dir / "a.mdb";
    const auto before = makeFile(db);
    auto written = before;
    for (std::uint32_t n : {2u, 5u}) written[n * kPage + 7] ^= 0x3c;
    // Page 2 reached the file, page 5 not yet, when the process died.
    auto cutOff = before;
    std::copy_n(written.begin() + 2 * kPage, kPage, cutOff.begin() + 2 * kPage);
    writeAll(db, cutOff);
    writeAll(Pager::journalPath(db), earlierJournal(before, written, {2, 5}));
    {
        Pager ro(db, OpenMode::ReadOnly);
        ro.setPageSize(kPage);
        EXPECT_EQ(image(ro), before) << "read as it was, the file untouched";
    }
    EXPECT_EQ(readAll(db), cutOff);
    { Pager rw(db, OpenMode::ReadWrite); }
    EXPECT_EQ(readAll(db), before);
    EXPECT_FALSE(fs::exists(Pager::journalPath(db)));
}

TEST(Journal, PageHashSeesEveryByte) {
    std::vector<std::uint8_t> page(kPage + 13);  // whole rounds and a tail
    for (std::size_t i = 0; i < page.size(); ++i) page[i] = std::uint8_t(i * 31 + 7);
    const std::uint64_t h = journal::pageHash(page.data(), page.size());
    EXPECT_EQ(journal::pageHash(page.data(), page.size()), h);
    for (std::size_t at : {std::size_t(0), std::size_t(8), std::size_t(16), std::size_t(31), std::size_t(kPage / 2),
                           std::size_t(kPage), page.size() - 1}) {
        auto changed = page;
        changed[at] ^= 1;
        EXPECT_NE(journal::pageHash(changed.data(), changed.size()), h) << at;
    }
    EXPECT_NE(journal::pageHash(page.data(), page.size() - 1), h) << "the length counts";
}
