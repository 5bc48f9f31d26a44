// Damaged index trees: walking and searching end in CorruptError (never a hang or a read outside
// the file), the check lists the damage instead of failing, and a removal refuses to build on it.
#include <gtest/gtest.h>

#include <fstream>

#include "engine/index/index_check.h"
#include "engine/index/index_delete.h"
#include "engine/index/index_page.h"
#include "engine/index/index_tree.h"
#include "engine/table/key_scan.h"
#include "index_test_support.h"

namespace vz::engine {
namespace {

using testing::FixtureCopy;
using testing::indexedRows;

// The tests patch raw bytes at page number times page size, and two of them compute those offsets
// from the Jet 4 traits, so another fixture put here must also be Jet 4 with its pages stored as
// plain bytes.
constexpr const char* kFile = "zkt/deep_index/V2000.mdb";  // Jet 4 without page encoding

// Plain numbers taken from the intact file, so they stay usable after the database that supplied
// them is closed and the file is patched.
struct Tree {
    std::uint32_t root = 0, firstLeaf = 0, secondLeaf = 0, pageCount = 0, dataPage = 0;
    std::size_t rootChildOffset = 0;        // file offset of the root's first child pointer
    std::size_t rootFirstKeyOffset = 0;     // file offset of the last key byte of the root's first entry
    std::size_t leafSecondEntryOffset = 0;  // file offset of the first leaf's second stored entry
    std::size_t leafSecondKeyBytes = 0;     // its stored key bytes (before the row pointer)
};

// Where the PrimaryKey tree of PointLeaguePlayer lies in the fixture.
Tree locate(const std::filesystem::path& file) {
    // The database lives only for this call, so no opening of it is left when the caller writes to
    // the file. Call this before applying damage, since it parses the root and the first leaf
    // itself.
    DatabaseImpl db(file, OpenMode::ReadOnly);
    const Pager::ReadScope scope(db.pager());
    const TableImpl* t = db.anyTable("PointLeaguePlayer");
    Tree tree;
    tree.root = t->def().physicalIndexes.at(0).firstPage;
    tree.pageCount = db.pager().pageCount();
    tree.dataPage = t->dataPages().at(0);
    IndexPage root, leaf;
    parseIndexPage(db.pager(), db.traits(), tree.root, root);
    EXPECT_FALSE(root.leaf);
    const std::size_t base = std::size_t(tree.root) * db.traits().pageSize;
    // An entry of an intermediate page ends in a four-byte row pointer followed by a four-byte
    // child pointer. For an entry at offset 500 with length 14, the child pointer starts at 510,
    // the row pointer at 506, and the key's last byte is at 505, hence the 4 here and the 9 below.
    tree.rootChildOffset = base + root.spans[0].offset + root.spans[0].length - 4;
    tree.rootFirstKeyOffset = base + root.spans[0].offset + root.spans[0].length - 9;
    // These are leaves only because the fixture's root stands directly above the leaf level; a
    // deeper tree would give intermediate pages here.
    tree.firstLeaf = root.child(0);
    tree.secondLeaf = root.child(1);
    parseIndexPage(db.pager(), db.traits(), tree.firstLeaf, leaf);
    tree.leafSecondEntryOffset = std::size_t(tree.firstLeaf) * db.traits().pageSize + leaf.spans[1].offset;
    // A leaf entry has no child pointer, so only the four bytes of the row pointer come off its
    // stored length.
    tree.leafSecondKeyBytes = leaf.spans[1].length - 4u;
    return tree;
}

// Opening with both in and out keeps the existing contents and overwrites in place; out alone
// would truncate the file to nothing.
void patch(const std::filesystem::path& file, std::size_t offset, const std::vector<std::uint8_t>& bytes) {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>(offset));
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// For child pointers inside index entries, which are stored high byte first: page 0x0123 becomes
// 00 00 01 23.
std::vector<std::uint8_t> bigEndian(std::uint32_t v) {
    return {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8), std::uint8_t(v)};
}
// For the page links in an index page's header (tail, next, previous), stored low byte first: page
// 0x0123 becomes 23 01 00 00. Swapping the two helpers would name a different page from the one a
// case means.
std::vector<std::uint8_t> littleEndian(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

// One way to damage the tree and what each reader makes of it. The apply member is a plain
// function pointer, so its lambdas can capture nothing and get the path, the offsets and the
// traits as arguments.
struct Damage {
    const char* what;
    bool walkFails;        // the walk itself cannot go on
    bool keyScanFails;     // a walk over the keys alone cannot go on
    const char* reported;  // a word the check's report must contain
    void (*apply)(const std::filesystem::path&, const Tree&, const FormatTraits&);
};

TEST(IndexCorrupt, WalksFailCleanlyAndTheCheckListsTheDamage) {
    const FormatTraits t = FormatTraits::forFormat(Format::Jet4);
    const Damage cases[] = {
        {"a child pointer back to the root", true, true, "twice",
         [](const std::filesystem::path& f, const Tree& tr, const FormatTraits&) {
             patch(f, tr.rootChildOffset, bigEndian(tr.root));
         }},
        {"a child pointer past the end of the file", true, true, "outside the file",
         [](const std::filesystem::path& f, const Tree& tr, const FormatTraits&) {
             // Pages are numbered from 0 to pageCount - 1, so this number lies beyond the last
             // page.
             patch(f, tr.rootChildOffset, bigEndian(tr.pageCount + 5));
         }},
        {"a child pointer to a data page", true, true, "not an index page",
         [](const std::filesystem::path& f, const Tree& tr, const FormatTraits&) {
             patch(f, tr.rootChildOffset, bigEndian(tr.dataPage));
         }},
        {"the tail pointing at the root", true, true, "twice",
         [](const std::filesystem::path& f, const Tree& tr, const FormatTraits& ft) {
             patch(f, std::size_t(tr.root) * ft.pageSize + ft.indexTailPageOffset, littleEndian(tr.root));
         }},
        {"two leaves under one entry each, the same page twice", true, true, "twice",
         [](const std::filesystem::path& f, const Tree& tr, const FormatTraits&) {
             // The root's second entry already names this leaf, so it is now reached twice and the
             // first leaf not at all through the root's entries.
             patch(f, tr.rootChildOffset, bigEndian(tr.secondLeaf));
         }},
        {"a wrong next link", false, false, "links on",
         [](const std::filesystem::path& f, const Tree& tr, const FormatTraits& ft) {
             // The leaf names itself as its successor. Both walks are still expected to finish, so
             // neither may come to depend on this link; only the check compares it.
             patch(f, std::size_t(tr.firstLeaf) * ft.pageSize + ft.indexNextPageOffset, littleEndian(tr.firstLeaf));
         }},
        {"an intermediate entry that is not its child's last entry", false, false, "differs",
         [](const std::filesystem::path& f, const Tree& tr, const FormatTraits&) {
             // Only the root's copy of the key changes. The child pointer and the leaf stay
             // intact, so the walks pass and the mismatch shows only when the check compares the
             // two.
             patch(f, tr.rootFirstKeyOffset, {0x00});
         }},
        {"leaf entries out of order", false, true, "not after",
         [](const std::filesystem::path& f, const Tree& tr, const FormatTraits&) {
             // Zeroing the stored key bytes makes the second entry sort no later than the first,
             // while its length and row pointer stay valid. The row walk therefore goes through,
             // and only readers that compare keys notice.
             patch(f, tr.leafSecondEntryOffset, std::vector<std::uint8_t>(tr.leafSecondKeyBytes, 0x00));
         }},
        {"a wrong free-space field", false, false, "free bytes",
         [](const std::filesystem::path& f, const Tree& tr, const FormatTraits& ft) {
             patch(f, std::size_t(tr.firstLeaf) * ft.pageSize + 2, {0x01, 0x00});
         }},
    };
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.what);
        FixtureCopy copy(kFile);
        // Each case starts from a fresh copy and is located before it is damaged, so no case sees
        // another's bytes.
        const Tree tree = locate(copy.path());
        d.apply(copy.path(), tree, t);

        DatabaseImpl db(copy.path(), OpenMode::ReadOnly);
        const Pager::ReadScope scope(db.pager());
        TableImpl* table = db.anyTable("PointLeaguePlayer");
        const PhysicalIndexDef& index = table->def().physicalIndexes.at(0);
        if (d.walkFails) {
            EXPECT_THROW(indexRowIds(db.pager(), db.traits(), index.firstPage), CorruptError);
        } else {
            EXPECT_NO_THROW(indexRowIds(db.pager(), db.traits(), index.firstPage));
        }
        // Drains the scan in batches of up to 64 keys until next returns 0, because the damage may
        // lie beyond the first batch.
        auto walkKeys = [&] {
            std::vector<KeyEntry> batch(64);
            for (auto keys = table->scanKeys(index.columns.at(0).column); keys->next(batch) != 0;) {}
        };
        if (d.keyScanFails) {
            EXPECT_THROW(walkKeys(), CorruptError);
        } else {
            EXPECT_NO_THROW(walkKeys());
        }
        IndexCheckResult check;
        // The check has to return its findings even where the walks above throw.
        ASSERT_NO_THROW(check = checkIndex(db.pager(), db.traits(), table->def(), index, indexedRows(*table, index)));
        ASSERT_FALSE(check.problems.empty());
        bool mentioned = false;
        // One damaged spot can lead to several problems, so the expected word may stand in any of
        // them.
        for (const std::string& p : check.problems) mentioned |= p.find(d.reported) != std::string::npos;
        EXPECT_TRUE(mentioned) << check.problems.front();
    }
}

