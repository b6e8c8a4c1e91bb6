// Ending a batch early and cleanly: SIGINT, SIGTERM, SIGHUP and SIGQUIT
// (Ctrl+C, Ctrl+Break and a closed console on Windows) ask the batch to
// stop; every file being written is then completed or removed, no module is
// begun, and the tool ends as the signal asked. SIGXFSZ is ignored, so that
// a file-size limit turns into a write error that is reported and whose
// temporary file is removed; SIGPIPE is ignored, and standard output that
// can no longer be written asks for the stop as SIGPIPE.
#pragma once
#include <csignal>

#ifdef SIGPIPE
constexpr int outputClosedSignal = SIGPIPE;
#else
constexpr int outputClosedSignal = 13;  // the number POSIX systems give it
#endif

// Starts watching for the signals. Call once, before any thread is started:
// on POSIX systems every thread then leaves them to one watching thread.
void watchStopSignals();

// The signal that asked the batch to stop, or 0.
int stopSignal();

// Asks the batch to stop as `signal` would; the first request stands.
void requestStop(int signal);

// Ends the process as the stop signal would have, once the batch has
// cleaned up; returns (nothing to do) when no signal came.
void endAsStopped();
