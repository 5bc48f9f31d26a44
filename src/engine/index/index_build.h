#pragma once
// Writing a physical index anew, as a fresh tree, from its entries in order. Invariant: the pages
// written read back (IndexCursor, checkIndex) as exactly the entries given, in the order given:
// leaves filled in turn, each intermediate entry equal to the last entry below its child, the last
// child of an intermediate page named by its tail, sibling links at every level, each page's
// height above the leaves recorded, and the root on the page the table definition names. Only the
// root and the pages the supply hands out are written, each whole.
//
// Memory follows the tree's pages, not its entries: a leaf is written as soon as the next one
// begins, and only the last entry of each written page is kept for the level above. So a caller
// may stream the entries of an index of any size. Each page is written once and then told to the
// pager as finished, so a large tree leaves memory as it is written (pager.h).
//
// Leaves share the longest prefix their entries have, as Access writes them; intermediate pages
// share none unless their entries would not fit otherwise, as Access leaves them.
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_set>
#include <vector>

#include "engine/format/format.h"
#include "engine/index/index_page_write.h"

namespace vz::engine {

class Pager;

// The next page the tree may take (never the root); throws when none is left.
using IndexPageSupply = std::function<std::uint32_t()>;

class IndexTreeWriter {
public:
    // Inside the pager's open transaction. owner: the table definition page the pages name.
    IndexTreeWriter(Pager& pager, const FormatTraits& traits, std::uint32_t owner, std::uint32_t root,
                    IndexPageSupply supply);

    // One whole leaf entry (key, then the 4-byte row pointer), after every entry added before it in
    // the index's order (key bytes, then row pointer); throws Error otherwise, or when the entry
    // cannot fit on a page at all.
    void add(std::span<const std::uint8_t> entry);

    // Writes what is left and the levels above the leaves. Returns every page of the new tree, the
    // root first, then the others in the order they were taken.
    std::vector<std::uint32_t> finish();

private:
    // A page being filled: its entries and what they would take stored on the page.
    struct Filling {
        IndexPageImage image;
        std::size_t whole = 0;   // bytes of the entries, each whole
        std::size_t shared = 0;  // prefix every entry shares with the first
        // The prefix the entries would share with entry added.
        std::size_t sharedWith(std::span<const std::uint8_t> entry, const FormatTraits& t, bool leaf) const;
        bool fitsWith(std::span<const std::uint8_t> entry, const FormatTraits& t, bool leaf) const;
        void push(std::span<const std::uint8_t> entry, const FormatTraits& t, bool leaf);
    };
    // A written page as its parent names it.
    struct Child {
        std::vector<std::uint8_t> last;  // key and row pointer of the last entry below it
        std::uint32_t page;
    };

    std::uint32_t take();
    void write(std::uint32_t page, const IndexPageImage& image, std::uint8_t height);
    void closeLeaf(std::uint32_t next);
    // Groups children into intermediate pages at `height`, writes them and returns them as the
    // next level's children; the last group on its own is the root.
    std::vector<Child> writeLevel(const std::vector<Child>& children, std::uint8_t height);

    Pager& pager_;
    const FormatTraits& traits_;
    std::uint32_t owner_, root_;
    IndexPageSupply supply_;
    std::vector<std::uint32_t> taken_;  // in the order taken
    std::unordered_set<std::uint32_t> takenSet_;

    Filling leaf_;                    // the leaf being filled
    std::uint32_t leafPage_ = 0;      // its page, 0 while it may still become the root
    std::uint32_t leafPrev_ = 0;      // the leaf before it
    std::vector<Child> leaves_;       // leaves written so far
    std::vector<std::uint8_t> last_;  // the entry added last
    bool finished_ = false;
};

}  // namespace vz::engine