// A second leaf's first flag byte (which every entry of the page shares) changed, and what a walk
// over the keys says of it.
struct FlagDamage {
    const char* what;
    std::uint8_t flag;
    const char* message;
};
// The first two flags are refused by themselves. The NULL flag is a valid one, so it shows only by
// comparison with the values before it; that is why the second leaf is damaged, as the first has
// no earlier keys.
constexpr FlagDamage kFlagDamages[] = {{"no flag a key has", 0x42, "cannot hold"},
                                       {"a descending value", 0x80, "cannot hold"},
                                       {"NULL keys after values", 0x00, "out of order"}};

// A leaf entry whose key no column of its type can hold stops a walk over the keys with the page's
// number, as does one that does not fit the index's order.
TEST(IndexCorrupt, KeyScansStopAtKeysTheColumnCannotHold) {
    const FormatTraits t = FormatTraits::forFormat(Format::Jet4);
    for (const FlagDamage& c : kFlagDamages) {
        SCOPED_TRACE(c.what);
        FixtureCopy copy(kFile);
        const Tree tree = locate(copy.path());
        std::size_t at = 0;
        {
            DatabaseImpl db(copy.path(), OpenMode::ReadOnly);
            const Pager::ReadScope scope(db.pager());
            IndexPage leaf;
            parseIndexPage(db.pager(), db.traits(), tree.secondLeaf, leaf);
            // The first entry's stored bytes begin with the flag, so this is the page's file
            // offset plus that entry's offset within the page.
            at = std::size_t(tree.secondLeaf) * t.pageSize + leaf.spans[0].offset;
        }
        patch(copy.path(), at, {c.flag});
        DatabaseImpl db(copy.path(), OpenMode::ReadOnly);
        TableImpl* table = db.anyTable("PointLeaguePlayer");
        std::vector<KeyEntry> batch(64);
        try {
            for (auto keys = table->scanKeys(0); keys->next(batch) != 0;) {}
            // FAIL returns from the whole test, so the remaining flags are not tried once a walk
            // goes through.
            FAIL() << "the walk went through";
        } catch (const CorruptError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("index page " + std::to_string(tree.secondLeaf)), std::string::npos) << m;
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
        }
    }
}

