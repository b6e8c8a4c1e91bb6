// One file of a batch and what working on it gave: the records that the
// batch hands to the loading, listing and grabbing of a module.
#pragma once
#include <cstdint>
#include <string>

// One file to work on, in command-line order.
struct Job {
    std::string path;
    std::string moduleName;    // for {module}, unique within the batch
    bool fromWalk = false;     // found in a folder rather than named
    std::string walkError;     // a path that could not be reached at all
};

// A job's output and error text, printed in command-line order, and its counts.
struct JobResult {
    std::string out, err;
    uint32_t modules = 0, samples = 0, written = 0, skipped = 0, failed = 0, passedOver = 0;
    bool done = false;
};
