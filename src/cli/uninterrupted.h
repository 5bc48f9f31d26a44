#pragma once
// Once a deletion has been confirmed, its statements run to the end of the sequence: Ctrl+C, a
// hang-up or a termination request waits until the last statement is done, and a reader of the
// output that goes away (a closed pipe) stops nothing. Each statement is atomic on its own, but a
// sequence cut short would leave, say, a point league with only some of its contests deleted.
//
// Invariant: while an Uninterrupted lives, SIGINT, SIGTERM, SIGHUP and SIGQUIT are held back; they
// are delivered, with their usual effect, when it ends. SIGPIPE is ignored for good, so writes to a
// vanished reader just fail. On Windows the same holds for Ctrl+C and Ctrl+Break: one that comes
// meanwhile ends the program, as it would have, when the object goes.
#ifndef _WIN32
#include <signal.h>
#endif

namespace vz::cli {

class Uninterrupted {
public:
    Uninterrupted();
    ~Uninterrupted();
    Uninterrupted(const Uninterrupted&) = delete;
    Uninterrupted& operator=(const Uninterrupted&) = delete;

private:
#ifndef _WIN32
    sigset_t previous_;
#endif
};

}  // namespace vz::cli
