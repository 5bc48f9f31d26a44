// The progress count; see progress_line.h.
#include "progress_line.h"

#include <ostream>

namespace vz::cli {

ProgressLine::ProgressLine(std::ostream& terminal, bool isTerminal, std::string what)
    : out_(terminal), enabled_(isTerminal), what_(std::move(what)) {}

ProgressLine::~ProgressLine() {
    if (shown_) out_ << "\n" << std::flush;
}

void ProgressLine::operator()(int done, int total) {
    if (!enabled_ || total < ShownFrom) return;
    const auto now = std::chrono::steady_clock::now();
    // A terminal redrawn on every row would slow the deleting down for nothing.
    if (shown_ && done < total && now - lastUpdate_ < std::chrono::milliseconds(100)) return;
    lastUpdate_ = now;
    shown_ = true;
    out_ << "\r" << what_ << ": " << done << " of " << total << " deletions" << std::flush;
}

}  // namespace vz::cli
