#pragma once
// Asking the person at the terminal before anything is deleted.
//
// Invariant: only an explicit "y" or "yes" typed at a terminal (or --yes given on the command line)
// lets a deletion go on; end of input, any other answer, or no terminal at all means no.
#include <iosfwd>
#include <string>

namespace vz::cli {

struct PromptChannel {
    std::istream& in;
    std::ostream& out;     // where the question goes (standard error, so output stays clean)
    bool inputIsTerminal;  // whether anyone can answer on `in`
};

// The channel of this process: standard input and standard error.
PromptChannel processPromptChannel();

// Whether a typed answer agrees: "y" or "yes" in any letter case, blanks around it ignored.
bool isYes(const std::string& answer);

// Asks question on the channel unless assumeYes; true only when the deletion may go on.
// Without a terminal it says so and answers no.
bool confirmDeletion(const std::string& question, bool assumeYes, const PromptChannel& channel);

// Says on err that nothing was deleted for want of a yes; returns the exit status that goes with it.
int declined(std::ostream& err);

}  // namespace vz::cli
