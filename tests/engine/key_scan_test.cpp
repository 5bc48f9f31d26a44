// Which index a walk over one column's keys may use (for whole numbers only one that keeps an entry
// for every row; for text one on the column alone), and what a text key walk gives on every fixture.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "engine/database.h"
#include "engine/table/key_scan.h"

namespace vz::engine {
namespace {

Column columnOf(const char* name, ColumnType type) {
    Column c;
    c.name = name;
    c.type = type;
    return c;
}

PhysicalIndexDef indexOn(std::vector<std::size_t> columns, std::uint8_t flags, int number) {
    PhysicalIndexDef p;
    p.number = number;
    for (std::size_t c : columns) p.columns.push_back({c, true});
    p.flags = flags;
    p.firstPage = 100 + std::uint32_t(number);
    return p;
}

TEST(KeyScan, UsesOnlyIndexesThatHoldEveryRow) {
    TableDef t;
    t.columns = {columnOf("L", ColumnType::Long),    columnOf("B", ColumnType::Byte),
                 columnOf("T", ColumnType::Text),    columnOf("C", ColumnType::Currency),
                 columnOf("N", ColumnType::Integer), columnOf("G", ColumnType::BigInt)};
    t.physicalIndexes = {
        indexOn({0, 2}, 0x00, 0),  // L first, with a second column
        indexOn({0}, 0x01, 1),     // L alone, unique: preferred
        indexOn({1}, 0x02, 2),     // B, ignoring NULLs: rows without a key have no entry
        indexOn({2}, 0x00, 3),     // text
        indexOn({3}, 0x00, 4),     // Currency: read as an amount, not a whole number
        indexOn({5, 0}, 0x08, 5),  // G first, required
        indexOn({1, 0}, 0x00, 6),  // B first, with a second column (N is no index's first column)
    };
    struct Case {
        std::size_t column;
        int index;  // -1: none
    };
    for (const Case c : {Case{0, 1}, Case{1, 6}, Case{2, -1}, Case{3, -1}, Case{4, -1}, Case{5, 5}, Case{9, -1}}) {
        SCOPED_TRACE(c.column);
        const PhysicalIndexDef* p = keyScanIndex(t, c.column);
        EXPECT_EQ(p ? p->number : -1, c.index);
    }
    t.physicalIndexes.pop_back();  // B keeps only its index that ignores NULLs
    EXPECT_EQ(keyScanIndex(t, 1), nullptr);
}

using Bytes = std::vector<std::uint8_t>;

Bytes keyOf(TextCollation c, bool ascending, std::string_view text) {
    Bytes out;
    appendTextKeyColumn(TextSortOrder{c}, ascending, text, out);
    return out;
}

TEST(TextKeyScan, UsesAnIndexOnTheColumnAloneInAKnownSortOrder) {
    TableDef t;
    t.columns = {columnOf("A", ColumnType::Text), columnOf("B", ColumnType::Text), columnOf("C", ColumnType::Text),
                 columnOf("M", ColumnType::Memo), columnOf("L", ColumnType::Long), columnOf("R", ColumnType::Text),
                 columnOf("D", ColumnType::Text)};
    for (std::size_t i = 0; i < t.columns.size(); ++i) {
        ColumnLayout lay;
        lay.sortOrder = i == 5 ? 1049 : kGeneralSortOrderId;  // R: an order of another language
        lay.sortVersion = 1;
        t.layout.push_back(lay);
    }
    auto descending = [](PhysicalIndexDef p) {
        p.columns.front().ascending = false;
        return p;
    };
    t.physicalIndexes = {
        indexOn({0, 4}, 0x00, 0),           // A first, with a second column: its key's end is unknown
        descending(indexOn({0}, 0x00, 1)),  // A alone, descending
        indexOn({0}, 0x01, 2),              // A alone, ascending: preferred
        indexOn({1}, 0x02, 3),              // B, ignoring NULLs: the walk passes over NULLs anyway
        indexOn({4, 2}, 0x00, 4),           // C second only
        indexOn({3}, 0x00, 5),              // Memo
        indexOn({4}, 0x00, 6),              // Long: the integer walk's
        indexOn({5}, 0x00, 7),              // R: keys the engine does not make
        descending(indexOn({6}, 0x00, 8)),  // D alone, descending only
    };
    struct Case {
        std::size_t column;
        int index;  // -1: none
    };
    for (const Case c :
         {Case{0, 2}, Case{1, 3}, Case{2, -1}, Case{3, 5}, Case{4, -1}, Case{5, -1}, Case{6, 8}, Case{9, -1}}) {
        SCOPED_TRACE(c.column);
        const PhysicalIndexDef* p = textKeyScanIndex(t, c.column, Format::Jet4);
        EXPECT_EQ(p ? p->number : -1, c.index);
    }
}

// A descending index's key turned round is the ascending one's, in every sort order, for texts with
// accents, case, kana, unprintable and ignored characters, surrogate pairs and none at all.
TEST(TextKeyScan, DescendingKeysTurnIntoAscendingOnes) {
    const char* texts[] = {"",
                           " ",
                           "a",
                           "abc",
                           "ABC",
                           "Åse",
                           "åse",
                           "Straße",
                           "co-op",
                           "it's",
                           "x\x01y",
                           "ÆØÅ æøå",
                           "カタカナ",
                           "ｶﾀｶﾅ",
                           "a\xcc\x81",
                           "\xf0\x9f\x98\x80 smile",
                           "10",
                           "9",
                           "a long text, with commas; and marks!"};
    for (TextCollation c : {TextCollation::General97, TextCollation::GeneralLegacy, TextCollation::General}) {
        for (const char* text : texts) {
            SCOPED_TRACE(std::to_string(static_cast<int>(c)) + ": " + text);
            Bytes turned = {0xAA};
            ASSERT_TRUE(ascendingTextKey(TextSortOrder{c}, keyOf(c, false, text), turned));
            Bytes expected = {0xAA};
            appendTextKeyColumn(TextSortOrder{c}, true, text, expected);
            EXPECT_EQ(turned, expected);
        }
    }
}

TEST(TextKeyScan, BytesNoDescendingKeyHasAreRefused) {
    struct Case {
        TextCollation collation;
        Bytes bytes;
    };
    const Case cases[] = {
        {TextCollation::General, {}},
        {TextCollation::General, {0x80}},
        {TextCollation::General, {0x7F, 0xFE, 0xFF, 0x00}},  // an ascending flag
        {TextCollation::General, {0xFF}},                    // NULL
        {TextCollation::General, {0x80, 0xFE, 0xFF}},        // no last 00
        {TextCollation::GeneralLegacy, {0x80, 0xFE, 0xFE, 0x00}},
        {TextCollation::General97, {0x80}},
        {TextCollation::General97, {0x7F, 0xFF}},
    };
    for (const Case& c : cases) {
        Bytes out = {1, 2};
        EXPECT_FALSE(ascendingTextKey(TextSortOrder{c.collation}, c.bytes, out));
        EXPECT_EQ(out, (Bytes{1, 2}));
    }
}

// Every text column a key walk can use, on every fixture made by Access or the independent library:
// the walk gives one entry for every row a table scan reads with a value, its key the one the row's
// text makes in an ascending index, in the index's order (descending indexes of Access 97 among them).
TEST(TextKeyScans, GiveEveryRowWithAValueOnEveryFixture) {
    namespace fs = std::filesystem;
    const fs::path fixtures = VEZEDIRI_FIXTURES;
    std::vector<fs::path> files;
    for (const char* tree : {"zkt/text_indexes", "access", "realworld", "edge"})
        for (const auto& e : fs::recursive_directory_iterator(fixtures / tree))
            if (e.path().extension() == ".mdb" || e.path().extension() == ".accdb") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    int columns = 0, falling = 0, entries = 0;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        std::unique_ptr<Database> db;
        try {
            db = Database::open(file, OpenMode::ReadOnly);
        } catch (const Error&) {
            continue;  // needs a password
        }
        for (const std::string& name : db->tableNames()) {
            Table* t = db->table(name);
            if (t == nullptr) continue;
            for (std::size_t col = 0; col < t->columns().size(); ++col) {
                if (!t->canScanTextKeys(col)) continue;
                SCOPED_TRACE(name + "." + t->columns()[col].name);
                ++columns;
                const TextSortOrder order = *t->textSortOrder(col);
                using Entry = std::tuple<RowId, Bytes>;
                std::vector<Entry> scanned, walked;
                for (auto c = t->scan(); c->next();) {
                    const Value v = c->value(col);
                    if (v.isNull()) continue;
                    Bytes key;
                    appendTextKeyColumn(order, true, v.s, key);
                    scanned.emplace_back(c->rowId(), key);
                }
                std::vector<Bytes> keys;
                for (auto k = t->scanTextKeys(col); k->next();) {
                    walked.emplace_back(k->row(), Bytes(k->key().begin(), k->key().end()));
                    keys.emplace_back(k->key().begin(), k->key().end());
                }
                entries += static_cast<int>(walked.size());
                const bool rising = std::is_sorted(keys.begin(), keys.end());
                std::reverse(keys.begin(), keys.end());
                const bool fallingKeys = std::is_sorted(keys.begin(), keys.end());
                EXPECT_TRUE(rising || fallingKeys);
                falling += !rising && fallingKeys;
                std::sort(scanned.begin(), scanned.end());
                std::sort(walked.begin(), walked.end());
                EXPECT_EQ(walked, scanned);
            }
        }
    }
    EXPECT_GT(columns, 40);
    EXPECT_GT(falling, 0);
    EXPECT_GT(entries, 3000);
}

}  // namespace
}  // namespace vz::engine
