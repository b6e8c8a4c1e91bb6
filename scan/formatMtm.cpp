// MultiTracker modules: the layout and the ripper's walk (the sample
// headers, then the data of every sample behind the tracks, the sequencing
// and the comment). The plug-in's window does not list them.
#include <cstring>

#include "base/byteReader.h"
#include "scan/listingWalk.h"
#include "scan/moduleFormats.h"
#include "scan/sampleHeaders.h"

namespace {

// Module header.
constexpr uint32_t mtmHeaderBytes = 66;
constexpr uint32_t mtmTitleAt = 4;           // 20 bytes
constexpr uint32_t mtmTitleBytes = 20;
constexpr uint32_t mtmTrackCountAt = 24;     // u16, tracks stored
constexpr uint32_t mtmLastPatternAt = 26;    // u8, the last pattern stored
constexpr uint32_t mtmCommentBytesAt = 28;   // u16
constexpr uint32_t mtmSampleCountAt = 30;    // u8
constexpr uint32_t mtmSampleHeadersAt = 66;
constexpr uint32_t mtmOrderBytes = 128;
constexpr uint32_t mtmTrackBytes = 192;      // 64 rows of 3-byte notes
constexpr uint32_t mtmPatternBytes = 64;     // 32 track numbers, u16 each

// Sample header: 37 bytes.
constexpr uint32_t mtmSampleHeaderBytes = 37;
constexpr uint32_t mtmSampleNameBytes = 22;   // at 0
constexpr uint32_t mtmSampleLengthAt = 22;    // u32, bytes
constexpr uint32_t mtmSampleLoopAt = 26;      // u32 start, u32 end, bytes
constexpr uint32_t mtmSampleFinetuneAt = 34;  // u8, low nibble as in MOD
constexpr uint32_t mtmSampleVolumeAt = 35;    // u8, 0..64
constexpr uint32_t mtmSampleAttributeAt = 36; // u8, bit 0: 16-bit
constexpr uint8_t mtmAttribute16Bit = 0x01;
// A loop that ends within a word of its start is the trackers' mark for none.
constexpr uint32_t mtmShortestLoopBytes = 3;

// MultiTracker stores unsigned samples.
void describeMtmSample(SampleDescriptor& descriptor, const uint8_t* header, uint32_t dataOffset)
{
    const bool wide = header[mtmSampleAttributeAt] & mtmAttribute16Bit;
    const uint32_t bytesPerFrame = wide ? 2 : 1;
    descriptor.length = peekU32le(header, mtmSampleHeaderBytes, mtmSampleLengthAt) / bytesPerFrame;
    descriptor.rate = modFinetuneRate(header[mtmSampleFinetuneAt]);
    descriptor.dataOffset = dataOffset;
    std::memcpy(descriptor.name, header, mtmSampleNameBytes);
    std::memset(descriptor.name + mtmSampleNameBytes, 0, sampleNameBytes - mtmSampleNameBytes);
    descriptor.formatCode = wide ? formatUnsigned16 : formatUnsigned8;
    descriptor.flags = flagsForFormat(descriptor.formatCode);
    const uint32_t loopStart = peekU32le(header, mtmSampleHeaderBytes, mtmSampleLoopAt);
    const uint32_t loopEnd = peekU32le(header, mtmSampleHeaderBytes, mtmSampleLoopAt + 4);
    const bool loops = loopEnd > loopStart && loopEnd - loopStart >= mtmShortestLoopBytes;
    descriptor.loop = sampleLoop(loops ? loopForward : loopNone, loopStart / bytesPerFrame, loopEnd / bytesPerFrame,
                                 descriptor.length);
}

uint32_t listMtmSamples(const uint8_t* bytes, uint32_t size, ListingSink& sink)
{
    const uint32_t slots = peekU8(bytes, size, mtmSampleCountAt);
    const uint64_t tracks = peekU16le(bytes, size, mtmTrackCountAt);
    const uint64_t patterns = peekU8(bytes, size, mtmLastPatternAt) + 1ull;
    const uint64_t commentBytes = peekU16le(bytes, size, mtmCommentBytesAt);
    const uint64_t headersEnd = mtmSampleHeadersAt + static_cast<uint64_t>(slots) * mtmSampleHeaderBytes;
    uint64_t cursor = headersEnd + mtmOrderBytes + tracks * mtmTrackBytes + patterns * mtmPatternBytes + commentBytes;

    for (uint32_t slot = 1; slot <= slots; ++slot) {
        const uint64_t at = mtmSampleHeadersAt + static_cast<uint64_t>(slot - 1) * mtmSampleHeaderBytes;
        if (!spanInside(at, mtmSampleHeaderBytes, size)) {
            sink.tablesCut = true;
            break;
        }
        const uint8_t* header = bytes + at;
        const uint32_t storedBytes = peekU32le(header, mtmSampleHeaderBytes, mtmSampleLengthAt);
        if (storedBytes == 0) continue;
        SampleDescriptor descriptor{};
        describeMtmSample(descriptor, header, cursor < size ? static_cast<uint32_t>(cursor) : size);
        SampleSettings settings = defaultSampleSettings(descriptor.rate);
        settings.volume = header[mtmSampleVolumeAt] > 64 ? 64 : header[mtmSampleVolumeAt];
        settings.finetune = modFinetuneSteps(header[mtmSampleFinetuneAt]);
        settings.tuningStored = true;
        listSample(sink, slot, descriptor, settings, size);
        cursor += storedBytes;
    }
    return slots;
}

const char* const mtmExtensions[] = {"mtm", nullptr};
const char* const mtmPackedExtensions[] = {nullptr};

} // namespace

bool isMtmImage(const uint8_t* bytes, uint32_t size)
{
    return size >= mtmHeaderBytes && tagAt(bytes, size, 0, "MTM", 3);
}

extern const ModuleFormat mtmModuleFormat = {
    listedMtm, "mtm", "MTM", "MTM", mtmExtensions, mtmPackedExtensions, isMtmImage, mtmHeaderBytes, listMtmSamples, true,
    {mtmTitleAt, mtmTitleBytes}, {0, 0}, nullptr, nullptr, {0, 0},
};
