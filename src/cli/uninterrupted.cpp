// Holding back interruptions while a confirmed deletion runs; see uninterrupted.h.
#include "uninterrupted.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>
#else
#include <initializer_list>
#endif

namespace vz::cli {

#ifdef _WIN32
namespace {

// Delays interrupts for an object's lifetime: on Windows a console handler notes them in this
// flag, elsewhere the signal mask blocks them. The flag is atomic because Windows runs the handler
// on a separate thread.
std::atomic<bool> g_interrupted{false};

BOOL WINAPI holdBack(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // closing: no holding back
    g_interrupted = true;
    return TRUE;
}

}  // namespace

Uninterrupted::Uninterrupted() { SetConsoleCtrlHandler(holdBack, TRUE); }

Uninterrupted::~Uninterrupted() {
    SetConsoleCtrlHandler(holdBack, FALSE);
    // Reads and clears the flag in one step, after the handler is removed.
    if (g_interrupted.exchange(false)) ExitProcess(STATUS_CONTROL_C_EXIT);
}

#else

Uninterrupted::Uninterrupted() {
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t held;
    sigemptyset(&held);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&held, s);
    // Saves the earlier mask, so signals that were already blocked before stay blocked once the
    // destructor restores it.
    sigprocmask(SIG_BLOCK, &held, &previous_);
}

Uninterrupted::~Uninterrupted() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
#endif

}  // namespace vz::cli
