// Compares what the scanner lists and the decoder produces for every sample
// of a module with what libxmp loads from the same file.
#pragma once
#include <map>
#include <string>
#include <vector>

struct ComparisonTally {
    int modules = 0;
    int samplesCompared = 0;
    int samplesIdentical = 0;
    std::map<int, int> formatCodes;                 // FormatCode -> samples compared
    std::map<std::string, int> knownDifferences;   // reason -> samples
    std::vector<std::string> failures;              // one line each: file, sample, field, expected, got
    std::vector<std::string> notes;                 // explained differences, one line each
};

// Compares one module file. `scratchDirectory` receives the loop-free copy
// that libxmp loads.
void compareModule(const std::string& path, const std::string& scratchDirectory, ComparisonTally& tally);

// The summary line of a run: modules, samples compared, samples identical,
// known differences by reason, failures.
std::string summaryLine(const ComparisonTally& tally);

// Every known difference with the reason it is one, for the run's log.
std::string knownDifferenceLegend();
