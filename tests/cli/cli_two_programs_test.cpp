// The window's connection kept open while another program changes the file: every statement that
// begins afterwards reads the new contents (a contest the other program deleted is gone from the
// re-queried list, and the next deletion acts on the file as it now is), nothing is written from
// the old image, and no journal stays beside the file once both have closed it.
#include <gtest/gtest.h>

#include "cli_process.h"
#include "data/ado.h"
#include "data/tournament/tournament_ops.h"
#include "engine/pager/pager.h"

using namespace vz::clitest;

namespace {

std::vector<std::string> contestIds(vz::data::DataSet& contests) {
    std::vector<std::string> ids;
    for (contests.first(); !contests.eof(); contests.next())
        ids.push_back(contests.fieldByName("PointLeagueContestID").asString);
    return ids;
}

int rowCount(const fs::path& db, const char* table) {
    vz::data::Connection c;
    c.setConnectionString("Data Source=" + db.string());
    c.setConnected(true);
    vz::data::DataSet ds(c);
    ds.setCommandText(std::string("SELECT * FROM ") + table);
    ds.setActive(true);
    return ds.recordCount();
}

class TwoPrograms : public ::testing::TestWithParam<const char*> {};

TEST_P(TwoPrograms, AStatementAfterTheOtherProgramsDeleteActsOnTheNewContents) {
    vz::fixture::Copy copy(fixtures() / "zkt/basic" / GetParam());
    {
        vz::data::Connection connection;
        connection.setConnectionString("Data Source=" + copy.file.string());
        connection.setConnected(true);
        vz::data::DataSet leagues(connection), contests(connection), orphans(connection);
        vz::data::Command command(connection);
        vz::data::TournamentOps ops(leagues, contests, orphans, command);

        ops.loadContests("7");
        ASSERT_EQ(contestIds(contests), (std::vector<std::string>{"1", "3", "7"}));

        const Outcome other = runCli({"delete-contest", copy.file.string(), "3", "--yes"});
        ASSERT_EQ(other.exitCode, 0) << other.err;

        ops.loadContests("7");  // as choosing the league again in the window does
        EXPECT_EQ(contestIds(contests), (std::vector<std::string>{"1", "7"}));
        ops.deleteContest("7");
        ops.loadContests("7");
        EXPECT_EQ(contestIds(contests), (std::vector<std::string>{"1"}));
    }
    EXPECT_FALSE(fs::exists(vz::engine::Pager::journalPath(copy.file))) << "no journal once the file is closed";

    const Outcome check = runCli({"check", copy.file.string()});
    EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
    EXPECT_EQ(rowCount(copy.file, "PointLeagueContest"), 5);
    EXPECT_EQ(rowCount(copy.file, "PointLeaguePlayer"), 34 - 8 - 3) << "contest 3's players and contest 7's";
}

INSTANTIATE_TEST_SUITE_P(Basic, TwoPrograms, ::testing::Values("V2003.mdb", "V2010.accdb"),
                         [](const auto& param) { return std::string(param.param).substr(0, 5); });

}  // namespace
