// Datasets: when the after-scroll event runs, the fixed snapshot, reading fields; and the connection
// and command they run through.
#include <gtest/gtest.h>

#include <functional>

#include "fixture_support.h"

namespace vz::testing {
namespace {

// The database most tests here open. It holds leagues 1, 2 and 7, and league 2 has no contests,
// which gives the tests their empty result.
fs::path basic() { return fixtures() / "zkt" / "basic" / "V2000.mdb"; }

std::string contestsOf(const std::string& league) { return data::buildStatement(data::kContestListQuery, league); }

// A dataset that records the current contest id each time its after-scroll event runs.
struct Recorded {
    data::DataSet ds;
    std::vector<std::string> events;
    explicit Recorded(data::Connection& c) : ds(c) {
        // The handler captures this, so a Recorded must stay where it was built: in a copy it
        // would still write to the events of the first one. It is set before the dataset opens,
        // because opening already runs it.
        ds.afterScroll = [this](data::DataSet& d) { events.push_back(d.fieldByName("PointLeagueContestID").asString); };
    }
};

// Each case plays its steps on a new dataset and compares three things: the ids seen by the
// handler, eof, and the row left current.
TEST(AfterScroll, RunsExactlyWhenTheRulesSay) {
    using Step = std::function<void(data::DataSet&)>;
    const Step open = [](data::DataSet& d) { d.setActive(true); };
    const Step close = [](data::DataSet& d) { d.setActive(false); };
    const Step first = [](data::DataSet& d) { d.first(); };
    const Step next = [](data::DataSet& d) { d.next(); };
    struct Case {
        const char* what;
        const char* league;  // league 7 has contests 1, 3, 7; league 2 has none
        std::vector<Step> steps;
        std::vector<std::string> events;
        bool eof;
        const char* current;  // PointLeagueContestID read at the end
    };
    // With league 7, opening records 1 and two calls of next() record 3 and 7. The third finds no
    // further row: it sets eof but runs the event once more, with row 7 still current. A fourth,
    // already at eof, runs nothing. On an empty result first() runs the event each time and reads
    // an empty id, while opening and next() run none. A closed dataset reports eof as well.
    const Case cases[] = {
        {"open with rows", "7", {open}, {"1"}, false, "1"},
        {"open empty", "2", {open}, {}, true, ""},
        {"First on empty", "2", {open, first}, {""}, true, ""},
        {"First twice on empty", "2", {open, first, first}, {"", ""}, true, ""},
        {"Next on empty", "2", {open, next}, {}, true, ""},
        {"First on rows", "7", {open, first}, {"1", "1"}, false, "1"},
        {"Next", "7", {open, next}, {"1", "3"}, false, "3"},
        {"Next to the last row", "7", {open, next, next}, {"1", "3", "7"}, false, "7"},
        {"Next past the last row", "7", {open, next, next, next}, {"1", "3", "7", "7"}, true, "7"},
        {"Next at the end", "7", {open, next, next, next, next}, {"1", "3", "7", "7"}, true, "7"},
        {"First after the end", "7", {open, next, next, next, first}, {"1", "3", "7", "7", "1"}, false, "1"},
        {"close runs nothing", "7", {open, close}, {"1"}, true, nullptr},
        {"reopen", "7", {open, close, open}, {"1", "1"}, false, "1"},
        {"open twice", "7", {open, open}, {"1"}, false, "1"},
        {"close when closed", "7", {close}, {}, true, nullptr},
    };
    // One connection serves all the cases, since their steps only read; a step that deleted rows
    // would change what the later cases see.
    OpenFixture f(basic());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Recorded r(f.connection);
        r.ds.setCommandText(contestsOf(c.league));
        for (const auto& step : c.steps) step(r.ds);
        EXPECT_EQ(r.events, c.events);
        EXPECT_EQ(r.ds.eof(), c.eof);
        // A null here marks the cases that end closed, where there is no row to read and active()
        // is checked instead.
        if (c.current)
            EXPECT_EQ(r.ds.fieldByName("PointLeagueContestID").asString, c.current);
        else
            EXPECT_FALSE(r.ds.active());
    }
}

TEST(AfterScroll, ClosedDatasetRaisesOnFirstAndNext) {
    OpenFixture f(basic());
    Recorded r(f.connection);
    r.ds.setCommandText(contestsOf("7"));
    EXPECT_THROW(r.ds.first(), data::Error);
    EXPECT_THROW(r.ds.next(), data::Error);
    // Opening and closing once shows that a dataset which had rows refuses to move just like one
    // never opened. The single recorded event comes from this opening, so neither the closing nor
    // the refused calls ran the handler.
    r.ds.setActive(true);
    r.ds.setActive(false);
    EXPECT_THROW(r.ds.first(), data::Error);
    EXPECT_THROW(r.ds.next(), data::Error);
    EXPECT_THROW(r.ds.moveTo(0), data::Error);
    EXPECT_EQ(r.events, std::vector<std::string>{"1"});
}

TEST(AfterScroll, GridMovesRunItOnlyForAnotherRow) {
    OpenFixture f(basic());
    Recorded r(f.connection);
    r.ds.setCommandText(contestsOf("7"));
    r.ds.setActive(true);
    // Rows count from 0, so row 2 is contest 7. The second call finds that row current already and
    // runs no event; going back to row 0 records contest 1 again.
    r.ds.moveTo(2);
    r.ds.moveTo(2);
    r.ds.moveTo(0);
    EXPECT_EQ(r.events, (std::vector<std::string>{"1", "7", "1"}));
    EXPECT_EQ(r.ds.currentRow(), 0);
    // Three rows allow 0 to 2. A refused move must not run the event, so the count below stays at
    // three.
    EXPECT_THROW(r.ds.moveTo(3), data::Error);
    EXPECT_THROW(r.ds.moveTo(-1), data::Error);
    EXPECT_EQ(r.events.size(), 3u);
}

TEST(AfterScroll, HandlerMayReloadAnotherDatasetAndReadsTheNewRow) {
    // The league dataset's handler reloads the contest dataset, as the window does.
    OpenFixture f(basic());
    data::DataSet leagues(f.connection);
    Recorded contests(f.connection);
    std::vector<std::string> labels;
    leagues.afterScroll = [&](data::DataSet& d) {
        std::string id = d.fieldByName("PointLeagueID").asString;
        labels.push_back(id + "  " + d.fieldByName("PointLeague").asString);
        // The dataset has to be closed before its text changes, as setCommandText raises on an
        // open one. On the first run it is closed already, and closing it again does nothing.
        contests.ds.setActive(false);
        contests.ds.setCommandText(contestsOf(id));
        contests.ds.setActive(true);
    };
    leagues.setCommandText(data::buildStatement(data::kLeagueListQuery));
    // Opening runs the handler for league 1, whose first contest is 2; the two calls of next()
    // then bring leagues 2 and 7. The labels show that the handler reads the row just reached, not
    // the one left.
    leagues.setActive(true);
    leagues.next();
    leagues.next();
    EXPECT_EQ(labels, (std::vector<std::string>{"1  Vinter", "2  Høst", "7  Sommer-cup ÆØÅ"}));
    // League 2 has no contests: its reload ran no event, so the contest fields stayed.
    EXPECT_EQ(contests.events, (std::vector<std::string>{"2", "1"}));
}

TEST(DataSet, FieldsAndCounts) {
    OpenFixture f(basic());
    data::DataSet ds(f.connection);
    ds.setCommandText(contestsOf("7"));
    // While closed, the count can be asked for and is 0, but reading a field raises.
    EXPECT_EQ(ds.recordCount(), 0);
    EXPECT_THROW(ds.fieldByName("PointLeagueContestID"), data::Error);
    ds.setActive(true);
    EXPECT_EQ(ds.recordCount(), 3);
    EXPECT_EQ(ds.columnCount(), 7);
    EXPECT_EQ(ds.columnName(2), "ContestDate");
    EXPECT_EQ(ds.columnType(2), "DateTime");
    EXPECT_EQ(ds.columnType(3), "Text");
    EXPECT_EQ(ds.columnType(4), "Integer");
    EXPECT_EQ(ds.fieldByName("pointleaguecontestid").asString, "1");  // names without regard to case
    EXPECT_EQ(ds.fieldByName("ContestDate").asString, "03.06.2023");  // midnight: the date alone
    EXPECT_EQ(ds.fieldByName("ContestName").asString, "Sommer-cup ÆØÅ runde 1");
    EXPECT_EQ(ds.fieldByName("ContestURL").asString, "https://example.org/resultater/7/runde-1.html");
    // Both the row and the column count from 0. This cell is read while row 0 is still current, so
    // cell() does not depend on the current row. Its time is not midnight and is therefore shown
    // after the date.
    EXPECT_EQ(ds.cell(1, 2).asString, "10.06.2024 18:30:00");
    EXPECT_EQ(ds.cell(1, 4).asString, "3");
    try {
        ds.fieldByName("Organizer");  // in the table, not in the result
        FAIL();
    } catch (const data::Error& e) {
        EXPECT_NE(std::string(e.what()).find("Organizer"), std::string::npos) << e.what();
    }
    // Changing the statement of an open dataset is refused and the old text stays, so
    // commandText() goes on matching the rows held. After closing, the same call is accepted.
    EXPECT_THROW(ds.setCommandText(contestsOf("1")), data::Error);
    EXPECT_EQ(ds.commandText(), contestsOf("7"));
    ds.setActive(false);
    ds.setCommandText(contestsOf("1"));
    ds.setActive(true);
    EXPECT_EQ(ds.recordCount(), 4);
}

// The same table is read from two file formats and has to give the same types and texts in both.
TEST(DataSet, AccessTypesShownAsAccessShowsThem) {
    for (const char* file : {"V1997/testV1997.mdb", "V2007/testV2007.accdb"}) {
        SCOPED_TRACE(file);
        OpenFixture f(fixtures() / "access" / file);
        data::DataSet ds(f.connection);
        // The order is part of the test: it decides which record is row 0 and which is row 1 in
        // the expectations below.
        ds.setCommandText("SELECT * FROM Table1 ORDER BY E");
        ds.setActive(true);
        // ASSERT leaves the test at once, because the loop below reads rows 0 and 1 and needs both
        // to exist.
        ASSERT_EQ(ds.recordCount(), 2);
        std::vector<std::string> types, row0, row1;
        for (int c = 0; c < ds.columnCount(); ++c) {
            types.push_back(ds.columnType(c));
            row0.push_back(ds.cell(0, c).asString);
            row1.push_back(ds.cell(1, c).asString);
        }
        EXPECT_EQ(types, (std::vector<std::string>{"Text", "Text", "Byte", "Integer", "Long", "Double", "DateTime",
                                                   "Currency", "Boolean"}));
        // Zeros are values, not missing ones: they show as 0, kr 0,00 and Nei. Only a null gives
        // empty text.
        EXPECT_EQ(row0, (std::vector<std::string>{"a", "b", "0", "0", "0", "0", "12.12.1981", "kr 0,00", "Nei"}));
        EXPECT_EQ(row1, (std::vector<std::string>{"abcdefg", "hijklmnop", "2", "222", "333333333", "444,555",
                                                  "21.09.1974", "kr 3,50", "Ja"}));
    }
}

TEST(DataSet, NullValuesReadAsEmptyText) {
    OpenFixture f(fixtures() / "zkt" / "null_links" / "V2010.accdb");
    data::DataSet ds(f.connection);
    ds.setCommandText(data::buildStatement(data::kOrphanContestQuery));
    ds.setActive(true);
    ASSERT_EQ(ds.recordCount(), 1);
    EXPECT_EQ(ds.fieldByName("PointLeagueContestID").asString, "6");
    EXPECT_EQ(ds.fieldByName("PointLeagueID").asString, "");
    // The text alone cannot tell a null from an empty string; isNull can.
    EXPECT_TRUE(ds.fieldByName("PointLeagueID").isNull);
    EXPECT_EQ(ds.fieldByName("ContestDate").asString, "");
    EXPECT_EQ(ds.fieldByName("ContestSession").asString, "");
}

TEST(DataSet, OpenDatasetIsAFixedSnapshot) {
    OpenFixture f(fixtures() / "zkt" / "orphans" / "V2016.accdb");
    auto& c = f.connection;
    // Both datasets are opened before the first delete, so their rows show the file as it was
    // then.
    data::DataSet players(c), contests(c);
    players.setCommandText(data::buildStatement(data::kOrphanPlayerQuery));
    players.setActive(true);
    contests.setCommandText(data::buildStatement(data::kOrphanContestQuery));
    contests.setActive(true);
    // Delete while walking: every row the datasets were opened with is still visited.
    std::vector<std::string> walked;
    contests.first();
    while (!contests.eof()) {
        std::string id = contests.fieldByName("PointLeagueContestID").asString;
        walked.push_back(id);
        // Each contest has four player rows. They go first: deleting the contest before them would
        // leave them pointing at a contest that no longer exists.
        EXPECT_EQ(execute(c, data::buildStatement(data::kDeletePlayersCommand, id)), 4);
        EXPECT_EQ(execute(c, data::buildStatement(data::kDeleteContestCommand, id)), 1);
        // The row just deleted from the file is still in the snapshot, so moving on from it works
        // and the walk ends after two contests.
        contests.next();
    }
    EXPECT_EQ(walked.size(), 2u);
    EXPECT_EQ(contests.recordCount(), 2);
    std::vector<int> deleted;
    // The five rows carry only two different contest ids, three rows with one and two with the
    // other, and walk() yields an id for every row. Most of these deletes are therefore repeats,
    // which must return 0 and not fail.
    for (const auto& id : walk(players, "PointLeagueContestID"))
        deleted.push_back(execute(c, data::buildStatement(data::kDeletePlayersCommand, id)));
    // The first run for an id deletes all of its rows; the later ones find none.
    EXPECT_EQ(deleted, (std::vector<int>{3, 0, 0, 2, 0}));
    EXPECT_EQ(players.recordCount(), 5);
    // Only closing and opening again runs the query anew: the count stays 5 until then, although
    // the rows are gone from the file.
    players.setActive(false);
    players.setActive(true);
    EXPECT_EQ(players.recordCount(), 0);
}

TEST(DataSet, StatementsThatChangeTheDatabaseAreNotQueries) {
    OpenFixture f(basic());
    data::DataSet ds(f.connection);
    // The delete is a valid one that execute() would carry out. Setting it as text is accepted;
    // opening raises, leaves the dataset closed and must not have removed league 2, which the
    // query below confirms.
    ds.setCommandText(data::buildStatement(data::kDeleteLeagueCommand, "2"));
    EXPECT_THROW(ds.setActive(true), data::Error);
    EXPECT_FALSE(ds.active());
    EXPECT_EQ(query(f.connection, data::buildStatement(data::kLeagueListQuery), "PointLeagueID"),
              (std::vector<std::string>{"1", "2", "7"}));
}

TEST(Connection, OpensExactlyTheNamedFile) {
    OpenFixture f(basic());  // its folder's name holds blanks, a semicolon and quotes
    EXPECT_TRUE(f.connection.connected());
    EXPECT_EQ(f.connection.connectionString(), "Data Source=" + f.copy.file.string());
    EXPECT_THROW(f.connection.setConnectionString("Data Source=/elsewhere.mdb"), data::Error);
    // This provider name is one of those accepted on a closed connection, so the refusal can only
    // come from the connection being open.
    EXPECT_THROW(f.connection.setProvider("Microsoft.ACE.OLEDB.12.0"), data::Error);
    f.connection.setConnected(true);  // already open: nothing happens
    f.connection.setConnected(false);
    EXPECT_FALSE(f.connection.connected());
    // With the connection closed, both ways of running a statement raise: execute() here and
    // opening a dataset below.
    EXPECT_THROW(execute(f.connection, data::buildStatement(data::kDeleteLeagueCommand, "2")), data::Error);
    data::DataSet ds(f.connection);
    ds.setCommandText(data::buildStatement(data::kLeagueListQuery));
    EXPECT_THROW(ds.setActive(true), data::Error);
    f.connection.setConnectionString("Data Source=" + f.copy.file.string());
    f.connection.setConnected(true);
    // The dataset whose opening failed above is used again without setting its text a second time:
    // a failed opening leaves it closed but usable.
    ds.setActive(true);
    EXPECT_EQ(ds.recordCount(), 3);
}

TEST(Connection, FailuresSayWhatWentWrong) {
    FixtureCopy copy(basic());
    struct Case {
        std::string connectionString;
        std::string inMessage;
    };
    // Each case pairs a connection string with a piece of text the message must contain. A bad
    // path has to be named, a string that does not begin with the key must be told which key is
    // expected, and a protected file must mention the password.
    const Case cases[] = {
        {"Data Source=" + (copy.dir / "missing.mdb").string(), "missing.mdb"},
#ifndef _WIN32  // Windows drops the blanks at the end of a file's name: there it names the file
        {"Data Source=" + copy.file.string() + " ", "V2000.mdb "},
#endif
        {"Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + copy.file.string(), "Data Source="},
        {"", "Data Source="},
        {"Data Source=" + (fixtures() / "access" / "encrypted" / "pwd-jet4.mdb").string(), "password"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.connectionString);
        data::Connection conn;
        // This call stands outside the try block: even a malformed string is accepted here, and
        // the error has to come from connecting.
        conn.setConnectionString(c.connectionString);
        try {
            conn.setConnected(true);
            // ADD_FAILURE notes the failure and goes on, so the remaining cases still run; FAIL
            // would leave the test.
            ADD_FAILURE() << "connected";
        } catch (const data::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
        }
        EXPECT_FALSE(conn.connected());
    }
}

// A damaged file gives an error with a message, never a crash, from connecting through every query.
TEST(Connection, DamagedFilesFailWithAMessage) {
    const std::string original = readBytes(fixtures() / "zkt" / "orphans" / "V2010.accdb");
    const std::vector<std::string> queries = {
        data::buildStatement(data::kLeagueListQuery), data::buildStatement(data::kContestListQuery, "1"),
        data::buildStatement(data::kOrphanContestQuery), data::buildStatement(data::kOrphanPlayerQuery)};
    int failures = 0;
    // Every offset is used twice: once the file ends there, once the 4096 bytes from there on are
    // altered. Offset 0 gives an empty file in the first case and a damaged beginning in the
    // second.
    for (std::size_t cut : {std::size_t(0), std::size_t(100), std::size_t(4096), std::size_t(3 * 4096),
                            original.size() / 4, original.size() / 2, original.size() - 4096}) {
        for (bool scramble : {false, true}) {
            SCOPED_TRACE(std::to_string(cut) + (scramble ? " scrambled" : " cut"));
            FixtureCopy copy(fixtures() / "zkt" / "orphans" / "V2010.accdb");
            std::string damaged = original;
            if (scramble) {
                // The mask runs from 0x5A to 0x60 and is never 0, so every byte in the range
                // really changes. The std::min keeps the loop inside the file for offsets near its
                // end.
                for (std::size_t i = cut; i < std::min(damaged.size(), cut + 4096); ++i)
                    damaged[i] = static_cast<char>(damaged[i] ^ static_cast<char>(0x5A + i % 7));
            } else {
                damaged.resize(cut);
            }
            // The stream is a temporary and closes at the end of this statement, so the bytes are
            // written out before the connection opens the file.
            std::ofstream(copy.file, std::ios::binary | std::ios::trunc) << damaged;
            try {
                data::Connection conn;
                conn.setConnectionString(copy.connectionString());
                conn.setConnected(true);
                for (const auto& q : queries) {
                    // Each query has its own try block, so an error in one does not keep the
                    // others from running. The outer one catches a file that cannot even be
                    // opened.
                    try {
                        data::DataSet ds(conn);
                        ds.setCommandText(q);
                        ds.setActive(true);
                        // Every cell is read as well, so that an error which shows up only when a
                        // value is fetched is counted too.
                        for (int r = 0; r < ds.recordCount(); ++r)
                            for (int c = 0; c < ds.columnCount(); ++c) (void)ds.cell(r, c);
                    } catch (const data::Error& e) {
                        ++failures;
                        EXPECT_GT(std::string(e.what()).size(), 5u);
                    }
                }
            } catch (const data::Error& e) {
                ++failures;
                EXPECT_GT(std::string(e.what()).size(), 5u);
            }
        }
    }
    // Not every kind of damage has to fail, as it may lie where these queries do not read. If none
    // failed at all, though, the loop would have tested nothing.
    EXPECT_GT(failures, 0);
}

TEST(Command, ReturnsRowsDeletedAndReportsEngineErrors) {
    OpenFixture f(fixtures() / "zkt" / "missing_column" / "V2007.accdb");
    auto& c = f.connection;
    EXPECT_EQ(execute(c, data::buildStatement(data::kDeletePlayersCommand, "999")), 3);
    // The same delete again finds no rows. That is a result of 0, not an error.
    EXPECT_EQ(execute(c, data::buildStatement(data::kDeletePlayersCommand, "999")), 0);
    EXPECT_EQ(execute(c, data::buildStatement(data::kDeleteLeagueContestsCommand, "40")), 2);
    // A SELECT is accepted by execute() and counts as 0 rows deleted.
    EXPECT_EQ(execute(c, data::buildStatement(data::kLeagueListQuery)), 0);
    // This fixture's contest table has no ContestURL column. The message has to name the missing
    // column, and below the missing table, rather than only say that the statement failed.
    try {
        execute(c, "DELETE FROM  PointLeagueContest WHERE  ContestURL = 'x'");
        FAIL();
    } catch (const data::Error& e) {
        EXPECT_NE(std::string(e.what()).find("no such column: ContestURL"), std::string::npos) << e.what();
    }
    try {
        execute(c, "DELETE FROM  PointLeagueContestX WHERE  PointLeagueID = 1");
        FAIL();
    } catch (const data::Error& e) {
        EXPECT_NE(std::string(e.what()).find("no such table: PointLeagueContestX"), std::string::npos) << e.what();
    }
}

// A delete that an enforced relationship refuses part-way leaves the file as it was, byte for byte.
TEST(Command, RefusalPartWayLeavesTheFileUnchanged) {
    // Table3 rows 10 to 13; Table1 refers to 10, 11 and 13 through an enforced relationship without
    // cascade, so 12 can go but 13 cannot.
    for (const char* file : {"V2000/indexTestV2000.mdb", "V1997/indexTestV1997.mdb"}) {
        SCOPED_TRACE(file);
        OpenFixture f(fixtures() / "access" / file);
        std::string before = readBytes(f.copy.file);
        // The first two statements cover row 12 as well as row 13, so if the delete of 12 stayed
        // in place after 13 was refused, the comparison of bytes would show it.
        for (const char* statement :
             {"DELETE FROM Table3 WHERE id IN (12, 13)", "DELETE FROM Table3 WHERE id >= 12", "DELETE FROM Table3"}) {
            SCOPED_TRACE(statement);
            try {
                execute(f.connection, statement);
                ADD_FAILURE() << "the refusal was not reported";
            } catch (const data::Error& e) {
                EXPECT_NE(std::string(e.what()).find("Table3"), std::string::npos) << e.what();
            }
            EXPECT_EQ(readBytes(f.copy.file), before);
            // The journal must be gone too: undoing the delete includes removing the file it left
            // beside the database.
            EXPECT_FALSE(fs::exists(f.copy.file.string() + "-journal"));
        }
        EXPECT_EQ(query(f.connection, "SELECT id FROM Table3 ORDER BY id", "id"),
                  (std::vector<std::string>{"10", "11", "12", "13"}));
        // The connection goes on working, and the row nothing refers to can go on its own.
        EXPECT_EQ(execute(f.connection, "DELETE FROM Table3 WHERE id = 12"), 1);
        f.connection.setConnected(false);
        // This delete went through, so the bytes must differ now. It also shows that the equal
        // bytes above were not just a file that never gets written.
        EXPECT_NE(readBytes(f.copy.file), before);
        // The file is opened afresh by the engine, after the connection has closed, and its own
        // check must find nothing wrong with what the delete wrote.
        auto db = engine::Database::open(f.copy.file, engine::OpenMode::ReadOnly);
        EXPECT_EQ(db->check().problems, std::vector<std::string>{});
    }
}

TEST(Connection, ReadOnlyFileOrFolderIsReadButNotChanged) {
    struct Case {
        const char* what;
        bool folder;
        const char* inMessage;
    };
    const Case cases[] = {{"read-only file", false, "read-only"}, {"read-only folder", true, "folder"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
#ifdef _WIN32
        if (c.folder) continue;  // Windows never enforces a folder's read-only mark
#endif
        FixtureCopy copy(fixtures() / "zkt" / "orphans" / "V2003.mdb");
        // In the folder case only the folder loses its write permission and the file keeps its
        // own. Reading must work in both cases, and the delete must fail with a message that names
        // the right obstacle.
        const fs::path target = c.folder ? copy.dir : copy.file;
        const auto perms = fs::status(target).permissions();
        fs::permissions(target, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
        std::string before = readBytes(copy.file);
        {
            // The inner block ends the connection before the permissions are put back and the
            // bytes compared.
            data::Connection conn;
            conn.setConnectionString(copy.connectionString());
            conn.setConnected(true);
            EXPECT_EQ(query(conn, data::buildStatement(data::kOrphanPlayerQuery), "PointLeagueContestID").size(), 5u);
            try {
                execute(conn, data::buildStatement(data::kDeletePlayersCommand, "999"));
                ADD_FAILURE() << "deleted from a read-only database";
            } catch (const data::Error& e) {
                EXPECT_NE(std::string(e.what()).find(c.inMessage), std::string::npos) << e.what();
            }
        }
        fs::permissions(target, perms);
        EXPECT_EQ(readBytes(copy.file), before);
    }
}

TEST(Command, OnlyDeletesChangeTheFile) {
    OpenFixture f(basic());
    std::string before = readBytes(f.copy.file);
    // The last entry begins with a delete that would be allowed on its own. The whole text is
    // refused before any of it takes effect, so league 2 is still there at the end.
    for (const char* statement :
         {"UPDATE PointLeague SET PointLeague = 'x'", "INSERT INTO PointLeague (PointLeagueID) VALUES (99)",
          "DROP TABLE PointLeague", "CREATE TABLE x(y)", "PRAGMA writable_schema=1",
          "DELETE FROM PointLeague WHERE PointLeagueID = 2; DELETE FROM PointLeague"}) {
        SCOPED_TRACE(statement);
        EXPECT_THROW(execute(f.connection, statement), data::Error);
        EXPECT_EQ(readBytes(f.copy.file), before);
    }
    EXPECT_EQ(query(f.connection, data::buildStatement(data::kLeagueListQuery), "PointLeagueID"),
              (std::vector<std::string>{"1", "2", "7"}));
}

}  // namespace
}  // namespace vz::testing
