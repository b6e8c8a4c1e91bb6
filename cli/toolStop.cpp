// The stop request: one process-wide word, written by the thread that takes
// the signal and read by the workers between files.
#include "cli/toolStop.h"

#include <atomic>
#include <csignal>
#include <initializer_list>
#include <cstdlib>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

std::atomic<int> requestedStop{0};

#ifdef _WIN32
BOOL WINAPI onConsoleEvent(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
    requestedStop.store(event == CTRL_C_EVENT ? SIGINT : SIGTERM);
    return TRUE;  // handled: the batch ends by itself
}
#else
// The stop signals the process was not told to ignore (a background job of
// a shell ignores SIGINT, and keeps ignoring it): Ctrl+C, a request to end,
// the terminal closed, Ctrl+\ (quit).
sigset_t stopSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        struct sigaction now;
        if (sigaction(signal, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&set, signal);
    }
    return set;
}

// Takes the signals for the whole process; the first one is the request.
void* watchSignals(void* watched)
{
    const sigset_t& set = *static_cast<const sigset_t*>(watched);
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) == 0) {
            int none = 0;
            requestedStop.compare_exchange_strong(none, signal);
        }
    }
    return nullptr;
}
#endif

} // namespace

void watchStopSignals()
{
#ifdef _WIN32
    SetConsoleCtrlHandler(onConsoleEvent, TRUE);
#else
    std::signal(SIGXFSZ, SIG_IGN);
    // A reader that went away (tarnwick ... | head) turns into a failed
    // write, which ends the batch as cleanly as a stop signal.
    std::signal(SIGPIPE, SIG_IGN);
    // Blocked here, before any other thread exists, so that every thread
    // inherits the mask and only the watcher's sigwait takes them.
    static const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    pthread_t watcher;
    if (pthread_create(&watcher, nullptr, watchSignals, const_cast<sigset_t*>(&set)) == 0) pthread_detach(watcher);
#endif
}

int stopSignal() { return requestedStop.load(); }

void requestStop(int signal)
{
    int none = 0;
    requestedStop.compare_exchange_strong(none, signal);
}

void endAsStopped()
{
    const int signal = stopSignal();
    if (!signal) return;
#ifdef _WIN32
    std::exit(128 + signal);
#else
    // The default action, so that the caller sees the signal end the tool.
    std::signal(signal, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal);
    std::exit(128 + signal);
#endif
}
