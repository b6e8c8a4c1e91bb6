// RIFF/WAVE files of a decoded sample: a "fmt " chunk, an optional "smpl"
// chunk with the loops and the base note, a "LIST"/"INFO" chunk naming the
// sample, the song and the program, and the "data" chunk with its pad byte.
#pragma once
#include <cstdint>

#include "sampleFiles/decodedSample.h"
#include "sampleFiles/fileWriter.h"

struct WaveOptions {
    bool smpl;  // add the "smpl" chunk
};

// The whole file in a block of its own for `file`. 8-bit points become the
// unsigned bytes WAVE stores, 16-bit words stay as they are.
SampleFileResult buildWaveFile(const DecodedSample& sample, const WaveOptions& options, SampleFile& file);

// The same file with its sample data left to the caller: `data` then points
// at the waveDataBytes(sample) bytes of the "data" chunk, zero-filled, for
// WAVE sample data (unsigned 8-bit points, little-endian 16-bit ones), so
// that a decoder can write straight into the file; `sample.data` is not read.
SampleFileResult layOutWaveFile(const DecodedSample& sample, const WaveOptions& options, SampleFile& file, uint8_t*& data);

// The chunks one by one, each with its 8-byte head and its pad byte, for the
// FLAC writer, which keeps a copy of the WAVE chunks that hold no samples.
constexpr uint32_t waveFmtChunkBytes = 8 + 16;
void putWaveFmtChunk(FileWriter& writer, const DecodedSample& sample);
uint32_t waveSmplChunkBytes(const DecodedSample& sample);
void putWaveSmplChunk(FileWriter& writer, const DecodedSample& sample);
// 0 when the sample, the song and the program have no names at all.
uint32_t waveInfoChunkBytes(const DecodedSample& sample);
void putWaveInfoChunk(FileWriter& writer, const DecodedSample& sample);
// Bytes of the "data" chunk's samples, without the head and the pad.
inline uint64_t waveDataBytes(const DecodedSample& sample) { return decodedBytes(sample); }
