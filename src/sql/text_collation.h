#pragma once
// Text in SQL compares as Access compares it: a text column of a known sort order is declared with
// a collation that orders two texts by their index keys in that order, so '=' , '<', IN, ORDER BY
// and joins agree with Access and with the engine's relationships ('Åse' = 'åse', 'Straße' =
// 'Strasse'). Other columns keep SQLite's NOCASE, which folds ASCII letters only.
#include <optional>

#include "engine/index/text_key.h"

struct sqlite3;

namespace vz::sql {

// Registers the collations on the connection.
void registerTextCollations(sqlite3* db);

// The collation a column of that sort order is declared with.
const char* textCollationName(const std::optional<engine::TextSortOrder>& order);

}  // namespace vz::sql
