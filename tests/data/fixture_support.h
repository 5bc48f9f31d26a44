#pragma once
// Fixture copies for the data-layer tests: each test works on its own copy in a fresh folder whose
// name holds blanks, a semicolon and quotes, so every test also opens a path of that kind.
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/fixture_copy.h"
#include "data/ado.h"
#include "data/statements.h"
#include "engine/database.h"
#include "engine/dump/dump.h"

namespace vz::testing {

namespace fs = std::filesystem;

inline fs::path fixtures() { return fs::path(VEZEDIRI_FIXTURES); }

inline const std::vector<std::string>& zktFormats() {
    static const std::vector<std::string> f{"V2000.mdb", "V2003.mdb", "V2007.accdb", "V2010.accdb", "V2016.accdb"};
    return f;
}

using fixture::readBytes;

struct FixtureCopy : fixture::Copy {
    // A folder name with blanks, a semicolon and quotes: the connection string must carry it unchanged.
#ifdef _WIN32
    // Windows file names cannot hold a double quote.
    explicit FixtureCopy(const fs::path& source) : fixture::Copy(source, "ZKT data; 'x' y") {}
#else
    explicit FixtureCopy(const fs::path& source) : fixture::Copy(source, "ZKT data; 'x' \"y\"") {}
#endif
    std::string connectionString() const { return data::buildConnectionString(engine::utf8Of(file)); }
};

// The engine's dump of a file, as the fixtures' expected dumps are written.
inline std::string dumpOf(const fs::path& file) {
    auto db = engine::Database::open(file, engine::OpenMode::ReadOnly);
    std::ostringstream out;
    engine::writeDump(*db, out);
    return out.str();
}

// A connection open on a fixture copy.
struct OpenFixture {
    FixtureCopy copy;
    data::Connection connection;
    explicit OpenFixture(const fs::path& source) : copy(source) {
        connection.setProvider("Microsoft.Jet.OLEDB.4.0");
        connection.setConnectionString(copy.connectionString());
        connection.setConnected(true);
    }
};

// The values of one column over every row of an open dataset, walked with First and Next as the
// window walks it.
inline std::vector<std::string> walk(data::DataSet& ds, const std::string& column) {
    std::vector<std::string> out;
    ds.first();
    while (!ds.eof()) {
        out.push_back(ds.fieldByName(column).asString);
        ds.next();
    }
    return out;
}

inline std::vector<std::string> query(data::Connection& c, const std::string& statement, const std::string& column) {
    data::DataSet ds(c);
    ds.setCommandText(statement);
    ds.setActive(true);
    return walk(ds, column);
}

inline int execute(data::Connection& c, const std::string& statement) {
    data::Command cmd(c);
    cmd.setCommandText(statement);
    return cmd.execute();
}

}  // namespace vz::testing
