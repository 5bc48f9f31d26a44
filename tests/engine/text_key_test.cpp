// Text index keys: equal to the entries Access (and the independent library) wrote in every fixture
// index whose columns the encoder covers, and ordering texts as Access's sort orders do.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/index/index_key.h"
#include "engine/index/index_tree.h"
#include "engine/index/text_key.h"
#include "index_test_support.h"

namespace vz::engine {
namespace {

using Bytes = std::vector<std::uint8_t>;

using testing::hexOf;

// A table of columns of these types, each recorded in the sort order "General" (1033, revision 1).
TableDef generalColumns(std::initializer_list<ColumnType> types) {
    TableDef table;
    for (ColumnType t : types) {
        Column col;
        col.type = t;
        table.columns.push_back(col);
        ColumnLayout lay;
        lay.sortOrder = 1033;
        lay.sortVersion = 1;
        table.layout.push_back(lay);
    }
    return table;
}

const char* nameOf(TextCollation c) {
    switch (c) {
    case TextCollation::General97:
        return "General97";
    case TextCollation::GeneralLegacy:
        return "GeneralLegacy";
    case TextCollation::General:
        return "General";
    }
    return "?";
}

using testing::familyOf;

Bytes keyOf(TextCollation c, bool ascending, std::string_view text) {
    Bytes out;
    appendTextKeyColumn(TextSortOrder{c}, ascending, text, out);
    return out;
}

// What the fixture walk compared: entries by "type family [order] direction [NULL | non-ASCII |
// beyond the BMP]" of each key column, by the index's columns ("Text asc, Long desc"), and the
// indexes it could not compare with why.
struct Tally {
    std::map<std::string, int> columns, shapes, textEntriesByOrder;
    std::map<std::string, std::string> notCompared;  // index label: reason
    int indexes = 0, entries = 0, mismatches = 0;
    void add(const Tally& t) {
        indexes += t.indexes;
        entries += t.entries;
        mismatches += t.mismatches;
        for (const auto& [k, n] : t.columns) columns[k] += n;
        for (const auto& [k, n] : t.shapes) shapes[k] += n;
        for (const auto& [k, n] : t.textEntriesByOrder) textEntriesByOrder[k] += n;
    }
};

// Which characters a text holds: ASCII only, others of the basic plane, or some beyond it (four
// UTF-8 bytes; surrogate pairs in the file).
const char* charactersOf(const std::string& s) {
    bool ascii = true;
    for (char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0xF0) return " beyond the BMP";
        ascii = ascii && b < 0x80;
    }
    return ascii ? "" : " non-ASCII";
}

// Every entry of every index whose columns the encoder covers holds, before its row pointer,
// exactly the key encoded from its row's values.
void compareWithEntries(const std::string& rel, Tally& tally) {
    SCOPED_TRACE(rel);
    using namespace testing;
    DatabaseImpl db(fixturesRoot() / rel, OpenMode::ReadOnly);
    const Pager::ReadScope scope(db.pager());
    const Format format = db.traits().format;
    const std::string family = familyOf(format);
    for (const CatalogEntry& e : db.catalog()) {
        if (!e.isTable()) continue;
        TableImpl* table = db.anyTable(e.name);
        ASSERT_NE(table, nullptr);
        const TableDef& def = table->def();
        for (const PhysicalIndexDef& index : def.physicalIndexes) {
            const std::string label = indexLabel(def, index);
            SCOPED_TRACE(label);
            ++tally.indexes;
            std::string shape, textOrder, whyNot;
            for (const IndexColumn& ic : index.columns) {
                const Column& col = def.columns.at(ic.column);
                shape += std::string(shape.empty() ? "" : ", ") + columnTypeName(col.type) +
                         (ic.ascending ? " asc" : " desc");
                const auto order = textSortOrderOf(def, ic.column, format);
                if (order && textOrder.empty()) textOrder = family + " " + nameOf(order->collation);
                if (col.type == ColumnType::Text || col.type == ColumnType::Memo) {
                    if (!order)
                        whyNot = "text sort order " + std::to_string(def.layout[ic.column].sortOrder) + "/" +
                                 std::to_string(def.layout[ic.column].sortVersion);
                } else if (!isFixedKeyType(col.type)) {
                    whyNot = std::string("a ") + columnTypeName(col.type) + " column";
                }
            }
            EXPECT_EQ(whyNot.empty(), canEncodeIndexKey(def, index, format));
            if (!whyNot.empty()) {
                tally.notCompared[label] = whyNot;
                continue;
            }
            std::map<RowId, std::vector<Value>> valuesOf;
            for (IndexedRow& r : indexedRows(*table, index)) valuesOf[r.row] = std::move(r.keyValues);
            IndexCursor c(db.pager(), db.traits(), index.firstPage);
            Bytes entry, key;
            int shown = 0;
            for (bool ok = c.first(); ok; ok = c.next()) {
                entry.clear();
                c.entry().appendTo(entry);
                ASSERT_GE(entry.size(), kLeafEntryTrailer);
                entry.resize(entry.size() - kLeafEntryTrailer);
                const auto row = valuesOf.find(c.rowId());
                ASSERT_NE(row, valuesOf.end()) << "an entry for no live row";
                key.clear();
                ASSERT_TRUE(encodeIndexKey(def, index, format, row->second, key));
                ++tally.entries;
                ++tally.shapes[shape];
                if (!textOrder.empty()) ++tally.textEntriesByOrder[textOrder];
                if (key != entry) {
                    ++tally.mismatches;
                    std::string values;
                    for (const Value& v : row->second) values += (v.isNull() ? "NULL" : "\"" + v.s + "\"") + " ";
                    if (++shown <= 3)  // a few say enough
                        ADD_FAILURE() << "row " << c.rowId().page << ":" << int(c.rowId().row) << " " << values
                                      << "encodes as " << hexOf(key) << ", its entry holds " << hexOf(entry);
                }
                for (std::size_t i = 0; i < index.columns.size(); ++i) {
                    const std::size_t col = index.columns[i].column;
                    const auto order = textSortOrderOf(def, col, format);
                    const Value& v = row->second[i];
                    std::string what = order ? std::string("Text ") + family + " " + nameOf(order->collation)
                                             : std::string(columnTypeName(def.columns[col].type)) + " " + family;
                    what += index.columns[i].ascending ? " asc" : " desc";
                    if (v.isNull())
                        what += " NULL";
                    else if (order)
                        what += charactersOf(v.s);
                    ++tally.columns[what];
                }
            }
        }
    }
}

TEST(TextKey, EqualsTheEntriesOfEveryFixtureIndex) {
    Tally all;
    std::printf("%-48s %7s  %s\n", "fixture", "entries", "of them with text, by sort order");
    for (const std::string& rel : testing::readableFixtures(false)) {
        Tally file;
        compareWithEntries(rel, file);
        std::string text;
        for (const auto& [order, n] : file.textEntriesByOrder) text += std::to_string(n) + " " + order + "  ";
        std::printf("%-48s %7d  %s\n", rel.c_str(), file.entries, text.c_str());
        for (const auto& [label, why] : file.notCompared)
            std::printf("    not compared: %s (%s)\n", label.c_str(), why.c_str());
        all.add(file);
    }
    for (const auto& [what, n] : all.columns)
        if (what.starts_with("Text")) std::printf("  %-44s %7d\n", what.c_str(), n);
    EXPECT_EQ(all.mismatches, 0);
    // Text in every format family and sort order the fixtures hold, so that none of it silently
    // drops out of the comparison: both directions and accents in Jet 3, Greek, Cyrillic and Han
    // in Jet 4, emoji in ACE.
    for (const char* what :
         {"Text Jet3 General97 asc", "Text Jet3 General97 desc", "Text Jet3 General97 asc non-ASCII",
          "Text Jet3 General97 desc non-ASCII", "Text Jet3 General97 asc NULL", "Text Jet4 GeneralLegacy asc",
          "Text Jet4 GeneralLegacy asc non-ASCII", "Text ACE GeneralLegacy asc", "Text ACE GeneralLegacy asc non-ASCII",
          "Text ACE General asc", "Text ACE General asc non-ASCII", "Text ACE General asc beyond the BMP"})
        EXPECT_GT(all.columns[what], 0) << what;
}

// Access 97's own entries for text over every class of character, both ways, for each fixed-size
// kind both ways (the GUIDs among them), and for text with Long in all four direction pairs: every
// one is what the encoder makes.
TEST(TextKey, EqualsEveryEntryOfAccess97sIndexCodesFile) {
    Tally t;
    compareWithEntries("access/V1997/testIndexCodesV1997.mdb", t);
    EXPECT_EQ(t.mismatches, 0);
    // The one index left out is a system table's with a Binary column.
    EXPECT_EQ(
        t.notCompared,
        (std::map<std::string, std::string>{{"index 'ObjectIdAttribute' of table 'MSysQueries'", "a Binary column"}}));
    EXPECT_EQ(t.indexes, 71);
    EXPECT_EQ(t.textEntriesByOrder["Jet3 General97"], 2846);
    for (const char* kind :
         {"Text", "Boolean", "Byte", "Integer", "Long", "Single", "Double", "Currency", "DateTime", "GUID"})
        for (const char* dir : {" asc", " desc"}) EXPECT_GT(t.shapes[std::string(kind) + dir], 0) << kind << dir;
    for (const char* pair :
         {"Text asc, Long asc", "Text asc, Long desc", "Text desc, Long asc", "Text desc, Long desc"})
        EXPECT_GT(t.shapes[pair], 0) << pair;
    EXPECT_EQ(t.shapes["GUID asc"] + t.shapes["GUID desc"], 40);
}

// --- The sort orders a column can have ---

TEST(TextKey, KnowsTheGeneralOrderOfEachFormatAndRevision) {
    struct Case {
        Format format;
        std::uint16_t id;
        std::uint8_t version;
        std::optional<TextCollation> known;
    };
    const Case cases[] = {
        {Format::Jet3, 1033, 0, TextCollation::General97},
        {Format::Jet3, 1033, 1, TextCollation::General97},  // Jet 3 keeps no revision
        {Format::Jet4, 1033, 0, TextCollation::GeneralLegacy},
        {Format::Ace12, 1033, 0, TextCollation::GeneralLegacy},
        {Format::Ace17, 1033, 0, TextCollation::GeneralLegacy},  // upgraded from an older file
        {Format::Ace14, 1033, 1, TextCollation::General},
        {Format::Jet4, 1033, 1, TextCollation::General},
        {Format::Ace14, 1033, 2, std::nullopt},
        {Format::Ace14, 1053, 1, std::nullopt},  // another language's order
        {Format::Jet3, 1053, 0, std::nullopt},
        {Format::Jet4, 0, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(formatName(c.format)) + " " + std::to_string(c.id) + "/" + std::to_string(c.version));
        const auto order = knownTextSortOrder(c.format, c.id, c.version);
        EXPECT_EQ(order.has_value(), c.known.has_value());
        if (order && c.known) {
            EXPECT_EQ(order->collation, *c.known);
        }
    }

    // Read from the column definition: text and memo columns only.
    TableDef table = generalColumns({ColumnType::Text, ColumnType::Memo, ColumnType::Long, ColumnType::Text});
    table.layout[3].sortOrder = 1049;
    EXPECT_EQ(textSortOrderOf(table, 0, Format::Ace16), TextSortOrder{TextCollation::General});
    EXPECT_EQ(textSortOrderOf(table, 1, Format::Ace16), TextSortOrder{TextCollation::General});
    EXPECT_EQ(textSortOrderOf(table, 0, Format::Jet3), TextSortOrder{TextCollation::General97});
    EXPECT_FALSE(textSortOrderOf(table, 2, Format::Ace16));
    EXPECT_FALSE(textSortOrderOf(table, 3, Format::Ace16));
    EXPECT_FALSE(textSortOrderOf(table, 4, Format::Ace16));
}

// Every fixture's text columns carry a revision that names a known order (read from the column
// definition, not assumed from the format): Access 2010's own files say General, a 2019 file
// upgraded from an older one General - Legacy.
TEST(TextKey, ReadsTheRevisionFromTheColumnDefinition) {
    const std::pair<const char*, TextCollation> files[] = {
        {"access/V2010/testV2010.accdb", TextCollation::General},
        {"access/V2010/calcFieldTestV2010.accdb", TextCollation::GeneralLegacy},
        {"access/V2019/extDateTestV2019.accdb", TextCollation::GeneralLegacy},
        {"access/V2003/testUnicodeCompV2003.mdb", TextCollation::GeneralLegacy},
        {"access/V1997/testV1997.mdb", TextCollation::General97},
    };
    for (const auto& [rel, expected] : files) {
        SCOPED_TRACE(rel);
        DatabaseImpl db(testing::fixturesRoot() / rel, OpenMode::ReadOnly);
        const Pager::ReadScope scope(db.pager());
        int texts = 0;
        for (const CatalogEntry& e : db.catalog()) {
            if (!e.isTable() || e.name.starts_with("MSys")) continue;
            const TableDef& def = db.anyTable(e.name)->def();
            for (std::size_t i = 0; i < def.columns.size(); ++i) {
                if (def.columns[i].type != ColumnType::Text) continue;
                ++texts;
                EXPECT_EQ(textSortOrderOf(def, i, db.traits().format), TextSortOrder{expected}) << def.columns[i].name;
            }
        }
        EXPECT_GT(texts, 0);
    }
}

// --- The keys themselves ---

// The layout, as the fixtures' entries show it: an accent of General 97 as a nibble after the
// letters (Access 97 files), General's accents after 01, an emoji's surrogates with their accent
// codes (testEmoticons), an unprintable hyphen at the end (zkt's text_indexes), and descending keys
// inverted with their 00 ends.
TEST(TextKey, LaysOutKeysAsAccessWritesThem) {
    using C = TextCollation;
    struct Case {
        C order;
        bool asc;
        const char* text;  // nullptr: NULL
        const char* hex;
    };
    const Case cases[] = {
        {C::General97, true, nullptr, "00"},
        {C::General97, false, nullptr, "FF"},
        {C::General97, true, "", "7F00"},
        {C::General97, false, "", "80FF"},
        {C::General97, true, "a", "7F6000"},
        {C::General97, true, "A ", "7F6000"},
        {C::General97, true, "\xC3\xA1", "7F600400"},  // á: a, then its accent nibble
        {C::General97, false, "\xC3\xA1", "809FFBFF"},
        {C::General97, true, "Lock", "7F6D72626C00"},
        {C::GeneralLegacy, true, nullptr, "00"},
        {C::GeneralLegacy, true, "", "7F0100"},
        {C::GeneralLegacy, false, "", "80FEFF00"},
        {C::GeneralLegacy, true, "a", "7F4A0100"},
        {C::GeneralLegacy, false, "a", "80B5FEFF00"},
        {C::GeneralLegacy, true, "\xC3\xA1", "7F4A010E00"},                 // á: a, then its accent code
        {C::GeneralLegacy, true, "co-op", "7F4D64646601010101800F068200"},  // the hyphen's place: 7 + 4 * 2
        {C::General, true,
         "a\xF0\x9F\x98\x80"
         "a",
         "7F0E02B03FB6FC0E0201023F3F00"},  // a😀a
        {C::General, true, "ab", "7F0E020E090100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.order)) + (c.asc ? " asc " : " desc ") + (c.text ? c.text : "NULL"));
        Bytes out = {0xEE};
        Value v;
        if (c.text) {
            v.kind = Value::Kind::Text;
            v.type = ColumnType::Text;
            v.s = c.text;
        }
        ASSERT_TRUE(appendTextKeyColumn(TextSortOrder{c.order}, c.asc, v, out));
        EXPECT_EQ(hexOf(out), std::string("EE") + c.hex);
    }
    // Other kinds of value are not text: nothing is appended.
    Value n;
    n.kind = Value::Kind::Int;
    Bytes kept = {0xEE};
    EXPECT_FALSE(appendTextKeyColumn(TextSortOrder{C::General}, true, n, kept));
    EXPECT_EQ(kept, Bytes{0xEE});
}

// Pairs of texts and how each order ranks them ("<", "=" or ">" for General 97, General - Legacy
// and General; "." where the first text is not one Access 97 can hold). Descending keys rank them
// the other way round, equal ones stay equal, and NULL comes first ascending and last descending.
TEST(TextKey, OrdersTextsAsAccessDoes) {
    struct Case {
        const char* a;
        const char* b;
        const char* relation;  // for General 97, General - Legacy, General
    };
    const Case cases[] = {
        // Case never counts, in ASCII or beyond.
        {"abc", "ABC", "==="},
        {"\xC3\x86\xC3\x98\xC3\x85", "\xC3\xA6\xC3\xB8\xC3\xA5", "==="},  // ÆØÅ, æøå
        {"\xC3\x84rger", "\xC3\xA4RGER", "==="},                          // Ärger, äRGER
        {"\xCE\xA9", "\xCF\x89", ".=="},                                  // Ω, ω
        // Letters first, accents only between texts of equal letters.
        {"a", "b", "<<<"},
        {"a", "\xC3\xA1", "<<<"},         // a, á
        {"\xC3\xA1", "ab", "<<<"},        // á, ab
        {"\xC3\xA1", "\xC3\xA0", "><<"},  // á, à: the accents rank otherwise in 97
        {"\xC3\xA5", "z", "<<<"},         // å sorts by its a, not after z
        {"o", "\xC3\xB8", "<<<"},         // o, ø
        {"\xC3\xB8", "p", "><<"},         // ø, p: a letter after z in 97
        {"\xC3\xB8", "z", "><<"},
        {"Aa", "\xC3\x85", ">>>"},  // Aa, Å
        {"\xC3\xA4", "ae", "<<<"},  // ä, ae
        // Ligatures and sharp s are their letters.
        {"\xC3\x9F", "ss", "==="},  // ß, ss
        {"Stra\xC3\x9F"
         "e",
         "Strasse", "==="},         // Straße, Strasse
        {"\xC3\xA6", "ae", "==="},  // æ, ae
        {"\xC5\x93", "oe", "==="},  // œ, oe
        // Spaces and punctuation: General 97 weighs a hyphen or an apostrophe like any symbol,
        // the later orders leave them out of the letters and rank the text after its letters.
        {"a b", "ab", "<<<"},
        {"a  b", "a b", "<<<"},
        {"ab ", "ab", "==="},
        {"", " ", "==="},
        {" a", "a", "<<<"},
        {"co-op", "coop", "<>>"},
        {"co-op", "coopa", "<<<"},
        {"it's", "its", "<>>"},
        {"a.b", "ab", "<<<"},
        // Digits before letters, compared as text.
        {"9", "a", "<<<"},
        {"10", "9", "<<<"},
        {"", "a", "<<<"},
        {"a", "aa", "<<<"},
        // Beyond the basic plane: an emoji after the letters of the basic plane (General 97 has none).
        {"\xF0\x9F\x98\x80", "z", ".>>"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x81", ".<<"},
    };
    const TextCollation orders[] = {TextCollation::General97, TextCollation::GeneralLegacy, TextCollation::General};
    for (const Case& c : cases) {
        for (std::size_t o = 0; o < 3; ++o) {
            const char want = c.relation[o];
            if (want == '.') continue;
            SCOPED_TRACE(std::string(nameOf(orders[o])) + ": \"" + c.a + "\" " + want + " \"" + c.b + "\"");
            const Bytes a = keyOf(orders[o], true, c.a), b = keyOf(orders[o], true, c.b);
            const char got = a < b ? '<' : a == b ? '=' : '>';
            EXPECT_EQ(got, want) << hexOf(a) << " vs " << hexOf(b);
            const Bytes da = keyOf(orders[o], false, c.a), db = keyOf(orders[o], false, c.b);
            const char gotDesc = da < db ? '>' : da == db ? '=' : '<';
            EXPECT_EQ(gotDesc, want) << "descending: " << hexOf(da) << " vs " << hexOf(db);

            Bytes nullAsc, nullDesc;
            appendTextKeyColumn(TextSortOrder{orders[o]}, true, Value{}, nullAsc);
            appendTextKeyColumn(TextSortOrder{orders[o]}, false, Value{}, nullDesc);
            EXPECT_LT(nullAsc, a);
            EXPECT_GT(nullDesc, da);
        }
    }
}

std::string utf8Of(std::uint32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xC0 | cp >> 6);
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xE0 | cp >> 12);
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | cp >> 18);
        s += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
        s += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
        s += static_cast<char>(0x80 | (cp & 0x3F));
    }
    return s;
}

