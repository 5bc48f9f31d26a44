#include "engine/index/index_delete.h"

#include <algorithm>
#include <map>
#include <string>

#include "engine/index/index_key.h"
#include "engine/index/index_page_write.h"
#include "engine/index/index_tree.h"
#include "engine/pager/pager.h"

namespace vz::engine {

namespace {

void appendBigEndian32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t childOf(std::span<const std::uint8_t> nodeEntry) {
    std::size_t n = nodeEntry.size();
    return (std::uint32_t(nodeEntry[n - 4]) << 24) | (std::uint32_t(nodeEntry[n - 3]) << 16) |
           (std::uint32_t(nodeEntry[n - 2]) << 8) | nodeEntry[n - 1];
}

// One removal: the path from the root to the leaf holding the entry, and the pages it rewrites.
class Removal {
public:
    struct Step {
        std::uint32_t page;
        std::size_t slot;
    };  // slot == entry count: the tail page

    Removal(Pager& pager, const FormatTraits& traits, std::uint32_t owner, const FreeIndexPage& freePage,
            const TakeIndexPage& takePage, IndexRemoval& result)
        : pager_(pager), traits_(traits), owner_(owner), freePage_(freePage), takePage_(takePage), result_(result) {}

    std::vector<Step> path;  // intermediate pages, root first

    // leaf: the page as parsed by the search, nothing written since.
    void removeFromLeaf(const IndexPage& leaf, std::size_t position) {
        const std::uint32_t leafPage = leaf.number;
        if (!leaf.leaf || position >= leaf.entryCount()) corruptIndexPage(leafPage, "changed while being read");
        const std::size_t count = leaf.entryCount();
        if (count == 1 && !path.empty()) {
            IndexPageImage img = decodeIndexPage(leaf);
            img.erase(position);
            drop(img, path.size());
            return;
        }
        const bool wasLast = position + 1 == count;
        std::vector<std::uint8_t> newLast;
        if (wasLast && count > 1) leaf.entry(count - 2).appendTo(newLast);
        removeIndexEntryInPlace(std::span<std::uint8_t>(pager_.writablePage(leafPage), traits_.pageSize), leaf,
                                position, traits_, &scratch_);
        rememberParsedIndexPage(traits_, scratch_);
        result_.changedPages.push_back(leafPage);
        if (wasLast && !path.empty()) lastChanged(path.size() - 1, newLast);
    }

    // The pages of the path that no longer fit split, deepest first: each split names a new page in
    // the page above, which may then split in turn, up to the root.
    void splitOverflows() {
        for (std::size_t level = path.size(); level-- > 0;) {
            auto it = overflowing_.find(path[level].page);
            if (it == overflowing_.end()) continue;
            IndexPageImage img = std::move(it->second);
            overflowing_.erase(it);
            if (level == 0)
                splitRoot(std::move(img));
            else
                splitBelow(std::move(img), path[level - 1].page);
        }
        if (!overflowing_.empty()) corruptIndexPage(overflowing_.begin()->first, "was left too full to write");
    }

private:
    IndexPageImage load(std::uint32_t page) {
        if (auto it = overflowing_.find(page); it != overflowing_.end()) return it->second;
        parseIndexPage(pager_, traits_, page, scratch_);
        return decodeIndexPage(scratch_);
    }

    // A page of the path that no longer fits waits for splitOverflows; any other is written now.
    void store(const IndexPageImage& img) {
        const bool onPath = std::any_of(path.begin(), path.end(), [&](const Step& s) { return s.page == img.number; });
        if (onPath && !indexPageFits(img, traits_)) {
            overflowing_.insert_or_assign(img.number, img);
            return;
        }
        overflowing_.erase(img.number);
        std::uint8_t* w = pager_.writablePage(img.number);
        encodeIndexPage(img, traits_, std::span<std::uint8_t>(w, traits_.pageSize));
        result_.changedPages.push_back(img.number);
    }

    std::uint32_t takePage() {
        if (!takePage_) throw Error("Internal error: an index page must split, and no page can be taken for it.");
        const std::uint32_t page = takePage_();
        result_.takenPages.push_back(page);
        return page;
    }

    void storeNew(const IndexPageImage& img, std::uint8_t height) {
        encodeNewIndexPage(img, traits_, owner_, height,
                           std::span<std::uint8_t>(pager_.writablePage(img.number), traits_.pageSize));
        result_.changedPages.push_back(img.number);
    }

    std::uint8_t heightOf(std::uint32_t page) const { return pager_.page(page).u8(traits_.indexLevelOffset); }

    // An intermediate page's entries divided before entry m: the first part names its last child by
    // its tail; the second keeps the page's tail. `last` is what the parent's entry for the first
    // part repeats: the last entry below it.
    struct Parts {
        IndexPageImage first, second;
        std::vector<std::uint8_t> last;
    };
    static Parts divide(const IndexPageImage& img, std::size_t m) {
        Parts p;
        p.first.leaf = p.second.leaf = false;
        for (std::size_t i = 0; i < img.count(); ++i) (i < m ? p.first : p.second).push_back(img.entry(i));
        const std::span<const std::uint8_t> back = p.first.back();
        p.last.assign(back.begin(), back.end() - 4);
        if (p.first.count() >= 2) {
            p.first.tail = childOf(back);
            p.first.pop_back();
        }
        p.second.tail = img.tail;
        p.second.sharedPrefix = img.sharedPrefix;
        keepTailShape(p.second);
        return p;
    }

