// The WAV image builder: one listed sample as a complete RIFF/WAVE file image
// in memory, held in the process-wide `wavImage`.
#pragma once
#include <cstdint>

#include "scan/sampleTypes.h"

constexpr uint32_t wavHeaderBytes = 44;
constexpr uint32_t wavTrailerBytes = 80;

// The block of the last build, or null. Its size is what that build returned.
extern uint8_t* wavImage;

// Decodes the sample (which rewrites the descriptor's flags and lowers its
// length to the frames its module holds, see planDecode) straight into a new
// image and replaces `wavImage` with it: 44-byte header, the WAVE sample data,
// an 80-byte trailer naming the song. The image is the only block taken.
// Returns the image's size, n + 124. When the size would not fit 32 bits or
// memory cannot be had, no image is held and the result is 0.
uint32_t buildWavImage(SampleDescriptor& descriptor, SampleTable& table);

// Releases the image, if one is held.
void releaseWavImage();
