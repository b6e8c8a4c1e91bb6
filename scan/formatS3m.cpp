// Scream Tracker 3 modules: the layout, the sample header's decoding, the
// plug-in's scanner (the sample headers found by their "SCRS" tag, listed
// where an instrument parapointer points at them) and the ripper's walk (the
// instrument parapointers).
#include <cstring>

#include "base/byteReader.h"
#include "scan/listingWalk.h"
#include "scan/moduleFormats.h"
#include "scan/scanModule.h"

namespace {

// Module header.
constexpr uint32_t s3mMinimumImage = 48;
constexpr uint32_t s3mTitleBytes = 28;         // at 0
constexpr uint32_t s3mTempoAt = 0x32;           // initial tempo, beats per minute
constexpr uint32_t s3mOrderCountAt = 32;       // u16
constexpr uint32_t s3mInstrumentCountAt = 34;  // u16
constexpr uint32_t s3mSampleFormatAt = 42;     // u16: 1 signed samples, anything else unsigned
constexpr uint32_t s3mSignatureAt = 44;        // "SCRM"
constexpr uint32_t s3mOrdersAt = 96;           // orders, then instrument parapointers (u16 each)
constexpr uint16_t s3mSignedSamples = 1;
constexpr uint32_t s3mParagraphBytes = 16;

// Sample header: 80 bytes ending with its tag.
constexpr uint32_t s3mSampleHeaderBytes = 80;
constexpr uint32_t s3mInstrumentTypeAt = 0;  // u8, 1: a PCM sample (2 and up are AdLib instruments)
constexpr uint32_t s3mDataHighAt = 13;       // u8, high byte of the data parapointer
constexpr uint32_t s3mSampleDataAt = 14;     // u16, its low word, in 16-byte units
constexpr uint32_t s3mSampleLengthAt = 16;   // u32, samples; only the low word decides the plug-in's listing
constexpr uint32_t s3mSampleLoopAt = 20;     // u32 start, u32 end (exclusive), in samples
constexpr uint32_t s3mSampleVolumeAt = 28;    // u8, 0..64
constexpr uint32_t s3mSamplePackingAt = 30;  // u8, 4 marks ADPCM storage
constexpr uint32_t s3mSampleFlagsAt = 31;    // u8: bit 1 stereo, bit 2 16-bit
constexpr uint32_t s3mSampleRateAt = 32;     // u32, middle-C rate
constexpr uint32_t s3mSampleNameAt = 48;     // 28 bytes, the last one forced to 0
constexpr uint32_t s3mSampleTagAt = 76;      // "SCRS"

constexpr uint8_t s3mTypeSample = 1;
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

// An S3M sample header of 80 bytes, in a module whose sample format word is
// `sampleFormat`. The data offset leaves out the parapointer's high byte.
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

// The ripper's walk: one slot per instrument parapointer.
uint32_t listS3mSamples(const uint8_t* bytes, uint32_t size, ListingSink& sink)
{
    const uint32_t orders = peekU16le(bytes, size, s3mOrderCountAt);
    const uint32_t slots = peekU16le(bytes, size, s3mInstrumentCountAt);
    const uint16_t sampleFormat = peekU16le(bytes, size, s3mSampleFormatAt);
    const uint64_t pointers = s3mOrdersAt + static_cast<uint64_t>(orders);

    for (uint32_t slot = 1; slot <= slots; ++slot) {
        const uint64_t entry = pointers + 2ull * (slot - 1);
        if (!spanInside(entry, 2, size)) {
            sink.tablesCut = true;
            break;
        }
        const uint64_t at = s3mParagraphBytes * static_cast<uint64_t>(peekU16le(bytes, size, entry));
        if (!spanInside(at, s3mSampleHeaderBytes, size)) {
            // A header the file ends before: a sample whose place alone is known.
            if (at != 0) listSlotPastEnd(sink, slot);
            continue;
        }
        const uint8_t* header = bytes + at;
        if (header[s3mInstrumentTypeAt] != s3mTypeSample) continue;
        SampleDescriptor descriptor{};
        describeS3mSample(&descriptor, header, sampleFormat);
        // The data parapointer is 24 bits wide: its high byte comes first.
        const uint32_t paragraphs = static_cast<uint32_t>(header[s3mDataHighAt]) << 16 |
                                    peekU16le(header, s3mSampleHeaderBytes, s3mSampleDataAt);
        descriptor.dataOffset = s3mParagraphBytes * paragraphs;
        SampleSettings settings = defaultSampleSettings(descriptor.rate);
        settings.volume = header[s3mSampleVolumeAt] > 64 ? 64 : header[s3mSampleVolumeAt];
        listSample(sink, slot, descriptor, settings, size);
    }
    return slots;
}

const char* const s3mExtensions[] = {"s3m", nullptr};
const char* const s3mPackedExtensions[] = {"s3z", "s3m.gz", "s3gz", nullptr};

} // namespace

bool isS3mImage(const uint8_t* bytes, uint32_t size)
{
    return size >= s3mMinimumImage && tagAt(bytes, size, s3mSignatureAt, "SCRM", 4);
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

extern const ModuleFormat s3mModuleFormat = {
    listedS3m, "s3m", "S3M", "S3M", s3mExtensions, s3mPackedExtensions, isS3mImage, s3mMinimumImage, listS3mSamples, true,
    {0, s3mTitleBytes}, {0, 0}, isS3mImage, scanS3m, {s3mTempoAt, 1},
};
