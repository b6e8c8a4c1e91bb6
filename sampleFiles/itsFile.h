// Impulse Tracker sample files (ITS): the 80-byte sample header that IT's
// own modules use, then the sample's points uncompressed, so that the
// tracker's sample loader (and every tracker that reads ITS) takes the
// sample with its loops and its settings.
#pragma once

#include "sampleFiles/decodedSample.h"
#include "sampleFiles/fileWriter.h"

constexpr uint32_t itsHeaderBytes = 80;
constexpr uint32_t itsNameBytes = 26;      // 25 characters and a zero byte
constexpr uint32_t itsFileNameBytes = 12;  // a DOS file name, then a zero byte

// The whole file in a block of its own for `file`. `fileName` fills the
// header's DOS file name field (cut to 12 bytes); null leaves it empty.
// Stereo points are stored as IT stores them: the left channel's, then the
// right channel's. The header holds the sample's settings: volume, global
// volume, default pan and its on bit, vibrato; without settings IT's
// defaults (full volumes, pan off, no vibrato).
SampleFileResult buildItsFile(const DecodedSample& sample, const char* fileName, SampleFile& file);

// The header and the points as ITS and ITI files lay them out, the points
// at `dataOffset` of the file.
void putItsHeader(FileWriter& writer, const DecodedSample& sample, const char* fileName, uint32_t dataOffset);
void putItsPoints(FileWriter& writer, const DecodedSample& sample);
