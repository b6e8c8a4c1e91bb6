// File names for saved samples: the sample's name made safe, then its number.
#pragma once
#include <cstddef>
#include <cstdint>

#include "scan/sampleTypes.h"

// Replaces, in place, each blank, double quote, full stop, slash, colon,
// question mark and backslash of a zero-terminated name (at most `capacity`
// bytes are looked at) by '_'.
void makeSafeSampleName(char* name, size_t capacity = sampleNameBytes);

// Composes "<folder><separator><safeName>(<number, 3 digits>).wav" into
// `path` (capacity `pathBytes`). Returns false, leaving `path` empty, when the
// whole path and its zero byte do not fit.
bool composeSampleFilePath(char* path, size_t pathBytes, const char* folder, const char* safeName, int number, char separator);

// The raw data of a sample as saved: `length` bytes from `dataOffset`, cut
// short at the end of the image. Returns the count that may be written.
uint32_t rawSampleBytes(const SampleDescriptor& descriptor, uint32_t imageSize);
