#include "engine/index/index_delete.h"

#include <algorithm>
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

    Removal(Pager& pager, const FormatTraits& traits, const FreeIndexPage& freePage, IndexRemoval& result)
        : pager_(pager), traits_(traits), freePage_(freePage), result_(result) {}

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

private:
    IndexPageImage load(std::uint32_t page) {
        parseIndexPage(pager_, traits_, page, scratch_);
        return decodeIndexPage(scratch_);
    }

    void store(const IndexPageImage& img) {
        std::uint8_t* w = pager_.writablePage(img.number);
        encodeIndexPage(img, traits_, std::span<std::uint8_t>(w, traits_.pageSize));
        result_.changedPages.push_back(img.number);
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
        keepTailShape(img);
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
    void keepTailShape(IndexPageImage& img) {
        if (img.tail == 0 && img.count() >= 2) {
            img.tail = childOf(img.back());
            img.pop_back();
        } else if (img.tail != 0 && img.empty()) {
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
    const FreeIndexPage& freePage_;
    IndexRemoval& result_;
    IndexPage scratch_;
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
                              const FreeIndexPage& freePage) {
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

    Removal removal(pager, traits, freePage, result);
    for (std::size_t level = 0; level < c.depth(); ++level)
        removal.path.push_back({c.levelPage(level).number, c.levelSlot(level)});
    removal.removeFromLeaf(c.leaf(), c.position());

    std::sort(result.changedPages.begin(), result.changedPages.end());
    result.changedPages.erase(std::unique(result.changedPages.begin(), result.changedPages.end()),
                              result.changedPages.end());
    return result;
}

}  // namespace vz::engine
