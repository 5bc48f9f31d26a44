#pragma once
// Every failure of the engine is an engine::Error with a message meant for the user. Its type says
// what kind of failure it is, so callers tell failures apart by type, never by the message's words.
#include <stdexcept>
#include <string>

namespace vz::engine {

class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A file whose bytes contradict the format: a page out of range, a loop, a length that does not fit.
class CorruptError : public Error {
public:
    using Error::Error;
};

// The database cannot be written: opened for reading, marked read-only, or in a read-only folder.
class ReadOnlyError : public Error {
public:
    using Error::Error;
};

// Another program of ours kept the database busy for longer than we wait (a few seconds).
class BusyError : public Error {
public:
    using Error::Error;
};

// Access (or a program like it) has the database open: its lock file is held.
class LockFileHeldError : public Error {
public:
    using Error::Error;
};

// The file changed under us in a way this call cannot go on from: another program wrote the pages
// a statement was changing, or shortened, replaced or removed the file while it was being read.
class FileChangedError : public Error {
public:
    using Error::Error;
};

// A rollback journal that does not belong to the file lies beside it, and writing would replace it.
class JournalInTheWayError : public Error {
public:
    using Error::Error;
};

// The file could not be read or written; the message has the system's words.
class IoFailedError : public Error {
public:
    using Error::Error;
};

// A write stopped half-way and could not be undone: the database must be opened again, which plays
// its rollback journal back.
class BrokenError : public Error {
public:
    using Error::Error;
};

// A call made out of turn (a programming error above the engine): commit without a statement, a
// page written outside one, and the like.
class StateError : public Error {
public:
    using Error::Error;
};

}  // namespace vz::engine
