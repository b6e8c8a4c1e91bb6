// How many bytes a sample occupies in its module, whole, as the tool saves
// its raw data.
#pragma once
#include <cstdint>

#include "scan/sampleTypes.h"

// The sample's complete stored block from `dataOffset`, by its storage form,
// cut at the end of the image (0 when `dataOffset` lies at or past it):
// - plain, unsigned and delta forms: length x bytes per point x channels
//   (split stereo stores both channels);
// - 4-bit ADPCM: the 16-byte table and one byte per two points;
// - Impulse Tracker compressed forms: every block the points need, each its
//   2-byte length word and as many bytes as that word says;
// - codes no scanner produces: length bytes, as the decoder reads them.
// No byte outside the image is read.
uint32_t storedSampleBytes(const SampleDescriptor& descriptor, const ModuleImage& image);