    // Where the entries divide so that both parts fit: as near the middle of their bytes as can be.
    Parts divideToFit(const IndexPageImage& img) {
        const std::size_t n = img.count();
        std::size_t middle = 1;
        for (std::size_t bytes = 0; middle + 1 < n; ++middle) {
            bytes += img.entry(middle - 1).size();
            if (2 * bytes >= img.totalSize()) break;
        }
        for (std::size_t d = 0; n >= 2 && d < n; ++d) {
            for (std::size_t m : {middle - std::min(middle, d), middle + d}) {
                if (m < 1 || m >= n) continue;
                Parts p = divide(img, m);
                if (indexPageFits(p.first, traits_) && indexPageFits(p.second, traits_)) return p;
            }
        }
        corruptIndexPage(img.number, "has entries that no division into two pages can hold");
    }

    static std::vector<std::uint8_t> naming(const std::vector<std::uint8_t>& last, std::uint32_t child) {
        std::vector<std::uint8_t> e(last);
        appendBigEndian32(e, child);
        return e;
    }

    // img keeps its page with the second part of its entries; the first part goes to a new page
    // just before it, linked in among its siblings and named in the parent just before it.
    void splitBelow(IndexPageImage img, std::uint32_t parentPage) {
        const std::uint8_t height = heightOf(img.number);
        Parts p = divideToFit(img);
        p.first.number = takePage();
        p.first.prev = img.prev;
        p.first.next = img.number;
        p.second.number = img.number;
        p.second.prev = p.first.number;
        p.second.next = img.next;
        if (img.prev != 0) {
            IndexPageImage before = load(img.prev);
            if (before.next != img.number || before.leaf)
                corruptIndexPage(img.prev, "does not link on to its neighbour " + std::to_string(img.number));
            before.next = p.first.number;
            store(before);
        }
        storeNew(p.first, height);
        store(p.second);

        IndexPageImage parent = load(parentPage);
        std::size_t at = parent.count();
        for (std::size_t i = 0; i < parent.count() && at == parent.count(); ++i)
            if (childOf(parent.entry(i)) == img.number) at = i;
        if (at == parent.count() && parent.tail != img.number)
            corruptIndexPage(parentPage, "does not name its child page " + std::to_string(img.number));
        parent.insert(at, naming(p.last, p.first.number));
        keepTailShape(parent);
        store(parent);
    }

    // The root stays on its page, the one the table definition names: its entries go to two new
    // pages, which it names, a level higher than before.
    void splitRoot(IndexPageImage root) {
        const std::uint8_t height = heightOf(root.number);
        Parts p = divideToFit(root);
        p.first.number = takePage();
        p.second.number = takePage();
        p.second.sharedPrefix = 0;  // a new page, shared only if it must (encodeIndexPage)
        p.first.next = p.second.number;
        p.second.prev = p.first.number;
        storeNew(p.first, height);
        storeNew(p.second, height);
        root.clear();
        root.push_back(naming(p.last, p.first.number));
        root.tail = p.second.number;
        root.prev = root.next = 0;
        root.sharedPrefix = 0;
        store(root);
        pager_.writablePage(root.number)[traits_.indexLevelOffset] = static_cast<std::uint8_t>(height + 1);
    }

    // The subtree below child path[level].slot now ends with newLast (key and row pointer).
    void lastChanged(std::size_t level, const std::vector<std::uint8_t>& newLast) {
        for (;;) {
            const Step s = path[level];
            IndexPageImage img = load(s.page);
            if (s.slot < img.count()) {
                std::vector<std::uint8_t> replaced(newLast);
                appendBigEndian32(replaced, childOf(img.entry(s.slot)));
                img.replace(s.slot, replaced);
                store(img);
                // Only the page's last child decides what its own parent entry says.
                if (s.slot + 1 != img.count() || img.tail != 0) return;
            }
            if (level == 0) return;
            --level;
        }
    }

    // img is empty and not the root; level is its depth (its parent is path[level - 1]).
    void drop(const IndexPageImage& img, std::size_t level) {
        unlinkFromSiblings(img);
        freePage_(img.number);
        result_.freedPages.push_back(img.number);
        removeChild(level - 1);
    }

    void unlinkFromSiblings(const IndexPageImage& img) {
        if (img.prev != 0) {
            IndexPageImage prev = load(img.prev);
            if (prev.next != img.number || prev.leaf != img.leaf)
                corruptIndexPage(img.prev, "does not link back to its neighbour " + std::to_string(img.number));
            prev.next = img.next;
            store(prev);
        }
        if (img.next != 0) {
            IndexPageImage next = load(img.next);
            if (next.prev != img.number || next.leaf != img.leaf)
                corruptIndexPage(img.next, "does not link back to its neighbour " + std::to_string(img.number));
            next.prev = img.prev;
            store(next);
        }
    }

