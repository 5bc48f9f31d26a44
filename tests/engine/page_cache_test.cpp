// The page cache: memory stays within its budget on one pass over any number of pages, the budget
// grows only when turned-out pages are read again (and never past its ceiling), a page someone
// holds keeps its bytes however the cache turns over, and a page reached by a jump is read alone
// while a walk forward reads ahead as far as it has come, up to 64 KiB.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/pager/page_cache.h"

using namespace vz::engine;

namespace {

constexpr std::uint32_t kPageSize = 4096;
constexpr std::uint32_t kBlockPages = PageCache::kLongestRunBytes / kPageSize;
constexpr std::size_t kBlock = PageCache::kLongestRunBytes;

// Pages whose first four bytes are their own number; counts the pages read from it.
struct NumberedPages : PageCache::Source {
    std::size_t pagesRead = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> reads;  // first page, count
    void read(std::uint32_t first, std::uint32_t count, std::uint8_t* into) override {
        reads.emplace_back(first, count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t n = first + i;
            std::memset(into + std::size_t(i) * kPageSize, 0xA5, kPageSize);
            std::memcpy(into + std::size_t(i) * kPageSize, &n, 4);
        }
        pagesRead += count;
    }
    void decode(std::uint32_t, std::uint8_t*) override {}
};

std::uint32_t numberOn(const PageRef& p) {
    std::uint32_t n;
    std::memcpy(&n, p.data(), 4);
    return n;
}

// Asks for every page in order and checks each is the page asked for.
void pass(PageCache& cache, NumberedPages& source, std::uint32_t pages) {
    for (std::uint32_t n = 0; n < pages; ++n) {
        const PageRef p = cache.page(n, source);
        ASSERT_EQ(numberOn(p), n);
    }
}

}  // namespace

TEST(PageCache, OnePassKeepsToTheStartingBudgetAndRepeatedPassesEarnRoomUpToTheCeiling) {
    struct Case {
        std::uint32_t blocks;  // the pages walked, in blocks
        int passes;
        std::size_t budgetAfter;    // in blocks
        std::size_t lastPassReads;  // pages read from the source by the last pass
    };
    // Budget 4 blocks, ceiling 16.
    const Case cases[] = {
        {3, 3, 4, 0},                    // fits: read once
        {100, 1, 4, 100 * kBlockPages},  // one long pass: no growth
        {10, 2, 10, 6 * kBlockPages},    // the second pass grows by each page it reads again
        {10, 3, 10, 0},                  // and the third finds everything in memory
        {40, 4, 16, 40 * kBlockPages},   // more than the ceiling: bounded, read every time
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.blocks << " blocks, " << c.passes << " passes");
        PageCache cache(4 * kBlock, 16 * kBlock);
        NumberedPages source;
        const std::uint32_t pages = c.blocks * kBlockPages;
        cache.reset(kPageSize, pages, false);
        for (int i = 0; i < c.passes; ++i) {
            source.pagesRead = 0;
            pass(cache, source, pages);
            EXPECT_LE(cache.bytesInMemory(), cache.budget());
        }
        EXPECT_EQ(cache.budget(), c.budgetAfter * kBlock);
        EXPECT_EQ(source.pagesRead, c.lastPassReads);
        cache.reset(kPageSize, pages, false);
        EXPECT_EQ(cache.budget(), 4 * kBlock);
        EXPECT_EQ(cache.bytesInMemory(), 0u);
    }
}

TEST(PageCache, AHeldPageKeepsItsBytesWhileTheCacheTurnsOverAndAfterItIsGone) {
    NumberedPages source;
    std::vector<PageRef> held;
    {
        PageCache cache(2 * kBlock, 2 * kBlock);
        cache.reset(kPageSize, 50 * kBlockPages, false);
        held.push_back(cache.page(3, source));
        held.push_back(cache.page(kBlockPages + 1, source));
        pass(cache, source, 50 * kBlockPages);
        cache.forget(3);  // dropped while held: freed with its last pin
        pass(cache, source, 50 * kBlockPages);
        EXPECT_EQ(numberOn(held[0]), 3u);
        EXPECT_EQ(numberOn(held[1]), kBlockPages + 1);
    }
    // The cache is gone; the pages are not.
    EXPECT_EQ(numberOn(held[0]), 3u);
    EXPECT_EQ(numberOn(held[1]), kBlockPages + 1);
    EXPECT_EQ(held[0].data()[kPageSize - 1], 0xA5);
}

TEST(PageCache, JumpsReadOnePageAndForwardWalksReadAheadAsFarAsTheyHaveCome) {
    NumberedPages source;
    PageCache cache(64 * kBlock, 64 * kBlock);
    cache.reset(kPageSize, 40 * kBlockPages, false);
    using Reads = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
    // An index descent: root, an intermediate page, a leaf, far apart (two of them close together).
    const std::uint32_t at = 2 * kBlockPages;
    for (std::uint32_t n : {30 * kBlockPages + 5, at + 9, at + 3}) EXPECT_EQ(numberOn(cache.page(n, source)), n);
    EXPECT_EQ(source.reads, (Reads{{30 * kBlockPages + 5, 1}, {at + 9, 1}, {at + 3, 1}}));
    // A walk forward from there reads ahead as far as it has come in a row (1, 2, 4, ... pages),
    // stopping at a page already read, up to the longest run.
    source.reads.clear();
    for (std::uint32_t n = at + 3; n < at + 3 * kBlockPages; ++n) ASSERT_EQ(numberOn(cache.page(n, source)), n);
    EXPECT_EQ(source.reads, (Reads{{at + 4, 1},
                                   {at + 5, 2},
                                   {at + 7, 2},  // page 9 was read by the descent
                                   {at + 10, 7},
                                   {at + 17, 14},
                                   {at + 31, kBlockPages},
                                   {at + 31 + kBlockPages, kBlockPages}}));
    // Pages already read are never read again while they stay.
    source.reads.clear();
    for (std::uint32_t n : {at + 9, 30 * kBlockPages + 5, at + 20}) cache.page(n, source);
    EXPECT_TRUE(source.reads.empty());
    // An index's leaves in short runs among data pages: a run's last step reads no page past it.
    source.reads.clear();
    const std::uint32_t leaves = 20 * kBlockPages;
    for (std::uint32_t n : {leaves + 1, leaves, leaves + 2, leaves + 3}) cache.page(n, source);
    EXPECT_EQ(source.reads, (Reads{{leaves + 1, 1}, {leaves, 1}, {leaves + 2, 1}, {leaves + 3, 1}}));
}

TEST(PageCache, ScatteredPagesTakeOnlyTheirOwnSizeOfTheBudget) {
    NumberedPages source;
    PageCache cache(4 * kBlock, 4 * kBlock);
    const std::uint32_t pages = 400 * kBlockPages;
    cache.reset(kPageSize, pages, false);
    // As many pages far apart as the budget has room for stay in memory together.
    const std::uint32_t fit = 4 * kBlockPages;
    for (int round = 0; round < 2; ++round)
        for (std::uint32_t i = 0; i < fit; ++i) ASSERT_EQ(numberOn(cache.page(i * 97 % pages, source)), i * 97 % pages);
    EXPECT_EQ(source.pagesRead, fit);
    EXPECT_EQ(cache.bytesInMemory(), 4 * kBlock);
}
