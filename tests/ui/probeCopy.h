// Copies of the command-line probe, the program that stands in for what the
// plug-in starts (the external viewer, a link's target).
#pragma once
#include <string>

// Copies the probe to `fileName` in the scratch folder `folderName` (made if
// missing) and removes the copy's old log, so that the log counts only the
// starts that follow; returns the copy's Windows path.
std::string copyCommandProbe(const std::string& folderName, const std::string& fileName);
