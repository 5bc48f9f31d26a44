#pragma once
// The one fault injector of the tests: it lets a commit's writes and syncs through up to a chosen
// one, and stops the commit there as a crash would, recording the name of every point it passed.
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/pager/pager.h"

namespace vz::test {

struct SimulatedCrash : std::runtime_error {
    SimulatedCrash() : std::runtime_error("simulated crash") {}
};

class StopAtWrite : public engine::FaultInjector {
public:
    static constexpr long kNever = -1;

    // Stops at the write or sync numbered `stopAt`, counting from 0 (kNever: lets all through).
    explicit StopAtWrite(long stopAt = kNever) : stopAt_(stopAt) {}
    // Stops at the first write or sync of that kind ("database-write", "journal-sync", ...).
    static StopAtWrite atFirst(std::string what) {
        StopAtWrite s;
        s.stopAtName_ = std::move(what);
        return s;
    }

    void beforeIo(const char* what) override {
        seen_.emplace_back(what);
        if (calls_++ == stopAt_ || (!stopAtName_.empty() && stopAtName_ == what)) throw SimulatedCrash();
    }

    long calls() const { return calls_; }
    const std::vector<std::string>& seen() const { return seen_; }

private:
    long stopAt_ = kNever;
    std::string stopAtName_;
    long calls_ = 0;
    std::vector<std::string> seen_;
};

}  // namespace vz::test
