#pragma once
// A one-line progress count on the terminal while a long clean-up deletes, rewritten in place.
//
// Invariant: nothing is written unless the stream is a terminal and the run is long enough to
// need it, so piped or logged standard error stays free of carriage returns.
#include <chrono>
#include <iosfwd>
#include <string>

namespace vz::cli {

class ProgressLine {
public:
    ProgressLine(std::ostream& terminal, bool isTerminal, std::string what);
    ~ProgressLine();  // ends the line, also when a failure cuts the run short
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void operator()(int done, int total);

    // Runs with fewer deletion steps than this finish too soon to need it.
    static constexpr int ShownFrom = 100;

private:
    std::ostream& out_;
    bool enabled_;
    std::string what_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point lastUpdate_{};
};

}  // namespace vz::cli