// Each order gives a key to as many characters of the basic plane as its tables define (counted
// from the source listings: every character not marked ignored, and for the orders of Jet 4 and ACE
// the 2,048 surrogates, which here come as the 1,024 x 1,024 pairs), and a descending key is the
// ascending one inverted.
TEST(TextKey, KeysEveryCharacterTheOrdersDefine) {
    struct Case {
        TextCollation order;
        int keyedBasic;  // characters of the basic plane, surrogates left out
        bool pairs;      // whether characters beyond it have keys
    };
    const Case cases[] = {{TextCollation::General97, 284, false},
                          {TextCollation::GeneralLegacy, 46348 - 2048, true},
                          {TextCollation::General, 60451 - 2048, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(nameOf(c.order));
        // Keyed means it changes the key of the text it starts (a space alone would be cut).
        const Bytes plain = keyOf(c.order, true, "a");
        int keyed = 0;
        std::set<Bytes> distinctPairs;
        for (std::uint32_t cp = 0; cp < 0x110000; cp += cp < 0x10000 ? 1 : 97) {
            if (cp >= 0xD800 && cp <= 0xDFFF) continue;
            const std::string text = utf8Of(cp);
            const Bytes asc = keyOf(c.order, true, text), desc = keyOf(c.order, false, text);
            const bool changes = keyOf(c.order, true, text + "a") != plain;
            if (cp < 0x10000) {
                if (changes) ++keyed;
            } else {
                EXPECT_EQ(changes, c.pairs) << std::hex << cp;
                distinctPairs.insert(asc);
            }
            // Flag, then the value bytes inverted; the later orders invert an extra 00 and end
            // with one.
            ASSERT_EQ(desc.size(), asc.size() + (c.order == TextCollation::General97 ? 0 : 1)) << std::hex << cp;
            EXPECT_EQ(desc[0], kKeyDescValue);
            for (std::size_t i = 1; i < asc.size(); ++i)
                ASSERT_EQ(desc[i], static_cast<std::uint8_t>(~asc[i])) << std::hex << cp << " byte " << i;
        }
        EXPECT_EQ(keyed, c.keyedBasic);
        // Every pair has a key of its own.
        EXPECT_EQ(distinctPairs.size(), c.pairs ? (0x110000u - 0x10000u + 96) / 97 : 1u);
    }
}

// Only the first 255 UTF-16 units of a text count, whether a Text column's longest value or a
// longer Memo, a pair cut there keeping its first half; spaces at the end (U+0020 alone) do not.
TEST(TextKey, KeysTheFirst255UnitsWithoutTrailingSpaces) {
    const std::string emoji = "\xF0\x9F\x98\x80";
    const std::string long255(255, 'x');
    struct Case {
        std::string a, b;
        bool equal;
    };
    const Case cases[] = {
        {long255, long255 + "y", true},
        {long255, long255 + std::string(5000, 'q'), true},
        {std::string(254, 'x'), std::string(254, 'x') + "y", false},
        {std::string(254, 'x') + emoji, std::string(254, 'x') + "\xF0\x9F\x98\x81", true},  // the same first half
        {std::string(253, 'x') + emoji, std::string(253, 'x') + "\xF0\x9F\x98\x81", false},
        {std::string(250, 'x') + "     y", std::string(250, 'x'), true},  // cut, then its spaces dropped
        {"ab   ", "ab", true},
        {"ab\t", "ab", false},
        {"ab\xC2\xA0", "ab", false},  // a no-break space is not a space here
        {"   ", "", true},
    };
    for (TextCollation order : {TextCollation::General97, TextCollation::GeneralLegacy, TextCollation::General}) {
        for (const Case& c : cases) {
            if (order == TextCollation::General97 && (c.a.find(emoji) != std::string::npos || c.a.ends_with("\xA0")))
                continue;  // nothing Access 97 holds
            SCOPED_TRACE(std::string(nameOf(order)) + " " + std::to_string(c.a.size()) + "/" +
                         std::to_string(c.b.size()) + " bytes");
            EXPECT_EQ(keyOf(order, true, c.a) == keyOf(order, true, c.b), c.equal);
        }
    }
}

// A whole key is each column's key in index order: text with its column's sort order beside
// fixed-size kinds, as encodeFixedKey makes those; anything the index, the table and the values
// do not agree on leaves out as it was.
TEST(TextKey, EncodesWholeKeysMixingTextAndFixedColumns) {
    TableDef table =
        generalColumns({ColumnType::Text, ColumnType::Long, ColumnType::Memo, ColumnType::Text, ColumnType::Binary});
    table.layout[3].sortOrder = 1049;  // an order of another language
    auto text = [](const char* s) {
        Value v;
        v.kind = Value::Kind::Text;
        v.type = ColumnType::Text;
        v.s = s;
        return v;
    };
    Value one;
    one.kind = Value::Kind::Int;
    one.i = 1;
    const Value null;

    PhysicalIndexDef index;
    index.columns = {{0, true}, {1, false}, {2, true}};
    ASSERT_TRUE(canEncodeIndexKey(table, index, Format::Ace14));
    Bytes out = {0xEE};
    const std::vector<Value> values = {text("ab"), one, null};
    ASSERT_TRUE(encodeIndexKey(table, index, Format::Ace14, values, out));
    EXPECT_EQ(hexOf(out),
              "EE"
              "7F0E020E090100"
              "807FFFFFFE"
              "00");
    // Without text, the bytes of encodeFixedKey.
    PhysicalIndexDef fixedOnly;
    fixedOnly.columns = {{1, true}};
    Bytes viaText, viaFixed;
    ASSERT_TRUE(encodeIndexKey(table, fixedOnly, Format::Ace14, std::vector<Value>{one}, viaText));
    ASSERT_TRUE(encodeFixedKey(table, fixedOnly, std::vector<Value>{one}, viaFixed));
    EXPECT_EQ(viaText, viaFixed);

    struct Case {
        const char* what;
        std::vector<IndexColumn> columns;
        std::vector<Value> values;
    };
    const Case cases[] = {
        {"a text column of an unknown order", {{1, true}, {3, true}}, {one, text("a")}},
        {"a binary column", {{0, true}, {4, true}}, {text("a"), null}},
        {"a column the table lacks", {{0, true}, {5, true}}, {text("a"), null}},
        {"too few values", {{0, true}, {1, true}}, {text("a")}},
        {"too many values", {{0, true}}, {text("a"), one}},
        {"no columns", {}, {}},
        {"a number for the text", {{1, true}, {0, true}}, {one, one}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PhysicalIndexDef bad;
        bad.columns = c.columns;
        Bytes kept = {0xEE};
        EXPECT_FALSE(encodeIndexKey(table, bad, Format::Ace14, c.values, kept));
        EXPECT_EQ(kept, Bytes{0xEE});
    }
}

}  // namespace
}  // namespace vz::engine
