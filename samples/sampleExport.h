// Saving one listed sample to a file, as WAVE or as raw stored data: the one
// export routine of the Song information window and the command-line tool.
#pragma once
#include <cstdint>

#include "samples/exportFile.h"
#include "samples/wavImage.h"
#include "scan/sampleTypes.h"

// The bytes a sample is saved as. Raw: its whole stored block, from
// `dataOffset` in the table's image, cut at the image's end (possibly none).
// WAVE: the image buildWavImage makes, put into the caller's `image` (the
// build may lower the descriptor's length and rewrites its flags). False when
// the WAVE image cannot be built.
bool sampleExportBytes(SampleDescriptor& descriptor, const SampleTable& table, bool raw, WavImage& image,
                       const uint8_t*& bytes, uint32_t& count);

// Writes the sample to `path` through a temporary file beside it, moved over
// the target once complete (over an existing file only with `replace`). A
// WAVE image is built for the save alone and given back after it.
ExportFileResult saveSample(const char* path, SampleDescriptor& descriptor, const SampleTable& table, bool raw, bool replace);

// The second half of saveSample, for a caller that begins the file itself
// (to learn whether it can be created before it asks what to write): writes
// the sample into `file` and moves it onto `path`. On any failure the
// temporary file is removed.
ExportFileResult completeSampleFile(ExportFile& file, const char* path, SampleDescriptor& descriptor, const SampleTable& table,
                                    bool raw, bool replace);
