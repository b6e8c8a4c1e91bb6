// The ripper's MOD walks: 31 samples behind a tracker's tag, or the 15 of a
// Soundtracker module; the data lies end to end behind the patterns.
#include "base/byteReader.h"
#include "scan/listingWalk.h"
#include "scan/moduleFormats.h"
#include "scan/sampleHeaders.h"
#include "scan/sampleSettings.h"

namespace {

constexpr uint32_t modSampleHeaderAt = 20;   // the first header, 30 bytes each
constexpr uint32_t modSampleHeaderBytes = 30;
constexpr uint32_t modSampleLengthAt = 22;   // u16 big-endian, in 16-bit words
constexpr uint32_t modOrderEntries = 128;
constexpr uint32_t modPatternBytesPerChannel = 256;  // 64 rows of 4-byte notes

struct ModLayout {
    uint32_t samples;       // sample headers
    uint32_t ordersAt;      // the order list
    uint32_t patternsAt;    // the first pattern
    uint32_t channels;
};

constexpr ModLayout tagged = {31, 952, 1084, 0};
constexpr ModLayout soundtracker = {15, 472, 600, 4};

uint32_t highestPattern(const uint8_t* bytes, uint32_t ordersAt)
{
    // All 128 entries count, whatever the song length says; 128 and above are markers.
    uint32_t highest = 0;
    for (uint32_t i = 0; i < modOrderEntries; ++i) {
        const uint8_t pattern = bytes[ordersAt + i];
        if (pattern < 128 && pattern > highest) highest = pattern;
    }
    return highest;
}

uint32_t walkSamples(const uint8_t* bytes, uint32_t size, const ModLayout& layout, uint64_t cursor, ListingSink& sink)
{
    for (uint32_t i = 0; i < layout.samples; ++i) {
        const uint8_t* header = bytes + modSampleHeaderAt + i * modSampleHeaderBytes;
        const uint32_t lengthBytes = 2u * peekU16be(header, modSampleHeaderBytes, modSampleLengthAt);
        if (lengthBytes == 0) continue;
        // Past the end of the file there is nothing more to list: a module cut
        // after its last used sample keeps the samples before the cut.
        if (cursor >= size) break;
        SampleDescriptor descriptor{};
        describeModSample(&descriptor, header, lengthBytes, static_cast<uint32_t>(cursor));
        listSample(sink, i + 1, descriptor, modSampleSettings(header, descriptor.rate), size);
        cursor += modSampleStoredBytes(lengthBytes, isAdpcmName(header));
    }
    return layout.samples;
}

} // namespace

uint32_t listModSamples(const uint8_t* bytes, uint32_t size, ListingSink& sink)
{
    const uint32_t channels = modTagChannels(bytes, size);
    const uint32_t highest = highestPattern(bytes, tagged.ordersAt);
    // FLT8 numbers the 4-channel halves of its 8-channel patterns (0, 2, 4, ...),
    // each half stored as a pattern of its own.
    const uint64_t patternBytes = isFlt8Tag(bytes, size)
                                      ? static_cast<uint64_t>(highest / 2 + 1) * 2 * 4 * modPatternBytesPerChannel
                                      : static_cast<uint64_t>(highest + 1) * channels * modPatternBytesPerChannel;
    return walkSamples(bytes, size, tagged, tagged.patternsAt + patternBytes, sink);
}

uint32_t listSoundtrackerSamples(const uint8_t* bytes, uint32_t size, ListingSink& sink)
{
    const uint32_t highest = highestPattern(bytes, soundtracker.ordersAt);
    const uint64_t patternBytes = static_cast<uint64_t>(highest + 1) * soundtracker.channels * modPatternBytesPerChannel;
    return walkSamples(bytes, size, soundtracker, soundtracker.patternsAt + patternBytes, sink);
}
