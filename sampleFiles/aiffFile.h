// AIFF files of a decoded sample: "COMM", the loops as "MARK" markers that
// the "INST" chunk's sustain and release loops name, the base note, the
// sample's name and a note of the song and the program, and "SSND".
#pragma once

#include "sampleFiles/decodedSample.h"

// The whole file in a block of its own for `file`: signed points, 16-bit
// ones big-endian. A tracker plays the sustain loop while a note is held and
// the loop after it is released; a sample with a loop alone loops all the
// time, so that loop is both the sustain and the release loop.
SampleFileResult buildAiffFile(const DecodedSample& sample, SampleFile& file);
