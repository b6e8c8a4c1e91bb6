// Reads a whole module file into one heap block, depacking it when the
// depacking library is at hand, and scans a file into a sample table.
#pragma once
#include <cstdint>

#include "base/moduleImage.h"
#include "scan/sampleTypes.h"

// Why a load gave an empty image.
enum class LoadFailure : uint8_t {
    none,
    noPath,            // no file was named
    cannotOpen,        // missing, a folder, held open by another program, or not readable
    empty,             // the file holds no bytes
    tooLarge,          // too large for an image's 32-bit size (moduleFileSizeFailure)
    cannotRead,        // opened, but its size or its bytes could not be read
    noMemory,          // no block for the file's bytes
    cannotUnpack,      // the depacking library has nothing to give for it
    noMemoryToUnpack,  // no block for what the depacking library unpacks
};

// The one size rule for a module file: 0 bytes is empty, and 0xFFFFFFFF
// bytes or more is too large (Windows' 32-bit size query gives 0xFFFFFFFF
// as its failure value, so that size is refused with the larger ones).
LoadFailure moduleFileSizeFailure(uint64_t sizeBytes);

// A short text for each reason, to follow "cannot read 'file': ".
const char* loadFailureText(LoadFailure failure);

// Reads the file at `path` whole. Shows nothing; an empty image means it
// failed, and `failure` says why (none when the image holds the file).
ModuleImage loadModule(const char* path, LoadFailure& failure);

// The same load for callers that need only the image.
ModuleImage loadModule(const char* path);

// Releases what `table` holds from an earlier scan (its image included: the
// table owns the image it loads), loads the file at `path` into the table's
// image and describes its samples (scanImage). Returns the number of listed
// samples modulo 256; 0 means nothing to list. Whatever failed (the file,
// its format, the arrays), the table is left as scanImage leaves it on failure.
uint8_t scanModule(SampleTable& table, const char* path);
