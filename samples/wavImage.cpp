// The WAV image builder: the image block is taken at its final size first,
// then the decoder writes the WAVE sample data straight into it.
#include "samples/wavImage.h"

#include <cstdio>
#include <cstring>

#include "base/byteReader.h"
#include "base/heapBlock.h"
#include "samples/decodeSample.h"

namespace {

// The 44-byte header: a RIFF chunk holding the form type, a 16-byte "fmt "
// chunk and the head of the "data" chunk.
constexpr uint32_t riffIdAt = 0;            // "RIFF"
constexpr uint32_t riffSizeAt = 4;          // u32: the image size less these first 8 bytes
constexpr uint32_t waveIdAt = 8;            // "WAVE"
constexpr uint32_t fmtIdAt = 12;            // "fmt "
constexpr uint32_t fmtSizeAt = 16;          // u32: 16
constexpr uint32_t formatTagAt = 20;        // u16: 1, PCM
constexpr uint32_t channelsAt = 22;         // u16
constexpr uint32_t samplesPerSecAt = 24;    // u32
constexpr uint32_t avgBytesPerSecAt = 28;   // u32
constexpr uint32_t blockAlignAt = 32;       // u16: bytes per frame
constexpr uint32_t bitsPerSampleAt = 34;    // u16
constexpr uint32_t dataIdAt = 36;           // "data"
constexpr uint32_t dataSizeAt = 40;         // u32: n
static_assert(dataSizeAt + 4 == wavHeaderBytes, "the sample data follows the header's last field");

constexpr uint32_t wavImageOverhead = wavHeaderBytes + wavTrailerBytes;  // 124
constexpr uint32_t riffHeaderBytes = 8;     // "RIFF" and its size, not counted in that size
constexpr uint32_t fmtChunkBytes = 16;
constexpr uint16_t wavFormatPcm = 1;
const char* const trailerFormat = "   This sample grabbed from '%.31s' song with Quillet";

// The trailer text begins right after the sample data, also after an odd
// number of bytes: RIFF's pad byte, which would keep a following chunk on an
// even offset, is left out. The trailer is no chunk of its own (the RIFF
// size counts it as part of the form), so no chunk follows the data that
// the pad would place, and the data chunk's size tells every reader where
// the samples end; the layout stays the one all images have always had.
void writeHeader(uint8_t* image, uint32_t dataBytes, uint32_t rate, uint8_t flags)
{
    const uint16_t channels = (flags & sampleFlagStereo) ? 2 : 1;
    const uint16_t bitsPerSample = (flags & sampleFlag16Bit) ? 16 : 8;
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
    std::memcpy(image + riffIdAt, "RIFF", 4);
    storeU32le(image + riffSizeAt, dataBytes + wavImageOverhead - riffHeaderBytes);
    std::memcpy(image + waveIdAt, "WAVE", 4);
    std::memcpy(image + fmtIdAt, "fmt ", 4);
    storeU32le(image + fmtSizeAt, fmtChunkBytes);
    storeU16le(image + formatTagAt, wavFormatPcm);
    storeU16le(image + channelsAt, channels);
    storeU32le(image + samplesPerSecAt, rate);
    storeU32le(image + avgBytesPerSecAt, rate * blockAlign);  // wraps like the 32-bit field it fills
    storeU16le(image + blockAlignAt, blockAlign);
    storeU16le(image + bitsPerSampleAt, bitsPerSample);
    std::memcpy(image + dataIdAt, "data", 4);
    storeU32le(image + dataSizeAt, dataBytes);
}

// The stored bytes the decoder is offered: the rest of the image, but no
// more than 4 x length, the most any form reads but the short ADPCM samples,
// whose 16-byte table alone is more than 4 x length when length is 4 or less.
uint32_t offeredBytes(const SampleDescriptor& descriptor, const ModuleImage& module)
{
    if (!module.bytes || descriptor.dataOffset >= module.size) return 0;
    const uint64_t rest = module.size - descriptor.dataOffset;
    const uint64_t length = descriptor.length;
    uint64_t most = 4 * length;
    if (descriptor.formatCode == formatAdpcm4) {
        const uint64_t adpcmBytes = adpcmStoredBytes(length);
        if (adpcmBytes > most) most = adpcmBytes;
    }
    return static_cast<uint32_t>(rest < most ? rest : most);
}

} // namespace

void releaseWavImage(WavImage& image)
{
    releaseBlock(image.bytes);
    image = WavImage{nullptr, 0};
}

uint32_t buildWavImage(SampleDescriptor& descriptor, const SampleTable& table, WavImage& built)
{
    releaseWavImage(built);

    const ModuleImage& module = table.image;
    const uint32_t available = offeredBytes(descriptor, module);
    const uint8_t* source = available > 0 ? module.bytes + descriptor.dataOffset : nullptr;
    // Flags and length settle first; from here on they are the decoded form's.
    const DecodePlan plan = planDecode(descriptor, available);
    const uint64_t imageBytes = plan.outputBytes + wavImageOverhead;
    if (imageBytes > UINT32_MAX) return 0;
    uint8_t* image = static_cast<uint8_t*>(obtainBlock(static_cast<size_t>(imageBytes)));
    if (!image) return 0;

    const uint32_t dataBytes = static_cast<uint32_t>(plan.outputBytes);
    writeHeader(image, dataBytes, descriptor.rate, descriptor.flags);
    decodePlanned(descriptor, plan, source, available, image + wavHeaderBytes, EightBitForm::unsignedBytes);
    // The block is zero-filled: the text's terminator and the rest of the trailer are zeros already.
    std::snprintf(reinterpret_cast<char*>(image + wavHeaderBytes + dataBytes), wavTrailerBytes, trailerFormat, table.songName);
    built = WavImage{image, static_cast<uint32_t>(imageBytes)};
    return built.size;
}
