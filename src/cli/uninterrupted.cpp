// Holding back interruptions while a confirmed deletion runs; see uninterrupted.h.
#include "uninterrupted.h"

#include <initializer_list>

namespace vz::cli {

Uninterrupted::Uninterrupted() {
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

Uninterrupted::~Uninterrupted() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace vz::cli
