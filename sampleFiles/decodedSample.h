// One decoded sample as the file writers take it, and the file image a
// writer gives back to its caller.
#pragma once
#include <cstdint>

#include "scan/moduleInstrument.h"
#include "scan/sampleTypes.h"

// The decoded form: 8-bit points as signed bytes, 16-bit points as signed
// little-endian words, stereo as frames of the left value, then the right.
// The record points at data and text its caller owns.
struct DecodedSample {
    const uint8_t* data;      // frames x channels x bits / 8 bytes
    uint32_t frames;          // sample frames (per channel)
    uint8_t channels;         // 1 or 2
    uint8_t bits;             // 8 or 16
    uint32_t rate;            // frames per second that play middle C
    SampleLoop loop;          // in frames of `frames`
    SampleLoop sustainLoop;   // the loop played while a note is held, or none
    const char* name;         // the sample's name: 8-bit text, zero-terminated (may be empty)
    const char* songName;     // the module's title, the same way
    const char* toolName;     // the program that writes the file, e.g. "tarnwick 1.2.3"
    const SampleSettings* settings = nullptr;  // what the module says about how it plays; null: the format's defaults
};

// The sample's settings, or the defaults of a format without them.
inline SampleSettings settingsOf(const DecodedSample& sample)
{
    return sample.settings ? *sample.settings : defaultSampleSettings(sample.rate);
}

// Bytes of `sample.data`, in 64 bits so that no product wraps.
inline uint64_t decodedBytes(const DecodedSample& sample)
{
    return static_cast<uint64_t>(sample.frames) * sample.channels * (sample.bits / 8u);
}

// A whole file in one heap block (base/heapBlock.h) that its caller gives
// back with releaseSampleFile. The block may be longer than `size`.
struct SampleFile {
    uint8_t* bytes;
    uint32_t size;
};

enum SampleFileStatus : uint8_t {
    sampleFileBuilt,
    sampleFileTooLarge,     // the file would pass its format's size fields
    sampleFileNoMemory,
    sampleFileEncoderFailed, // the FLAC encoder refused the stream
    sampleFileUnsafeName    // a file name another file names holds a character that format reads as syntax
};

// What a format could not keep of a sample and changed, for the writer's
// caller to tell the user. Bits of SampleFileResult::changes.
enum SampleFileChange : uint8_t {
    changeLoweredTo8Bit = 0x01,      // 16-bit points kept as their high bytes
    changeMixedToMono = 0x02,        // both channels averaged into one
    changeRateLimited = 0x04,        // the rate is above the format's largest
    changeCutAtLoopEnd = 0x08,       // frames after the loop's end left out
    changeSustainLoopDropped = 0x10, // the format holds one loop only
    changePingPongAsForward = 0x20,  // the format knows forward loops only
    changePingPongUnrolled = 0x40,   // a ping-pong loop written out forwards, then backwards
    changeEnvelopeApproximated = 0x80, // a volume envelope or fade-out fitted to a sampler's stages
};

constexpr int sampleFileChangeKinds = 8;

struct SampleFileResult {
    SampleFileStatus status;
    uint8_t changes;  // SampleFileChange bits
};

// Gives the file's block back; the record then holds nothing.
void releaseSampleFile(SampleFile& file);
