// MOD scanner: works out where the sample data starts and lays the samples end to end.
#include <cstring>

#include "base/byteReader.h"
#include "scan/moduleFormats.h"
#include "scan/sampleHeaders.h"
#include "scan/scanModule.h"

namespace {

constexpr uint32_t modSampleHeaders = 31;
constexpr uint32_t modSampleHeaderAt = 20;      // first of 31 headers, 30 bytes each
constexpr uint32_t modSampleHeaderBytes = 30;
constexpr uint32_t modSampleNameBytes = 22;     // at 0 of a header
constexpr uint32_t modSampleLengthAt = 22;      // u16 big-endian, in 16-bit words
constexpr uint32_t modSampleFinetuneAt = 24;    // u8, low nibble
constexpr uint32_t modSampleRepeatAt = 26;      // u16 big-endian start, u16 length, in 16-bit words
constexpr uint32_t modOrderListAt = 952;        // 128 pattern numbers
constexpr uint32_t modOrderEntries = 128;
constexpr uint32_t modPatternsAt = 1084;
constexpr uint32_t modPatternBytesPerChannel = 256;  // 64 rows of 4-byte notes

// Amiga periods for middle C at finetunes 0..7, then -8..-1.
constexpr uint16_t modFinetunePeriods[16] = {428, 425, 422, 419, 416, 413, 410, 407,
                                             453, 450, 447, 444, 441, 437, 434, 431};
constexpr uint32_t modPalClock = 7093789;

uint32_t modPatternCount(const uint8_t* bytes)
{
    // All 128 entries count, whatever the song length says; 128 and above are markers.
    uint32_t highest = 0;
    for (uint32_t i = 0; i < modOrderEntries; ++i) {
        uint8_t pattern = bytes[modOrderListAt + i];
        if (pattern < 128 && pattern > highest) highest = pattern;
    }
    return highest + 1;
}

} // namespace

uint32_t modFinetuneRate(uint8_t finetune)
{
    // Finetune lives in the low nibble; the high one is ignored.
    uint32_t period = modFinetunePeriods[finetune & 0x0F];
    return modPalClock / (2 * period);
}

bool isAdpcmName(const uint8_t* header) { return std::memcmp(header, "ADPCM", 5) == 0; }

// Bytes the sample's data takes in the file. ADPCM-packed samples keep their
// unpacked length in the header but store a 16-byte table and one byte per
// two samples, and the next sample follows that.
uint32_t modSampleStoredBytes(uint32_t lengthBytes, bool adpcm)
{
    return adpcm ? static_cast<uint32_t>(adpcmStoredBytes(lengthBytes)) : lengthBytes;
}

void describeModSample(SampleDescriptor* descriptor, const uint8_t* header, uint32_t lengthBytes, uint32_t dataOffset)
{
    descriptor->length = lengthBytes;
    descriptor->dataOffset = dataOffset;
    std::memcpy(descriptor->name, header, modSampleNameBytes);
    std::memset(descriptor->name + modSampleNameBytes, 0, sampleNameBytes - modSampleNameBytes);
    descriptor->formatCode = isAdpcmName(header) ? formatAdpcm4 : formatSigned8;
    descriptor->rate = modFinetuneRate(header[modSampleFinetuneAt]);
    descriptor->flags = flagsForFormat(descriptor->formatCode);
    // A repeat of one word is the trackers' mark for a sample that does not loop.
    const uint32_t repeatStart = 2u * peekU16be(header, modSampleHeaderBytes, modSampleRepeatAt);
    const uint32_t repeatBytes = 2u * peekU16be(header, modSampleHeaderBytes, modSampleRepeatAt + 2);
    descriptor->loop = sampleLoop(repeatBytes > 2 ? loopForward : loopNone, repeatStart, repeatStart + repeatBytes, lengthBytes);
}

int32_t scanMod(const uint8_t* bytes, uint32_t size, ScanPass& pass)
{
    const uint32_t channels = modImageChannels(bytes, size);
    if (channels == 0) return 0;

    // At most 128 patterns of 32 channels plus 31 samples of 128 KiB: no overflow.
    uint32_t cursor = modPatternsAt + modPatternCount(bytes) * modPatternBytesPerChannel * channels;
    int32_t count = 0;
    for (uint32_t i = 0; i < modSampleHeaders; ++i) {
        const uint8_t* header = bytes + modSampleHeaderAt + i * modSampleHeaderBytes;
        uint32_t lengthBytes = 2u * peekU16be(header, modSampleHeaderBytes, modSampleLengthAt);
        if (lengthBytes == 0) continue;
        if (SampleDescriptor* descriptor = describeSample(pass, count)) describeModSample(descriptor, header, lengthBytes, cursor);
        ++count;
        cursor += modSampleStoredBytes(lengthBytes, isAdpcmName(header));
    }
    return count;
}
