// What the file writers share: the file's block, the texts they store and
// the loops as a format may keep them.
#pragma once
#include <cstdint>
#include <string>

#include "sampleFiles/decodedSample.h"

// A zero-filled block of `size` bytes for `file`: sampleFileTooLarge when
// the size passes 32 bits, sampleFileNoMemory when none can be had.
SampleFileStatus obtainSampleFile(uint64_t size, SampleFile& file);

// Bytes of `text` that a file keeps: up to its zero byte, less trailing
// blanks (trackers pad names with them). Null is empty.
uint32_t storedTextBytes(const char* text);

// The annotation of the formats with a free text: "from the song 'TITLE',
// written by PROGRAM", each part only when it has a name; empty when neither has.
std::string annotationText(const DecodedSample& sample);

// The sample's loops, each cut to its frames (a loop that holds none is none).
SampleLoop keptLoop(const DecodedSample& sample);
SampleLoop keptSustainLoop(const DecodedSample& sample);

// The one loop a format of a single loop keeps: the loop, or else the
// sustain loop; played forward when the format knows no other kind. Notes
// in `changes` what it left out or changed.
SampleLoop singleLoop(const DecodedSample& sample, bool forwardOnly, uint8_t& changes);

// The end of a writer that laid out `file` with `writer`: the file when the
// writer filled it exactly, else none (released) and sampleFileTooLarge.
struct FileWriter;
SampleFileResult finishedFile(const FileWriter& writer, SampleFile& file, uint8_t changes);

// The decoded 8-bit or 16-bit point `index` (frame x channels + channel) as
// a signed value.
inline int32_t decodedPoint(const DecodedSample& sample, uint64_t index)
{
    if (sample.bits == 8) return static_cast<int8_t>(sample.data[index]);
    const uint8_t* at = sample.data + 2 * index;
    return static_cast<int16_t>(static_cast<uint16_t>(at[0] | (at[1] << 8)));
}
