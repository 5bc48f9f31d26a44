#pragma once
// A database opened for one command as the data layer opens it for the window (for reading and
// deleting; the engine refuses a delete it may not make and says why), with the SQL session over
// it. Results are stepped and printed as they come; none is held.
#include <cstddef>
#include <memory>
#include <string>

#include "engine/database.h"
#include "output_buffer.h"
#include "sql/session.h"
#include "value_text.h"

namespace vz::cli {

struct OpenedDatabase {
    // Throws the engine's error when the file cannot be opened.
    explicit OpenedDatabase(const std::string& path);

    // Runs a query and prints its result; returns the number of rows printed. Throws the SQL
    // layer's error, and refuses a statement that would change the database.
    std::size_t print(const std::string& query, OutputBuffer& out, Layout layout);

    std::unique_ptr<engine::Database> database;
    std::unique_ptr<sql::Session> session;  // declared after the database: closed first
};

}  // namespace vz::cli
