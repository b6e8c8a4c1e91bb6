// Ending a batch early and cleanly: SIGINT and SIGTERM (Ctrl+C and Ctrl+Break
// on Windows) ask the batch to stop; every file being written is then
// completed or removed, no module is begun, and the tool ends as the signal
// asked. SIGXFSZ is ignored, so that a file-size limit turns into a write
// error that is reported and whose temporary file is removed.
#pragma once

// Starts watching for the signals. Call once, before any thread is started:
// on POSIX systems every thread then leaves them to one watching thread.
void watchStopSignals();

// The signal that asked the batch to stop, or 0.
int stopSignal();

// Ends the process as the stop signal would have, once the batch has
// cleaned up; returns (nothing to do) when no signal came.
void endAsStopped();
