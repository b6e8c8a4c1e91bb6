// The ripper's S3M walk: the instrument parapointers of the module header.
#include "base/byteReader.h"
#include "scan/listingWalk.h"
#include "scan/sampleHeaders.h"
#include "scan/sampleSettings.h"

namespace {

constexpr uint32_t s3mOrderCountAt = 32;       // u16
constexpr uint32_t s3mInstrumentCountAt = 34;  // u16
constexpr uint32_t s3mSampleFormatAt = 42;     // u16: 1 signed, anything else unsigned
constexpr uint32_t s3mOrdersAt = 96;           // orders, then instrument parapointers (u16 each)
constexpr uint32_t s3mParagraphBytes = 16;

constexpr uint32_t s3mSampleHeaderBytes = 80;
constexpr uint32_t s3mInstrumentTypeAt = 0;    // u8, 1: a PCM sample (2 and up are AdLib instruments)
constexpr uint32_t s3mDataHighAt = 13;         // u8, high byte of the data parapointer
constexpr uint32_t s3mDataLowAt = 14;          // u16, its low word
constexpr uint8_t s3mTypeSample = 1;

} // namespace

uint32_t listS3mSamples(const uint8_t* bytes, uint32_t size, ListingSink& sink)
{
    const uint32_t orders = peekU16le(bytes, size, s3mOrderCountAt);
    const uint32_t slots = peekU16le(bytes, size, s3mInstrumentCountAt);
    const uint16_t sampleFormat = peekU16le(bytes, size, s3mSampleFormatAt);
    const uint64_t pointers = s3mOrdersAt + static_cast<uint64_t>(orders);

    for (uint32_t slot = 1; slot <= slots; ++slot) {
        const uint64_t entry = pointers + 2ull * (slot - 1);
        if (!spanInside(entry, 2, size)) break;
        const uint64_t at = s3mParagraphBytes * static_cast<uint64_t>(peekU16le(bytes, size, entry));
        if (!spanInside(at, s3mSampleHeaderBytes, size)) continue;
        const uint8_t* header = bytes + at;
        if (header[s3mInstrumentTypeAt] != s3mTypeSample) continue;
        SampleDescriptor descriptor{};
        describeS3mSample(&descriptor, header, sampleFormat);
        // The data parapointer is 24 bits wide: its high byte comes first.
        const uint32_t paragraphs = static_cast<uint32_t>(header[s3mDataHighAt]) << 16 |
                                    peekU16le(header, s3mSampleHeaderBytes, s3mDataLowAt);
        descriptor.dataOffset = s3mParagraphBytes * paragraphs;
        listSample(sink, slot, descriptor, s3mSampleSettings(header, descriptor.rate), size);
    }
    return slots;
}
