/*
 * Builds an index tree bottom up in one pass. add() gathers entries in a pending leaf and, when
 * the next one would not fit, closes that leaf and opens another. Closing a leaf that holds
 * entries leaves a Child, its last entry and page number, and finish() feeds these to writeLevel()
 * until one page remains, which is the root. Entries must come in ascending order, with finish()
 * called once after the last add().
 */
#include "engine/index/index_build.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "engine/base/error.h"
#include "engine/pager/pager.h"

namespace vz::engine {

namespace {

std::size_t entryArea(const FormatTraits& t) { return t.pageSize - (t.indexEntryMaskOffset + t.indexEntryMaskLength); }

std::vector<std::uint8_t> withChild(const std::vector<std::uint8_t>& last, std::uint32_t child) {
    std::vector<std::uint8_t> e(last);
    // High byte first: child 0x00012345 is appended as 00 01 23 45.
    for (int shift = 24; shift >= 0; shift -= 8) e.push_back(static_cast<std::uint8_t>(child >> shift));
    return e;
}

}  // namespace

// The prefix follows sharedPrefixLength's rule: common to every entry, within the length field,
// and short of each entry's row number (and child page).
std::size_t IndexTreeWriter::Filling::sharedWith(std::span<const std::uint8_t> entry, const FormatTraits& t,
                                                 bool leaf) const {
    // The bytes kept out of the prefix: the row number, the last byte of the row pointer, and on
    // intermediate pages also the four child bytes after it.
    const std::size_t keep = leaf ? 1 : 5;
    const std::size_t own = entry.size() > keep ? entry.size() - keep : 0;
    // A first entry has nothing to differ from, so this is just an upper bound that later entries
    // can lower.
    if (image.empty()) return std::min(maxSharedPrefix(t), own);
    const std::span<const std::uint8_t> first = image.entry(0);
    const std::size_t limit = std::min(shared, own);
    // Comparing with the first entry is enough, since all entries so far agree on `shared` bytes:
    // if that is 6 and the new entry matches for 4, the result is 4.
    std::size_t common = 0;
    while (common < limit && first[common] == entry[common]) ++common;
    return common;
}

bool IndexTreeWriter::Filling::fitsWith(std::span<const std::uint8_t> entry, const FormatTraits& t, bool leaf) const {
    const std::size_t area = entryArea(t);
    if (image.empty()) return entry.size() <= area;
    const std::size_t whole2 = whole + entry.size();
    // The prefix is stored once and saved in every other entry; count() excludes the new one, so
    // it is the number of savings. Three 10-byte entries sharing 4 bytes take 30 - 4 * 2 = 22.
    const std::size_t stored = whole2 - sharedWith(entry, t, leaf) * image.count();
    return leaf ? stored <= area : (whole2 <= area || stored <= area);
}

void IndexTreeWriter::Filling::push(std::span<const std::uint8_t> entry, const FormatTraits& t, bool leaf) {
    // Must precede push_back: sharedWith takes an empty image to mean a first entry.
    shared = sharedWith(entry, t, leaf);
    whole += entry.size();
    image.push_back(entry);
}

IndexTreeWriter::IndexTreeWriter(Pager& pager, const FormatTraits& traits, std::uint32_t owner, std::uint32_t root,
                                 IndexPageSupply supply)
    : pager_(pager), traits_(traits), owner_(owner), root_(root), supply_(std::move(supply)) {
    if (!pager_.inTransaction()) throw Error("Internal error: an index written outside a transaction.");
    if (root_ == 0 || root_ >= pager_.pageCount())
        throw CorruptError("Corrupt database: an index's root page " + std::to_string(root_) +
                           " lies outside the file.");
    leaf_.image.leaf = true;
}

std::uint32_t IndexTreeWriter::take() {
    const std::uint32_t page = supply_();
    // 0 stands for "no page" in links and tails, so it cannot be a page here; the set insertion
    // catches a page handed out twice.
    if (page == 0 || page == root_ || page >= pager_.pageCount() || !takenSet_.insert(page).second)
        throw Error("Internal error: page " + std::to_string(page) + " cannot take part in a new index.");
    taken_.push_back(page);
    return page;
}

void IndexTreeWriter::write(std::uint32_t page, const IndexPageImage& image, std::uint8_t height) {
    encodeNewIndexPage(image, traits_, owner_, height,
                       std::span<std::uint8_t>(pager_.writablePage(page), traits_.pageSize));
    // Whole and never written again: the pager may take it out of memory before the commit.
    pager_.pageFinished(page);
}

void IndexTreeWriter::add(std::span<const std::uint8_t> entry) {
    if (finished_) throw Error("Internal error: an entry added to a finished index.");
    if (entry.size() <= kLeafEntryTrailer) throw Error("Internal error: an index entry without a key.");
    // Equal entries are refused too, so duplicates never reach a leaf.
    if (!last_.empty() && compareLeafEntries(last_, entry) >= 0)
        throw Error("Internal error: index entries added out of order.");
    // Measured as an intermediate entry, because any leaf entry may be repeated a level up with a
    // child number added. writeLevel relies on this to put at least one entry on each page.
    if (entry.size() + kNodeEntryTrailer - kLeafEntryTrailer > entryArea(traits_))
        throw Error("An index key of " + std::to_string(entry.size() - kLeafEntryTrailer) +
                    " bytes does not fit on an index page.");
    if (!leaf_.image.empty() && !leaf_.fitsWith(entry, traits_, true)) {
        // At the first split the pending leaf gets a page of its own, leaving the root for the top
        // level. The next page is taken before closing because the closed leaf must link to it.
        if (leafPage_ == 0) leafPage_ = take();
        const std::uint32_t next = take();
        closeLeaf(next);
        leafPrev_ = leafPage_;
        leafPage_ = next;
    }
    leaf_.push(entry, traits_, true);
    last_.assign(entry.begin(), entry.end());
}

void IndexTreeWriter::closeLeaf(std::uint32_t next) {
    IndexPageImage& img = leaf_.image;
    img.number = leafPage_;
    img.prev = leafPrev_;
    img.next = next;
    img.tail = 0;
    // With one entry, `shared` is still the upper bound and not a real common prefix, so none is
    // recorded.
    img.sharedPrefix = img.count() >= 2 ? leaf_.shared : 0;
    write(leafPage_, img, 0);
    if (!img.empty()) {  // only a root leaf is ever empty
        const std::span<const std::uint8_t> back = img.back();
        leaves_.push_back({std::vector<std::uint8_t>(back.begin(), back.end()), leafPage_});
    }
    leaf_ = Filling{};
    leaf_.image.leaf = true;
}

// Fills pages greedily, then numbers them all, then writes them, since each page names its next
// sibling.
std::vector<IndexTreeWriter::Child> IndexTreeWriter::writeLevel(const std::vector<Child>& children,
                                                                std::uint8_t height) {
    // Children [begin, end) under one page: entries for all but the last, which is the tail.
    struct Group {
        std::size_t begin, end;
        std::uint32_t page = 0;
    };
    std::vector<Group> groups;
    for (std::size_t b = 0; b < children.size();) {
        Filling f;
        std::size_t e = b + 1;
        while (e < children.size()) {
            // Adding child e turns child e - 1 from the tail into a named entry, so it is that
            // one's entry which must fit.
            const std::vector<std::uint8_t> entry = withChild(children[e - 1].last, children[e - 1].page);
            if (!f.fitsWith(entry, traits_, false)) break;
            f.push(entry, traits_, false);
            ++e;
        }
        groups.push_back({b, e});
        b = e;
    }
    // A last page with one child would have no tail; it takes one more child from the page before.
    if (groups.size() >= 2 && groups.back().end - groups.back().begin == 1) {
        Group& before = groups[groups.size() - 2];
        // The page before must keep two children: groups of 3 and 1 become 2 and 2, while 2 and 1
        // stay, and the lone child is then written as an entry with tail 0.
        if (before.end - before.begin >= 3) {
            --before.end;
            --groups.back().begin;
        }
    }
    for (Group& g : groups) g.page = groups.size() == 1 ? root_ : take();

    std::vector<Child> up;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const Group& g = groups[i];
        IndexPageImage img;
        img.number = g.page;
        img.leaf = false;
        img.prev = i == 0 ? 0 : groups[i - 1].page;
        img.next = i + 1 == groups.size() ? 0 : groups[i + 1].page;
        const bool single = g.end - g.begin == 1;
        const std::size_t named = single ? g.end : g.end - 1;
        for (std::size_t c = g.begin; c < named; ++c) img.push_back(withChild(children[c].last, children[c].page));
        img.tail = single ? 0 : children[g.end - 1].page;
        write(g.page, img, height);
        // The tail child's last entry goes up although this page holds no entry for it, as it is
        // the greatest below this page.
        up.push_back({children[g.end - 1].last, g.page});
    }
    return up;
}

std::vector<std::uint32_t> IndexTreeWriter::finish() {
    if (finished_) throw Error("Internal error: an index finished twice.");
    // Set before any writing, so a failure part way cannot be followed by another add() or
    // finish().
    finished_ = true;
    if (leaves_.empty() && leafPage_ == 0) {  // one leaf, perhaps empty: the root itself
        leafPage_ = root_;
        closeLeaf(0);
    } else {
        // The pending leaf holds at least the entry that caused the last split, so two or more
        // leaves exist and the loop below reaches the root.
        closeLeaf(0);
        std::vector<Child> level = std::move(leaves_);
        for (std::uint8_t height = 1; level.size() > 1; ++height) {
            if (height > 200) throw Error("Internal error: an index grew too high.");
            level = writeLevel(level, height);
        }
    }
    std::vector<std::uint32_t> pages{root_};
    pages.insert(pages.end(), taken_.begin(), taken_.end());
    return pages;
}

}  // namespace vz::engine
