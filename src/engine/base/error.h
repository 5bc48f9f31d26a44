#pragma once
// Every failure of the engine is an engine::Error with a message meant for the user.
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

}  // namespace vz::engine
