// One file of a batch and what working on it gave: the records that the
// batch hands to the loading, listing and grabbing of a module.
#pragma once
#include <cstdint>
#include <string>

#include "sampleFiles/decodedSample.h"

// One file to work on, in command-line order.
struct Job {
    std::string path;
    std::string moduleName;    // for {module}, unique within the batch
    bool fromWalk = false;     // found in a folder rather than named
    std::string walkError;     // a path that could not be reached at all
    std::string walkNote;      // why a walk passes the path over (a link out of the named folders)
};

// A job's output and error text, printed in command-line order, and its counts.
struct JobResult {
    std::string out, err;
    uint32_t modules = 0, samples = 0, written = 0, skipped = 0, failed = 0, passedOver = 0;
    uint32_t cutShort = 0;     // samples their module cuts short: saved as far as the data goes
    uint32_t empty = 0;        // samples of no frames, for which no file is made
    uint32_t damaged = 0;      // modules whose file ends before samples their tables describe
    uint32_t changed[sampleFileChangeKinds] = {};  // files a format changed, by SampleFileChange bit (0x01 first)
    bool done = false;
};
