// A job's module: its file read whole, unpacked when packed, and scanned,
// with a copy of every sample descriptor it holds.
#pragma once
#include <mutex>
#include <string>
#include <vector>

#include "base/moduleImage.h"
#include "cli/toolJob.h"
#include "scan/sampleTypes.h"

// The core's scan table and WAVE image are single instances: one lock
// serialises their use, and each job keeps copies of what it needs.
extern std::mutex coreLock;

struct ScannedModule {
    ModuleImage image = {nullptr, 0};
    std::vector<SampleDescriptor> samples;
    std::string songMessage;
    const char* formatText = "";
    char songName[songNameBytes] = {};
};

// Loads, unpacks and scans the job's file. False, with the reason in the
// result, when there is nothing to work on.
bool loadJob(const Job& job, ScannedModule& module, JobResult& result, bool verbose);
