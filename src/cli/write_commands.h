#pragma once
// The command-line program's commands that check and change a database: `check FILE` and
// `delete-rows FILE TABLE COLUMN VALUE`. Each returns the process exit status.
#include <iosfwd>
#include <string>
#include <vector>

namespace vz::cli {

// Prints "OK" (and any notes) when the database is sound, else one problem per line; 0 when sound,
// 1 when problems were found, 2 when the file could not be checked.
int runCheck(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// Deletes, as one statement, every row of TABLE whose integer COLUMN equals VALUE (with what
// enforced relationships cascade to), and prints how many rows of TABLE it deleted.
int runDeleteRows(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

} // namespace vz::cli
