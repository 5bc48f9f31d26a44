// The confirmation question on the terminal; see prompt.h for what counts as consent.
#include "prompt.h"

#include <unistd.h>

#include <iostream>

namespace vz::cli {

PromptChannel processPromptChannel() { return {std::cin, std::cerr, ::isatty(STDIN_FILENO) == 1}; }

bool isYes(const std::string& answer) {
    const auto begin = answer.find_first_not_of(" \t\r");
    // An empty or blank answer, such as just Enter, is a no; returning here also keeps npos out of
    // the substr below.
    if (begin == std::string::npos) return false;
    const auto end = answer.find_last_not_of(" \t\r");
    std::string word = answer.substr(begin, end - begin + 1);
    // Folds ASCII letters by hand, so the result does not depend on the locale.
    for (char& c : word)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return word == "y" || word == "yes";
}

bool confirmDeletion(const std::string& question, bool assumeYes, const PromptChannel& channel) {
    // Comes before the terminal test, so --yes works in scripts and prints no question.
    if (assumeYes) return true;
    if (!channel.inputIsTerminal) {
        channel.out << question << "\n"
                    << "vezediri-cli: no terminal to confirm on, taken as no (give --yes to confirm)\n";
        return false;
    }
    channel.out << question << " [y/N] " << std::flush;
    std::string answer;
    // Fails only when input ends before any character; the newline then closes the unanswered
    // question's line.
    if (!std::getline(channel.in, answer)) {
        channel.out << "\n";
        return false;
    }
    return isYes(answer);
}

int declined(std::ostream& err) {
    err << "vezediri-cli: not confirmed; nothing deleted\n";
    return 1;
}

}  // namespace vz::cli
