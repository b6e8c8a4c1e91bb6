// FLAC files of a decoded sample, encoded by libFLAC: the points losslessly,
// the names and the loop as Vorbis comments (TITLE, ALBUM, ENCODER,
// LOOPSTART and LOOPLENGTH in frames, as game engines and sampler tools read
// them), and the WAVE file's chunks without its samples (fmt, the optional
// smpl with both loops and the base note, LIST/INFO) in APPLICATION blocks
// of id "riff", the way `flac --keep-foreign-metadata` keeps them: decoding
// with that option gives back the very WAVE file the WAVE writer makes.
// Only programs that link libFLAC use this.
#pragma once
#include <cstdint>

#include "sampleFiles/decodedSample.h"

constexpr uint32_t flacDefaultLevel = 5;  // the flac encoder's default
constexpr uint32_t flacLargestRate = 1048575;  // STREAMINFO holds 20 bits

struct FlacOptions {
    uint32_t compressionLevel;  // 0 to 8, as the flac encoder's -0 to -8
    bool smpl;                  // keep a smpl chunk among the WAVE chunks
};

// The whole file in a block of its own for `file`. A rate above
// flacLargestRate is lowered to it (changeRateLimited); a rate of 0 is
// refused by the encoder.
SampleFileResult buildFlacFile(const DecodedSample& sample, const FlacOptions& options, SampleFile& file);