    // The child at path[level].slot is gone.
    void removeChild(std::size_t level) {
        const Step s = path[level];
        IndexPageImage img = load(s.page);
        bool removedLast;
        if (s.slot >= img.count()) {
            if (img.tail == 0) corruptIndexPage(s.page, "changed while being read");
            img.tail = 0;
            removedLast = true;
        } else {
            removedLast = s.slot + 1 == img.count() && img.tail == 0;
            img.erase(s.slot);
        }
        keepTailShapeReading(img);
        if (img.empty() && img.tail == 0) {
            if (level == 0) {  // the root stays, as an empty leaf
                img.leaf = true;
                img.prev = img.next = 0;
                img.sharedPrefix = 0;
                store(img);
                return;
            }
            drop(img, level);
            return;
        }
        store(img);
        if (removedLast && level > 0) lastChanged(level - 1, lastEntryOf(img));
    }

    // Several children: the last one is the tail. A single child: named by an entry.
    static void keepTailShape(IndexPageImage& img) {
        if (img.tail == 0 && img.count() >= 2) {
            img.tail = childOf(img.back());
            img.pop_back();
        }
    }
    // The same, and a page left with its tail alone names that child by an entry read from below it.
    void keepTailShapeReading(IndexPageImage& img) {
        keepTailShape(img);
        if (img.tail != 0 && img.empty()) {
            std::vector<std::uint8_t> last = lastEntryBelow(pager_, traits_, img.tail);
            if (last.empty()) corruptIndexPage(img.tail, "is an empty page below an intermediate page");
            appendBigEndian32(last, img.tail);
            img.push_back(last);
            img.tail = 0;
        }
    }

    std::vector<std::uint8_t> lastEntryOf(const IndexPageImage& img) {
        if (img.tail != 0) return lastEntryBelow(pager_, traits_, img.tail);
        std::span<const std::uint8_t> e = img.back();
        return std::vector<std::uint8_t>(e.begin(), e.end() - 4);
    }

    Pager& pager_;
    const FormatTraits& traits_;
    std::uint32_t owner_;
    const FreeIndexPage& freePage_;
    const TakeIndexPage& takePage_;
    IndexRemoval& result_;
    IndexPage scratch_;
    std::map<std::uint32_t, IndexPageImage> overflowing_;  // path pages too full to write as they are
};

bool findRow(IndexCursor& c, RowId row, std::span<const std::uint8_t> key) {
    for (bool ok = key.empty() ? c.first() : c.seek(key); ok; ok = c.next()) {
        if (!key.empty() && !c.entry().startsWith(key)) return false;
        if (c.rowId() == row) return true;
    }
    return false;
}

}  // namespace

std::vector<std::uint8_t> leadingIntegerKey(const TableDef& table, const PhysicalIndexDef& index,
                                            std::span<const Value> keyValues) {
    std::vector<std::uint8_t> key;
    for (std::size_t i = 0; i < index.columns.size() && i < keyValues.size(); ++i) {
        const IndexColumn& ic = index.columns[i];
        if (ic.column >= table.columns.size()) break;
        const ColumnType type = table.columns[ic.column].type;
        const Value& v = keyValues[i];
        if (!isIntegerKeyType(type) || (v.kind != Value::Kind::Null && v.kind != Value::Kind::Int)) break;
        auto enc = encodeIntegerKey(type, ic.ascending, v.isNull() ? std::nullopt : std::optional<std::int64_t>(v.i));
        if (!enc) break;
        key.insert(key.end(), enc->bytes.begin(), enc->bytes.begin() + enc->size);
    }
    return key;
}

IndexRemoval removeIndexEntry(Pager& pager, const FormatTraits& traits, const TableDef& table,
                              const PhysicalIndexDef& index, RowId row, std::span<const Value> keyValues,
                              const FreeIndexPage& freePage, const TakeIndexPage& takePage) {
    if (!pager.inTransaction()) throw Error("Internal error: index changed outside a transaction.");
    IndexRemoval result;
    const std::vector<std::uint8_t> key = leadingIntegerKey(table, index, keyValues);
    IndexCursor c(pager, traits, index.firstPage);
    bool found = findRow(c, row, key);
    // A key that does not lead to the row (a value that differs from the stored key) still must
    // not leave a stale entry behind: look at every entry.
    if (!found && !key.empty()) found = findRow(c, row, {});
    if (!found) return result;
    result.found = true;

    Removal removal(pager, traits, table.tdefPage, freePage, takePage, result);
    for (std::size_t level = 0; level < c.depth(); ++level)
        removal.path.push_back({c.levelPage(level).number, c.levelSlot(level)});
    removal.removeFromLeaf(c.leaf(), c.position());
    removal.splitOverflows();

    std::sort(result.changedPages.begin(), result.changedPages.end());
    result.changedPages.erase(std::unique(result.changedPages.begin(), result.changedPages.end()),
                              result.changedPages.end());
    return result;
}

}  // namespace vz::engine
