#pragma once
// Deleting one point league with its contests and their player rows on the engine, as one
// statement's body: the lowest league that has contests, found by key as the window finds it.
#include <cstdint>
#include <set>
#include <vector>

#include "engine/database.h"

namespace vz::bench {

inline int deleteRows(engine::Database& db, engine::Table& t, const std::vector<engine::RowId>& ids) {
    int n = 0;
    for (engine::RowId r : ids) n += db.deleteRow(t, r);
    return n;
}

// Returns the number of rows deleted; the caller begins and commits.
inline int deleteFirstLeague(engine::Database& db) {
    engine::Table* leagues = db.table("PointLeague");
    engine::Table* contests = db.table("PointLeagueContest");
    engine::Table* players = db.table("PointLeaguePlayer");
    std::set<std::int64_t> ids;
    for (auto cur = leagues->scan(); cur->next();) ids.insert(cur->intValue(0));
    std::int64_t league = 0;
    std::vector<engine::RowId> contestRows;
    for (std::int64_t id : ids)
        if (!(contestRows = contests->findRows(1, id)).empty()) {
            league = id;
            break;
        }
    int n = 0;
    for (auto cur = contests->rows(contestRows); cur->next();)
        n += deleteRows(db, *players, players->findRows(1, cur->intValue(0)));
    n += deleteRows(db, *contests, contestRows);
    n += deleteRows(db, *leagues, leagues->findRows(0, league));
    return n;
}

}  // namespace vz::bench
