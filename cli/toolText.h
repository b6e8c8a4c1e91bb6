// The tool's text: printf-style formatting, the names of storage formats and
// loop kinds, sample names made printable, and JSON strings.
#pragma once
#include <cstdint>
#include <string>

#include "scan/sampleTypes.h"

#ifdef _WIN32
std::string format(const char* pattern, ...) __attribute__((format(gnu_printf, 1, 2)));
#else
std::string format(const char* pattern, ...) __attribute__((format(printf, 1, 2)));
#endif

// The storage format's name, as the listing prints it; "unknown" for a code
// of none.
const char* formatName(uint8_t formatCode);

const char* loopKindName(uint8_t kind);

// Names come from module data: keep what is printable, show the rest as '.'.
std::string printableName(const char* name);

// JSON strings: sample names and song messages are 8-bit text of no one code
// page, so every byte above 126 is escaped; file names from the file system
// are UTF-8 (or, natively, whatever bytes they hold) and keep their high bytes.
std::string jsonText(const std::string& text);
std::string jsonPath(const std::string& text);

// A loop as "kind start-end", or "-" when there is none.
std::string loopText(const SampleLoop& loop);
// A loop as a JSON object, or null when there is none.
std::string loopJson(const SampleLoop& loop);
