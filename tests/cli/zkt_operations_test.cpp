// clean, delete-league and delete-contest, each run as the real program on a fresh copy of every
// tournament fixture in every format, must leave exactly the expected database (the fixture's
// after-operation dump, header lines aside) and a database whose check finds nothing wrong.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "cli_process.h"
#include "dump_compare.h"

namespace vz::clitest {
namespace {

using vz::testing::Json;

struct Param {
    std::string scenario;
    std::string file;  // V2000.mdb, ...
    std::string stem() const { return file.substr(0, file.find('.')); }
};

void PrintTo(const Param& p, std::ostream* os) { *os << p.scenario << "/" << p.file; }

std::vector<Param> allParams() {
    std::vector<Param> out;
    std::vector<fs::path> folders;
    for (const auto& e : fs::directory_iterator(fixtures() / "zkt"))
        if (e.is_directory() && e.path().filename() != "large") folders.push_back(e.path());
    std::sort(folders.begin(), folders.end());
    for (const auto& folder : folders) {
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(folder)) {
            const auto ext = e.path().extension();
            if (ext == ".mdb" || ext == ".accdb") files.push_back(e.path().filename().string());
        }
        std::sort(files.begin(), files.end());
        for (const auto& f : files) out.push_back({folder.filename().string(), f});
    }
    return out;
}

std::string paramName(const ::testing::TestParamInfo<Param>& info) {
    return info.param.scenario + "_" + info.param.stem();
}

// The dump without the lines that name the file and its format: after-operation dumps of one
// scenario are the same in every format apart from them.
Json withoutHeader(Json dump) {
    auto& f = dump.fields;
    f.erase(std::remove_if(f.begin(), f.end(),
                           [](const auto& kv) {
                               return kv.first == "file" || kv.first == "format" || kv.first == "versionByte" ||
                                      kv.first == "pageSize";
                           }),
            f.end());
    for (const char* key : {"file", "format", "versionByte", "pageSize"}) f.emplace_back(key, Json{});
    return dump;
}

const Json& tableOf(const Json& dump, const std::string& name) {
    for (const Json& t : dump.get("tables")->items)
        if (t.get("name")->text == name) return t;
    throw std::runtime_error("no table " + name);
}

std::optional<long long> number(const Json& j) {
    if (j.kind != Json::Kind::Number) return std::nullopt;
    return std::stoll(j.text);
}

// The lowest point league id, and the lowest contest id of that league, from a dump.
struct Lowest {
    std::optional<long long> league, contestOfLeague, anyContest;
};

Lowest lowestIds(const Json& dump) {
    Lowest l;
    for (const Json& row : tableOf(dump, "PointLeague").get("rows")->items)
        if (auto id = number(row.items[0]); id && (!l.league || *id < *l.league)) l.league = id;
    for (const Json& row : tableOf(dump, "PointLeagueContest").get("rows")->items) {
        const auto id = number(row.items[0]);
        if (!id) continue;
        if (!l.anyContest || *id < *l.anyContest) l.anyContest = id;
        if (l.league && number(row.items[1]) == l.league && (!l.contestOfLeague || *id < *l.contestOfLeague))
            l.contestOfLeague = id;
    }
    return l;
}

class ZktOperation : public ::testing::TestWithParam<Param> {
protected:
    fs::path folder() const { return fixtures() / "zkt" / GetParam().scenario; }
    fs::path source() const { return folder() / GetParam().file; }
    fs::path expected(const std::string& suffix) const { return folder() / (GetParam().stem() + suffix); }
    // This scenario's contest table lacks a column the contest list query names.
    bool contestListFails() const { return GetParam().scenario == "missing_column"; }

    Json original() const { return testing::parseJson(readBytes(expected(".json"))); }

    void expectState(const FixtureCopy& copy, const fs::path& expectedDump) {
        const Outcome dump = runCli({"dump", copy.path()});
        ASSERT_EQ(dump.exitCode, 0) << dump.err;
        const auto diffs = testing::compareDumps(withoutHeader(testing::parseJson(readBytes(expectedDump))),
                                                 withoutHeader(testing::parseJson(dump.out)));
        for (const auto& d : diffs) ADD_FAILURE() << expectedDump.filename().string() << ": " << d;
        const Outcome check = runCli({"check", copy.path()});
        EXPECT_EQ(check.exitCode, 0) << check.out << check.err;
        EXPECT_EQ(check.out.substr(0, 3), "OK\n") << check.out;
    }

    // A refused operation leaves the file exactly as it was, byte for byte.
    void expectUntouched(const FixtureCopy& copy) {
        EXPECT_TRUE(readBytes(copy.file) == readBytes(source())) << "the file was changed";
        EXPECT_FALSE(fs::exists(copy.dir / (GetParam().stem() + ".ldb")));
        EXPECT_FALSE(fs::exists(copy.dir / (GetParam().stem() + ".laccdb")));
    }
};

TEST_P(ZktOperation, CleanLeavesTheStateWithEmptyLinksCountedAsOrphans) {
    FixtureCopy copy(source());
    const Outcome run = runCli({"clean", copy.path(), "--yes"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("vezediri-cli:"), std::string::npos) << run.err;
    const fs::path nullOrphan = expected(".after_A_nullorphan.json");
    expectState(copy, fs::exists(nullOrphan) ? nullOrphan : expected(".after_A.json"));
}

TEST_P(ZktOperation, DeleteLeagueOfTheLowestIdLeavesStateB) {
    FixtureCopy copy(source());
    const Lowest lowest = lowestIds(original());
    if (!lowest.league) {
        // No league to delete: any id is unknown, and nothing changes.
        const Outcome run = runCli({"delete-league", copy.path(), "1", "--yes"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("no point league with id 1"), std::string::npos) << run.err;
        expectUntouched(copy);
        expectState(copy, expected(".after_B.json"));
        return;
    }
    const Outcome run = runCli({"delete-league", copy.path(), std::to_string(*lowest.league), "--yes"});
    if (contestListFails()) {
        // The league's contests cannot be listed, as the window cannot show them: nothing goes.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("cannot list the contests of point league"), std::string::npos) << run.err;
        expectUntouched(copy);
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectState(copy, expected(".after_B.json"));
}

TEST_P(ZktOperation, DeleteContestOfTheLowestLeaguesLowestContestLeavesStateC) {
    FixtureCopy copy(source());
    const Lowest lowest = lowestIds(original());
    if (!lowest.contestOfLeague) {
        // No league, or it has no contest: nothing to delete. A contest that no league lists (an
        // orphan) is refused and left for the clean-up.
        ASSERT_FALSE(lowest.league) << "every fixture's lowest league has contests";
        ASSERT_TRUE(lowest.anyContest);
        const Outcome run = runCli({"delete-contest", copy.path(), std::to_string(*lowest.anyContest), "--yes"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("belongs to no point league"), std::string::npos) << run.err;
        expectUntouched(copy);
        expectState(copy, expected(".after_C.json"));
        return;
    }
    const Outcome run = runCli({"delete-contest", copy.path(), std::to_string(*lowest.contestOfLeague), "--yes"});
    if (contestListFails()) {
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("cannot list the contests of point league"), std::string::npos) << run.err;
        expectUntouched(copy);
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    expectState(copy, expected(".after_C.json"));
}

INSTANTIATE_TEST_SUITE_P(Zkt, ZktOperation, ::testing::ValuesIn(allParams()), paramName);

}  // namespace
}  // namespace vz::clitest
