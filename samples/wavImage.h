// The WAV image builder: one listed sample as a complete RIFF/WAVE file image
// in memory, held in the process-wide `wavImage`.
#pragma once
#include <cstdint>

#include "scan/sampleTypes.h"

constexpr uint32_t wavHeaderBytes = 44;
constexpr uint32_t wavTrailerBytes = 80;

// The block of the last build, or null. Its size is what that build returned.
extern uint8_t* wavImage;

// Decodes the sample (which rewrites the descriptor's flags and may lower its
// length), converts it to WAVE sample data and replaces `wavImage` with the
// image: 44-byte header, the data, an 80-byte trailer naming the song.
// Returns the image's size, n + 124. When the sizes would not fit 32 bits or
// memory cannot be had, no image is held and the result is 0.
uint32_t buildWavImage(SampleDescriptor& descriptor, SampleTable& table);

// Releases the image, if one is held.
void releaseWavImage();
