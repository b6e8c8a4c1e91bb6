// The shared types of the sample scan: storage codes, sample descriptors,
// and the result of a scan.
#pragma once
#include <cstdint>

#include "base/moduleImage.h"

// How a sample's bytes are stored. Bit 2 (value 4) means 16-bit samples,
// bit 3 (value 8) split stereo; every code keeps to that.
enum FormatCode : uint8_t {
    formatSigned8 = 0,
    formatUnsigned8 = 1,
    formatDelta8 = 2,
    formatAdpcm4 = 3,
    formatDelta16 = 4,
    formatSigned16 = 5,
    formatUnsigned16 = 6,
    formatSigned8Stereo = 8,
    formatUnsigned8Stereo = 9,
    formatDelta8Stereo = 10,
    formatDelta16Stereo = 12,
    formatSigned16Stereo = 13,
    formatUnsigned16Stereo = 14,
    formatItCompressed8 = 16,
    formatItCompressed8Scheme215 = 18,
    formatItCompressed16 = 20,
    formatItCompressed16Scheme215 = 22,
    // Compressed stereo: the left channel's stream, then the right's.
    formatItCompressed8Stereo = 24,
    formatItCompressed8Scheme215Stereo = 26,
    formatItCompressed16Stereo = 28,
    formatItCompressed16Scheme215Stereo = 30,
};

// Code 3 stores a table of 16 signed steps, then one byte per two points
// (the low four bits first).
constexpr uint32_t adpcmTableBytes = 16;

// Bytes that `points` points of code 3 take in the file, the table included.
constexpr uint64_t adpcmStoredBytes(uint64_t points)
{
    return adpcmTableBytes + (points + 1) / 2;
}

constexpr uint8_t formatBit16 = 0x04;
constexpr uint8_t formatBitStereo = 0x08;

constexpr uint8_t sampleFlag16Bit = 0x01;
constexpr uint8_t sampleFlagStereo = 0x40;

constexpr int sampleNameBytes = 28;

// How a sample loop plays: not at all, from its end back to its start, or
// back and forth between them.
enum LoopKind : uint8_t { loopNone = 0, loopForward = 1, loopPingPong = 2 };

// A loop in sample frames: it plays from `start` up to, not including, `end`.
// A loop of kind loopNone has start and end 0.
struct SampleLoop {
    uint32_t start;
    uint32_t end;
    uint8_t kind;       // a LoopKind
    uint8_t unused[3];  // always 0: a descriptor holds no byte that a copy may change
};

// The loop a format's fields give for a sample of `length` frames: an end
// past the sample is taken back to the sample's end, and a loop that holds
// no frame is no loop.
constexpr SampleLoop sampleLoop(uint8_t kind, uint32_t start, uint32_t end, uint32_t length)
{
    if (end > length) end = length;
    if (kind == loopNone || start >= end) return SampleLoop{0, 0, loopNone, {}};
    return SampleLoop{start, end, kind, {}};
}

// One stored sample, as a scanner found it.
struct SampleDescriptor {
    uint32_t length;          // sample frames (per channel); decoded points for codes 3 and 16..30
    uint32_t rate;            // playback rate in samples per second
    uint32_t dataOffset;      // offset of the stored data from the start of the image; unchecked
    char name[sampleNameBytes]; // as stored, always zero-terminated inside the field
    uint8_t formatCode;       // a FormatCode
    uint8_t flags;            // bit 0: 16-bit, bit 6: stereo; derived from formatCode
    SampleLoop loop;          // the sample's loop, in frames of `length`
    SampleLoop sustainLoop;   // the loop played while a note is held (IT only)
};

// The flags byte that a descriptor of `formatCode` carries: bit 0 exactly when
// the code has bit 2, bit 6 exactly when it has bit 3.
constexpr uint8_t flagsForFormat(uint8_t formatCode)
{
    return static_cast<uint8_t>(((formatCode & formatBit16) ? sampleFlag16Bit : 0) |
                                ((formatCode & formatBitStereo) ? sampleFlagStereo : 0));
}

constexpr int songNameBytes = 32;
constexpr int songMessageBytes = 260;

// The result of one scan. Whoever scans owns the table it scans into.
struct SampleTable {
    ModuleImage image;                  // the module the descriptors point into
    SampleDescriptor* descriptors;      // one per sample found, in the order found
    SampleDescriptor** descriptorRefs;  // entry i refers to descriptors[i]
    uint8_t count;                      // number of listed samples, modulo 256
    uint32_t entries;                   // number of descriptors, every sample found
    char songName[songNameBytes];       // the module's title for the WAVE trailer, set by the table's owner
    char songMessage[songMessageBytes]; // IT song message, at most 259 characters
};