// The same for a walk over a text column's keys.
TEST(IndexCorrupt, TextKeyScansStopAtKeysTheColumnCannotHold) {
    constexpr const char* file = "edge/four-level-links-V2010.accdb";  // T.S: text, 63 leaves
    for (const FlagDamage& c : kFlagDamages) {
        SCOPED_TRACE(c.what);
        FixtureCopy copy(file);
        std::size_t at = 0, column = 0;
        std::uint32_t secondLeaf = 0;
        {
            DatabaseImpl db(copy.path(), OpenMode::ReadOnly);
            const Pager::ReadScope scope(db.pager());
            const TableImpl* table = db.anyTable("T");
            column = *table->columnIndex("S");
            // The damaged page must belong to the index a text key scan reads, so the index is
            // asked for rather than picked by position.
            const PhysicalIndexDef* index = textKeyScanIndex(table->def(), column, db.traits().format);
            ASSERT_NE(index, nullptr);
            IndexCursor cursor(db.pager(), db.traits(), index->firstPage);
            ASSERT_TRUE(cursor.first());
            // Steps from the first leaf to the next one with the cursor, which works at any tree
            // depth; taking the root's second child would not reach a leaf in this deeper tree.
            ASSERT_TRUE(cursor.nextLeafEntry());
            secondLeaf = cursor.leaf().number;
            at = std::size_t(secondLeaf) * db.traits().pageSize + cursor.leaf().spans[0].offset;
        }
        patch(copy.path(), at, {c.flag});
        DatabaseImpl db(copy.path(), OpenMode::ReadOnly);
        TableImpl* table = db.anyTable("T");
        try {
            for (auto keys = table->scanTextKeys(column); keys->next();) {}
            FAIL() << "the walk went through";
        } catch (const CorruptError& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find("index page " + std::to_string(secondLeaf)), std::string::npos) << m;
            EXPECT_NE(m.find(c.message), std::string::npos) << m;
        }
    }
}

