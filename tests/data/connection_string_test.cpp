// The connection string is read by position: everything after the key is the path.
#include <gtest/gtest.h>

#include "data/ado.h"
#include "data/connection_string.h"
#include "data/providers.h"

namespace vz::data {
namespace {

// The key is matched once, at the start and without regard to case; what follows its 12 characters
// is taken as it stands. Semicolons, quotes, blanks at either end and even a second key therefore
// belong to the path.
TEST(ConnectionString, PathRunsToTheEnd) {
    struct Case {
        const char* string;
        const char* path;
    };
    const Case cases[] = {
        {"Data Source=/data/ZKT.mdb", "/data/ZKT.mdb"},
        {"Data Source=/my data/ZKT 2024.mdb", "/my data/ZKT 2024.mdb"},
        {"Data Source=/a;b/c;Provider=x.mdb", "/a;b/c;Provider=x.mdb"},
        {"Data Source=/q'u\"o\"te.mdb", "/q'u\"o\"te.mdb"},
        {"Data Source=\"/quoted.mdb\"", "\"/quoted.mdb\""},
        {"Data Source= leading blank.mdb", " leading blank.mdb"},
        {"Data Source=trailing blank.mdb ", "trailing blank.mdb "},
        {"Data Source=Data Source=x", "Data Source=x"},
        {"data source=/lower.mdb", "/lower.mdb"},
        {"DATA SOURCE=/upper.mdb", "/upper.mdb"},
        {"Data Source=/Ærø/ø.accdb", "/Ærø/ø.accdb"},
    };
    for (const auto& c : cases) EXPECT_EQ(databasePathOf(c.string), c.path) << c.string;
}

// The key must come first, be spelled with its one inner blank, touch the equals sign and have a
// path after it; each string here breaks one of these rules.
TEST(ConnectionString, MalformedIsRefused) {
    for (const char* s : {"", "Data Source=", "Data Source", "Data Source =/x.mdb", " Data Source=/x.mdb",
                          "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/x.mdb", "DataSource=/x.mdb", "/x.mdb"}) {
        EXPECT_THROW(databasePathOf(s), Error) << s;
    }
}

TEST(Providers, BothNamesInAFixedOrder) {
    EXPECT_EQ(enumerateProviders(), (std::vector<std::string>{"Microsoft.ACE.OLEDB.12.0", "Microsoft.Jet.OLEDB.4.0"}));
    EXPECT_EQ(enumerateProviders(), enumerateProviders());
}

// The name is compared as a whole, without regard to case: a single blank at the end is enough to
// refuse it.
TEST(Providers, VersionProbe) {
    EXPECT_EQ(automationVersion("adodb.connection"), "6.1");
    EXPECT_EQ(automationVersion("ADODB.Connection"), "6.1");
    for (const char* name : {"", "adodb.recordset", "adodb.connection ", "excel.application"})
        EXPECT_THROW(automationVersion(name), Error) << name;
}

TEST(Providers, ConnectionTakesOurProviderNamesOnly) {
    Connection c;
    EXPECT_EQ(c.provider(), "Microsoft.ACE.OLEDB.12.0");
    for (const auto& name : enumerateProviders()) {
        c.setProvider(name);
        EXPECT_EQ(c.provider(), name);
    }
    EXPECT_THROW(c.setProvider("Microsoft.Jet.OLEDB.3.51"), Error);
    EXPECT_THROW(c.setProvider("SQLOLEDB"), Error);
    // The loop above ended on the second listed name, and the two refused calls must leave that
    // choice in place rather than clear it or go back to the default.
    EXPECT_EQ(c.provider(), "Microsoft.Jet.OLEDB.4.0");
}

}  // namespace
}  // namespace vz::data
