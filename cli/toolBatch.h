// The batch: the command line's files and folders into jobs, the jobs worked
// on in parallel, their output printed in command-line order, the summary.
#pragma once
#include "cli/toolOptions.h"

// Runs the whole batch; returns the tool's exit status.
int runBatch(const Options& options);
