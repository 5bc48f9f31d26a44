#pragma once
// A statement's result printed as SQLite hands it out: the header line of column names, then each
// row as it is stepped to, in the value forms and layout of value_text.h. Nothing of a row outlives
// its line, so memory stays the same however many rows there are.
#include <cstddef>

#include "output_buffer.h"
#include "sql/stepped_statement.h"
#include "value_text.h"

namespace vz::cli {

// Steps the statement to its end; returns the number of rows printed.
std::size_t writeResult(sql::SteppedStatement& statement, OutputBuffer& out, Layout layout);

}  // namespace vz::cli
