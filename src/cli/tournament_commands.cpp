// The tournament operations from the command line: the window's three list queries, printed for
// scripts as they are stepped, and its three deletions (the orphan clean-up, a point league, a
// contest), each run through the very deletion sequences the window runs and each asking first, as
// the window does, naming what it deletes.
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "commands.h"
#include "data/statements.h"
#include "engine/base/path_text.h"
#include "opened_database.h"
#include "progress_line.h"
#include "prompt.h"
#include "sql/stepped_statement.h"
#include "tournament_session.h"
#include "uninterrupted.h"

namespace vz::cli {
namespace {

// Runs the tournament subcommands, each tied to its handler by a registration at the end. A
// handler parses its arguments before opening the database, so a usage error touches no file. The
// listings read through OpenedDatabase and print through an OutputBuffer; the deletions work on a
// TournamentSession, whose ops run the statements. Deleting a league or contest means finding it
// first with selectLeague or selectContest and then going through confirmedDeletion, while the
// clean-up asks from inside cleanOrphans.
struct Arguments {
    // The database file, then the id where the command takes one. parse has checked the count, so
    // the handlers index this without testing.
    std::vector<std::string> positional;
    bool yes = false;
    bool showStatements = false;
    Layout layout = Layout::TabSeparated;
};

// Options may stand anywhere; "--" ends them. A negative id ("-3") is a value, not an option.
Arguments parse(const std::vector<std::string>& args, bool deleting, std::size_t positionals) {
    Arguments a;
    bool optionsEnded = false;
    for (const std::string& arg : args) {
        // A lone "-" fails the length test and counts as a value. Asking keyValue here keeps the
        // test in step with idArgument, which reads ids through the same function.
        if (!optionsEnded && arg.size() > 1 && arg[0] == '-' && !keyValue(arg)) {
            // Reached only while options are still open, so a second "--" is stored as a
            // positional.
            if (arg == "--")
                optionsEnded = true;
            else if (deleting && (arg == "--yes" || arg == "-y"))
                a.yes = true;
            else if (deleting && arg == "--show-statements")
                a.showStatements = true;
            else if (!deleting && arg == "--csv")
                a.layout = Layout::Csv;
            else
                throw UsageError{"unknown option '" + arg + "'"};
            continue;
        }
        a.positional.push_back(arg);
    }
    // A surplus argument is refused just like a missing one. The handlers pass 1 or 2 here, hence
    // the two messages.
    if (a.positional.size() != positionals)
        throw UsageError{positionals == 1 ? "expects a database file" : "expects a database file and an id"};
    return a;
}

// Text that is no decimal key, or a number that does not fit 64 bits, becomes a usage error. The
// caller's words open the message: "the contest" gives "the contest id must be a whole number".
std::int64_t idArgument(const std::string& text, const char* what) {
    const auto id = keyValue(text);
    if (!id) throw UsageError{std::string(what) + " id must be a whole number, not '" + text + "'"};
    return *id;
}

// The callback keeps a reference to out, so the stream must outlive the session's use of it. The
// flush hands on each statement at once instead of when a buffer fills.
void showStatements(TournamentSession& session, std::ostream& out) {
    session.ops.onStatement = [&out](const std::string& statement) { out << statement << "\n" << std::flush; };
}

// Asks the window's question about what is named, then runs the deletion and says what it did, to
// the end (an interrupt waits for both). False, and nothing deleted, when the answer is no.
bool confirmedDeletion(TournamentSession& session, const Arguments& a, std::string_view question,
                       const TournamentSession::Named& what, std::ostream& out, const std::function<void()>& deletion) {
    // Signals are not held back yet, so an interrupt can still end the program while the question
    // is open.
    if (!confirmDeletion(data::buildQuestion(question, what.id, what.name), a.yes, processPromptChannel()))
        return false;
    if (a.showStatements) showStatements(session, out);
    // The hold ends when this function returns or when deletion throws, so a signal that came
    // meanwhile takes effect before the caller sees the result.
    const Uninterrupted running;
    deletion();
    return true;
}

// ---- Lists ------------------------------------------------------------------------------------

// Opened as the window opens a database: only an existing file, so a missing one is not created.
OpenedDatabase openTournament(const std::string& path) {
    // With an error_code, a path that cannot be examined counts as no file and gets the message
    // below instead of a filesystem_error.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(engine::pathFromUtf8(path), ec))
        throw std::runtime_error("no such database file: " + path);
    return OpenedDatabase(path);
}

// The key text of the first row of the league list whose id is that number, as a click on it in
// the league grid would pick it; nullopt when the list has none.
std::optional<std::string> listedLeague(OpenedDatabase& db, std::int64_t leagueId) {
    // Steps through the same list that 'leagues' prints and stops at the first match. The caller
    // builds the contest query from the key text returned, not from the number.
    sql::SteppedStatement list(*db.session, data::buildStatement(data::kLeagueListQuery));
    int column = -1;
    for (int c = 0; c < list.columnCount(); ++c)
        if (list.columnName(c) == "PointLeagueID") column = c;
    if (column < 0) throw std::runtime_error("The result has no column PointLeagueID.");
    while (list.step()) {
        std::string key = list.text(column);
        // A key that is not a whole number gives nullopt, which never equals leagueId, so such a
        // row is passed over.
        if (keyValue(key) == leagueId) return key;
    }
    return std::nullopt;
}

int leaguesCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    // Passing false for deleting makes --yes and --show-statements unknown options here and lets
    // --csv through.
    const Arguments a = parse(args, false, 1);
    OpenedDatabase db = openTournament(a.positional[0]);
    OutputBuffer buffer(out);
    db.print(data::buildStatement(data::kLeagueListQuery), buffer, a.layout);
    return 0;
}

int contestsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    const Arguments a = parse(args, false, 2);
    const std::int64_t leagueId = idArgument(a.positional[1], "the point league");
    OpenedDatabase db = openTournament(a.positional[0]);
    // Looking the league up first turns an unlisted id into an error before anything is written to
    // out.
    const auto league = listedLeague(db, leagueId);
    if (!league) throw std::runtime_error("no point league with id " + std::to_string(leagueId));
    OutputBuffer buffer(out);
    try {
        db.print(data::buildStatement(data::kContestListQuery, *league), buffer, a.layout);
    } catch (const std::exception& e) {
        // Whatever std::exception building or printing raises is rethrown as a runtime_error that
        // names the league, so callers no longer see the original type.
        throw std::runtime_error("cannot list the contests of point league " + *league + ": " + e.what());
    }
    return 0;
}

