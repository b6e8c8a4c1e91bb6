// The WAV image builder: one listed sample as a complete RIFF/WAVE file image
// in memory, in a block its caller owns.
#pragma once
#include <cstdint>

#include "scan/sampleTypes.h"

constexpr uint32_t wavHeaderBytes = 44;
constexpr uint32_t wavTrailerBytes = 80;

// A built image: a heap block of `size` bytes, or null and 0.
struct WavImage {
    uint8_t* bytes;
    uint32_t size;
};

// Decodes the sample (which rewrites the descriptor's flags and lowers its
// length to the frames its module holds, see planDecode) straight into a new
// image and puts it into `image`, whose earlier block is released first:
// 44-byte header, the WAVE sample data, an 80-byte trailer naming the song
// (the table's song name). The image is the only block taken. Returns the
// image's size, n + 124. When the size would not fit 32 bits or memory
// cannot be had, `image` is left empty and the result is 0.
uint32_t buildWavImage(SampleDescriptor& descriptor, const SampleTable& table, WavImage& image);

// Releases the image's block, if it holds one, and leaves it empty.
void releaseWavImage(WavImage& image);
