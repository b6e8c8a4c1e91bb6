// Holds the ripper's listing (the module's own tables) against the samples
// libxmp loads from the same file: every sample libxmp holds with data is
// listed once under its own number, with the same frames.
#pragma once
#include <map>
#include <string>
#include <vector>

struct ListingTally {
    int modules = 0;
    int identical = 0;                           // modules whose every sample agrees
    int samplesCompared = 0;
    std::map<std::string, int> formats;          // format -> modules
    std::map<std::string, int> explained;        // reason -> samples
    std::vector<std::string> notes;              // one line per explained difference
    std::vector<std::string> failures;           // one line per unexplained one
};

// Compares one file; `scratch` receives the loop-free copy libxmp loads.
void compareListing(const std::string& path, const std::string& scratch, ListingTally& tally);

// The explained differences and their reasons, for the run's log.
std::string listingDifferenceLegend();

std::string listingSummary(const ListingTally& tally);