// The counts come first, so both lists are printed into memory as their queries are stepped, then
// handed on: what is held is the text printed, never the queries' values.
int orphansCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream&) {
    const Arguments a = parse(args, false, 1);
    OpenedDatabase db = openTournament(a.positional[0]);
    std::ostringstream players, contests;
    std::size_t playerCount = 0, contestCount = 0;
    {
        // The block ends this buffer's life before players is read below, so nothing is left to be
        // written when its text is taken.
        OutputBuffer buffer(players);
        playerCount = db.print(data::buildStatement(data::kOrphanPlayerQuery), buffer, a.layout);
    }
    {
        OutputBuffer buffer(contests);
        contestCount = db.print(data::buildStatement(data::kOrphanContestQuery), buffer, a.layout);
    }
    OutputBuffer buffer(out);
    FieldWriter counts(buffer, a.layout);
    counts.text("orphanContests");
    counts.text("orphanPlayers");
    counts.endRow();
    counts.integer(static_cast<std::int64_t>(contestCount));
    counts.integer(static_cast<std::int64_t>(playerCount));
    counts.endRow();
    // endRow with no field before it writes just a line break, which is the blank line. One
    // contest and two player rows give the header, a row with 1 and 2, then this.
    counts.endRow();
    // The list is already laid out in a.layout, so it goes straight to the buffer; counts.text
    // would escape its tabs and line breaks or wrap it in quotes.
    buffer.put(contests.view());
    counts.endRow();
    buffer.put(players.view());
    return 0;
}

// ---- Deletions --------------------------------------------------------------------------------

int cleanCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = parse(args, true, 1);
    TournamentSession session(a.positional[0]);
    // Has to be set before cleanOrphans, since that single call both asks and deletes.
    if (a.showStatements) showStatements(session, out);
    const PromptChannel channel = processPromptChannel();
    bool agreed = false;
    // The question callback prints these counts, so it relies on the last callback having stored
    // them first. The return value then replaces them for the report.
    data::TournamentOps::OrphanCounts found;
    // Optional because the hold begins inside the callback, on a yes, yet must outlast both the
    // callback and cleanOrphans. Declared out here, it lasts until the report is flushed.
    std::optional<Uninterrupted> running;
    {
        // The block ends the progress line before the outcome is reported. The flag tells it
        // whether stderr is a terminal.
        ProgressLine progress(err, ::isatty(STDERR_FILENO) == 1, "vezediri-cli: cleaning up");
        found = session.ops.cleanOrphans(
            [&](const std::string& q) {
                channel.out << "Found " << found.contests << " orphan contest(s) and " << found.players
                            << " orphan player row(s).\n";
                agreed = confirmDeletion(q, a.yes, channel);
                // Starting the hold before cleanOrphans receives the yes leaves no gap between the
                // answer and the first deletion.
                if (agreed) running.emplace();
                return agreed;
            },
            [&progress](int done, int total) { progress(done, total); },
            [&found](const data::TournamentOps::OrphanCounts& c) { found = c; });
    }
    // agreed also stays false when the question is never put, so this case must be settled before
    // the test below, or a database without orphans would count as declined.
    if (found.contests == 0 && found.players == 0) {
        out << "No orphans found; nothing deleted.\n";
        return 0;
    }
    if (!agreed) return declined(err);
    out << "Deleted " << found.contests << " orphan contest(s) with their player rows and " << found.players
        << " orphan player row(s).\n"
        << std::flush;
    return 0;
}

int deleteLeagueCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = parse(args, true, 2);
    const std::int64_t leagueId = idArgument(a.positional[1], "the point league");
    TournamentSession session(a.positional[0]);
    // Besides finding the row, this loads the league's contests into session.contests, which the
    // count below reads.
    const auto league = session.selectLeague(leagueId);
    if (!league) throw std::runtime_error("no point league with id " + std::to_string(leagueId) + "; nothing deleted");
    // Read before the deletion, so the report gives the number of contests that were listed when
    // the question was asked.
    const int contests = session.contests.recordCount();
    const bool deleted = confirmedDeletion(session, a, data::kLeagueDeletionQuestion, *league, out, [&] {
        session.ops.deleteLeague(league->id);
        out << "Deleted point league " << league->id << " " << league->name << " with its " << contests
            << " contest(s) and their player rows.\n"
            << std::flush;
    });
    return deleted ? 0 : declined(err);
}

int deleteContestCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Arguments a = parse(args, true, 2);
    const std::int64_t contestId = idArgument(a.positional[1], "the contest");
    TournamentSession session(a.positional[0]);
    // Searches league by league, so it may run one contest query for each league before it gives
    // up.
    const auto contest = session.selectContest(contestId);
    if (!contest) {
        // Serves only to choose the message: both ways out of this block throw before any deletion
        // starts.
        if (session.isOrphanContest(contestId))
            throw std::runtime_error("contest " + std::to_string(contestId) +
                                     " belongs to no point league, so no contest list shows it; 'clean' "
                                     "deletes it with the other orphans; nothing deleted");
        throw std::runtime_error("no contest with id " + std::to_string(contestId) + "; nothing deleted");
    }
    const bool deleted = confirmedDeletion(session, a, data::kContestDeletionQuestion, *contest, out, [&] {
        session.ops.deleteContest(contest->id);
        out << "Deleted contest " << contest->id << " " << contest->name << " with its player rows.\n" << std::flush;
    });
    return deleted ? 0 : declined(err);
}

// The usage texts are kept in step with parse by hand: --csv belongs to the lists, --yes and
// --show-statements to the deletions. parse also takes -y for --yes.
const CommandRegistration leaguesReg{
    {"leagues", "leagues FILE [--csv]", "list the point leagues (id and name), header first", leaguesCommand}};
const CommandRegistration contestsReg{{"contests", "contests FILE LEAGUEID [--csv]",
                                       "list the contests of that point league, header first", contestsCommand}};
const CommandRegistration orphansReg{{"orphans", "orphans FILE [--csv]",
                                      "count the orphan contests and player rows, then list both, a blank line "
                                      "before each list",
                                      orphansCommand}};
const CommandRegistration cleanReg{
    {"clean", "clean FILE [--yes] [--show-statements]",
     "delete orphan contests with their player rows, then orphan player rows, after asking", cleanCommand}};
// FILE and ID are the two positionals its handler asks parse for; 'clean' names no row and takes
// the file alone.
const CommandRegistration deleteLeagueReg{
    {"delete-league", "delete-league FILE ID [--yes] [--show-statements]",
     "delete a point league with its contests and their player rows, after asking", deleteLeagueCommand}};
const CommandRegistration deleteContestReg{{"delete-contest", "delete-contest FILE ID [--yes] [--show-statements]",
                                            "delete a contest with its player rows, after asking",
                                            deleteContestCommand}};

}  // namespace
}  // namespace vz::cli
