#pragma once
// Query results as tab-separated text for scripts: a header line of column names, then one line per
// row with each value as the window's grids show it.
//
// Invariant: one result row is exactly one line with exactly one field per column, whatever the
// values hold: tabs, line breaks and backslashes inside a value are written as \t, \n, \r and \\,
// and a null value is \N, so it differs from an empty text and never leaves a line blank.
#include <iosfwd>
#include <string>

#include "data/ado.h"

namespace vz::cli {

std::string escapedField(const std::string& value);
void writeTabSeparated(const data::DataSet& ds, std::ostream& out);

}  // namespace vz::cli