// A sibling that does not link back is not overwritten by a removal that empties a leaf.
TEST(IndexCorrupt, RemovalRefusesToRelinkAroundABrokenSibling) {
    FixtureCopy copy(kFile);
    const FormatTraits t = FormatTraits::forFormat(Format::Jet4);
    const Tree tree = locate(copy.path());
    // The second leaf now names itself as its predecessor, so it no longer links back to the
    // first.
    patch(copy.path(), std::size_t(tree.secondLeaf) * t.pageSize + t.indexPrevPageOffset,
          littleEndian(tree.secondLeaf));

    DatabaseImpl db(copy.path(), OpenMode::ReadWrite);
    const Pager::ReadScope scope(db.pager());
    TableImpl* table = db.anyTable("PointLeaguePlayer");
    const PhysicalIndexDef& index = table->def().physicalIndexes.at(0);
    IndexPage leaf;
    parseIndexPage(db.pager(), db.traits(), tree.firstLeaf, leaf);
    // Row ids are gathered before anything is removed, because the removals change the page they
    // are read from.
    std::vector<RowId> onLeaf;
    for (std::size_t i = 0; i < leaf.entryCount(); ++i) onLeaf.push_back(leaf.rowId(i));
    db.pager().begin();
    bool refused = false;
    // Removals succeed while the leaf still holds entries; the refusal is due when the leaf
    // empties and its neighbours would have to be relinked. With three rows, that is the third
    // call.
    for (RowId r : onLeaf) {
        try {
            removeIndexEntry(db.pager(), db.traits(), table->def(), index, r, {}, [](std::uint32_t) {});
        } catch (const CorruptError& e) {
            refused = true;
            EXPECT_NE(std::string(e.what()).find("link back"), std::string::npos) << e.what();
            // The transaction is not continued after a refusal; the rollback below discards the
            // removals already made.
            break;
        }
    }
    EXPECT_TRUE(refused);
    db.pager().rollback();
}

}  // namespace
}  // namespace vz::engine
