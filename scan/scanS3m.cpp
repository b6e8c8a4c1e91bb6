// S3M scanner: finds the sample headers by their "SCRS" tag, in file order,
// and lists those the instrument parapointers point at.
#include <cstring>

#include "base/byteReader.h"
#include "scan/moduleFormats.h"
#include "scan/sampleHeaders.h"
#include "scan/scanModule.h"

namespace {

// Module header.
constexpr uint32_t s3mOrderCountAt = 32;       // u16
constexpr uint32_t s3mInstrumentCountAt = 34;  // u16
constexpr uint32_t s3mOrdersAt = 96;           // orders, then instrument parapointers (u16 each)
constexpr uint32_t s3mSampleFormatAt = 42;  // u16: 1 signed samples, anything else unsigned
constexpr uint16_t s3mSignedSamples = 1;

// Sample header: 80 bytes ending with its tag.
constexpr uint32_t s3mSampleHeaderBytes = 80;
constexpr uint32_t s3mSampleDataAt = 14;     // u16, low word of the parapointer, in 16-byte units
constexpr uint32_t s3mSampleLengthAt = 16;   // u32, samples; only the low word decides listing
constexpr uint32_t s3mSampleLoopAt = 20;     // u32 start, u32 end (exclusive), in samples
constexpr uint32_t s3mSamplePackingAt = 30;  // u8, 4 marks ADPCM storage
constexpr uint32_t s3mSampleFlagsAt = 31;    // u8: bit 1 stereo, bit 2 16-bit
constexpr uint32_t s3mSampleRateAt = 32;     // u32, middle-C rate
constexpr uint32_t s3mSampleNameAt = 48;     // 28 bytes, the last one forced to 0
constexpr uint32_t s3mSampleTagAt = 76;      // "SCRS"
constexpr uint32_t s3mParagraphBytes = 16;

constexpr uint8_t s3mFlagLoop = 0x01;
constexpr uint8_t s3mFlagStereo = 0x02;
constexpr uint8_t s3mFlag16Bit = 0x04;
constexpr uint8_t s3mPackingAdpcm = 4;

uint8_t s3mFormatCode(uint8_t sampleFlags, uint8_t packing, uint16_t sampleFormat)
{
    if (packing == s3mPackingAdpcm) return formatAdpcm4;
    uint8_t code = sampleFormat == s3mSignedSamples ? 0 : 1;
    if (sampleFlags & s3mFlag16Bit) code += 5;
    if (sampleFlags & s3mFlagStereo) code += 8;  // bit 0 (loop) plays no part
    return code;
}

} // namespace

void describeS3mSample(SampleDescriptor* descriptor, const uint8_t* header, uint16_t sampleFormat)
{
    const uint32_t span = s3mSampleHeaderBytes;
    descriptor->length = peekU32le(header, span, s3mSampleLengthAt);
    descriptor->rate = peekU32le(header, span, s3mSampleRateAt);
    // The parapointer's high byte (offset 13) is left out.
    descriptor->dataOffset = s3mParagraphBytes * static_cast<uint32_t>(peekU16le(header, span, s3mSampleDataAt));
    std::memcpy(descriptor->name, header + s3mSampleNameAt, sampleNameBytes);
    descriptor->name[sampleNameBytes - 1] = '\0';
    descriptor->formatCode = s3mFormatCode(header[s3mSampleFlagsAt], header[s3mSamplePackingAt], sampleFormat);
    descriptor->flags = flagsForFormat(descriptor->formatCode);
    const uint8_t kind = (header[s3mSampleFlagsAt] & s3mFlagLoop) ? loopForward : loopNone;
    descriptor->loop = sampleLoop(kind, peekU32le(header, span, s3mSampleLoopAt), peekU32le(header, span, s3mSampleLoopAt + 4),
                                  descriptor->length);
}

int32_t scanS3m(const uint8_t* bytes, uint32_t size, ScanPass& pass)
{
    if (!isS3mImage(bytes, size)) return 0;
    if (size < s3mSampleHeaderBytes) return 0;

    const uint16_t sampleFormat = peekU16le(bytes, size, s3mSampleFormatAt);
    const uint64_t parapointersAt = s3mOrdersAt + static_cast<uint64_t>(peekU16le(bytes, size, s3mOrderCountAt));
    TablePlaces instruments;
    if (!readTablePlaces(instruments, bytes, size, parapointersAt, peekU16le(bytes, size, s3mInstrumentCountAt), 2,
                         s3mParagraphBytes))
        return 0;
    if (instruments.count == 0) return 0;  // no header can count
    int32_t count = 0;
    // Headers at o with o + 80 <= size, found by their tag at o + 76; the
    // tags found are exactly those of a comparison at every offset.
    const uint8_t* lastTag = bytes + (size - 4);
    const uint8_t* from = bytes + s3mSampleTagAt;
    while (const uint8_t* tag = findSampleTag(pass, from, lastTag, "SCRS")) {
        from = tag + 1;
        const uint8_t* header = tag - s3mSampleTagAt;
        if (!tablePointsAt(instruments, static_cast<uint32_t>(header - bytes))) continue;
        if (peekU16le(header, s3mSampleHeaderBytes, s3mSampleLengthAt) == 0) continue;
        if (SampleDescriptor* descriptor = describeSample(pass, count)) describeS3mSample(descriptor, header, sampleFormat);
        ++count;
    }
    releaseTablePlaces(instruments);
    return count;
}
