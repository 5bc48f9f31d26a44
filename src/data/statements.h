#pragma once
// The statements run against the tournament database and the questions asked before they delete,
// each held word for word in this one place, and the one way a key gets into a statement.
// Invariant: the only text ever put into a statement is a whole number in decimal (an optional
// minus sign and one or more ASCII digits, nothing else); any other key text, the empty one
// included, fails here, before anything reaches the SQL engine.
#include <string>
#include <string_view>

namespace vz::data {

inline constexpr std::string_view kLeagueListQuery =
    "SELECT  PointLeagueID, PointLeague FROM  PointLeague ORDER BY  PointLeagueID";
inline constexpr std::string_view kContestListQuery =
    "SELECT  PointLeagueContestID, PointLeagueID, ContestDate, ContestName, ContestSession, "
    "ContestSegment, ContestURL FROM  PointLeagueContest WHERE  PointLeagueID = %s ORDER BY  "
    "PointLeagueContestID";
inline constexpr std::string_view kOrphanContestQuery =
    "SELECT  PointLeagueContest.* FROM  PointLeagueContest LEFT JOIN  PointLeague ON  "
    "PointLeagueContest.[PointLeagueID] = PointLeague.[PointLeagueID] WHERE  "
    "(((PointLeague.PointLeagueID) Is Null)) ORDER BY  PointLeagueContest.PointLeagueID";
inline constexpr std::string_view kOrphanPlayerQuery =
    "SELECT  PointLeaguePlayer.PointLeagueContestID FROM  PointLeaguePlayer LEFT JOIN  "
    "PointLeagueContest ON  PointLeaguePlayer.[PointLeagueContestID] = "
    "PointLeagueContest.[PointLeagueContestID] WHERE  (((PointLeagueContest.PointLeagueContestID) "
    "Is Null)) ORDER BY  PointLeaguePlayer.PointLeagueContestID";
inline constexpr std::string_view kDeletePlayersCommand =
    "DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID = %s";
inline constexpr std::string_view kDeleteContestCommand =
    "DELETE FROM  PointLeagueContest WHERE  PointLeagueContestID = %s";
inline constexpr std::string_view kDeleteLeagueContestsCommand =
    "DELETE FROM  PointLeagueContest WHERE  PointLeagueID = %s";
inline constexpr std::string_view kDeleteLeagueCommand = "DELETE FROM  PointLeague WHERE  PointLeagueID = %s";

// The delete-players command for player rows whose contest link is empty: no value from the row
// goes into it.
inline constexpr std::string_view kDeleteNullLinkPlayersCommand =
    "DELETE FROM  PointLeaguePlayer WHERE  PointLeagueContestID Is Null";

// The questions asked before deleting. The two markers of a deletion question take the id and
// the name of what it deletes, as the window's fields hold them.
inline constexpr std::string_view kLeagueDeletionQuestion = "Bekreft at Fjorske %s %s skal slettes";
inline constexpr std::string_view kContestDeletionQuestion = "Bekreft at turnering %s %s skal slettes fra Fjorsken";
inline constexpr std::string_view kOrphanQuestion =
    "Databasen inneholder turnering og/eller spillere uten anker. Bekreft opprydning (anbefales)";

// The template of the connection string; the database path replaces the marker unchanged.
inline constexpr std::string_view kConnectionStringTemplate = "Data Source=%s";

// Whether text is a whole number in decimal: an optional '-' then one or more of 0-9, nothing else.
bool isDecimalKey(std::string_view text);
// Whether two such texts name the same whole number ("007" and "7", "-0" and "0"); false when
// either is not one.
bool sameKey(std::string_view a, std::string_view b);

// The template with key in place of its one "%s" marker, unquoted; a template without a marker comes
// back unchanged. Throws Error naming the key when it is not a whole number in decimal.
std::string buildStatement(std::string_view statementTemplate, std::string_view key = {});

// A deletion question with id and name in place of its two markers, both unchanged (a name may hold
// any text, markers included).
std::string buildQuestion(std::string_view question, std::string_view id, std::string_view name);

// "Data Source=<path>", the path unchanged.
std::string buildConnectionString(std::string_view path);

}  // namespace vz::data
