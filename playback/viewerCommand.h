// The external viewer's command line: the user's template with the module's
// path in place of its last "%" and everything after it.
#pragma once
#include <cstddef>

// A template without "%" has no place for the path: the path is appended
// after one blank, so "viewer.exe" and "D:\m\a.it" give "viewer.exe D:\m\a.it".
// The path is put in as it is, without quotes; a null text counts as empty.

// Bytes the command line needs, terminating zero included.
size_t viewerCommandLineBytes(const char* commandTemplate, const char* path);

// Writes the command line into `line`, at most `lineBytes` bytes, cut if it
// does not fit and always terminated when `lineBytes` is not 0.
void buildViewerCommandLine(const char* commandTemplate, const char* path, char* line, size_t lineBytes);
