// Reads a whole module file into one heap block, depacking it when the
// depacking library is at hand, and scans a file into a sample table.
#pragma once
#include <cstdint>

#include "base/moduleImage.h"
#include "scan/sampleTypes.h"

// Reads the file at `path` whole. Shows nothing; an empty image is the only
// failure signal.
ModuleImage loadModule(const char* path);

// Releases what `table` holds from an earlier scan (its image included: the
// table owns the image it loads), loads the file at `path` into the table's
// image and describes its samples (scanImage). Returns the number of listed
// samples modulo 256; 0 means nothing to list. Whatever failed (the file,
// its format, the arrays), the table is left as scanImage leaves it on failure.
uint8_t scanModule(SampleTable& table, const char* path);
