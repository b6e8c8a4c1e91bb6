// The WAV image builder: decode into a temporary buffer, convert the samples
// in place, then lay out header, data and trailer in one block.
#include "samples/wavImage.h"

#include <cstdio>
#include <cstring>

#include "base/byteReader.h"
#include "base/heapBlock.h"
#include "samples/biasedCopy.h"
#include "samples/decodeSample.h"

uint8_t* wavImage = nullptr;

namespace {

constexpr uint32_t wavImageOverhead = wavHeaderBytes + wavTrailerBytes;  // 124
constexpr uint32_t riffHeaderBytes = 8;         // "RIFF" and its size, not counted in that size
constexpr uint32_t fmtChunkBytes = 16;
constexpr uint16_t wavFormatPcm = 1;
constexpr uint32_t conversionBlockBytes = 4096;
const char* const trailerFormat = "   This sample grabbed from '%.31s' song with Quillet";

// WAVE stores 8-bit samples unsigned, silent at 128: every decoded byte is
// moved by 128. The converted bytes are gathered in a small block and copied
// back behind the read position, so no second sample-sized buffer is taken.
void convertSigned8InPlace(uint8_t* samples, uint32_t count)
{
    uint8_t block[conversionBlockBytes];
    uint32_t done = 0;
    while (done < count) {
        uint32_t part = count - done < conversionBlockBytes ? count - done : conversionBlockBytes;
        copyBiased(block, samples + done, part, 0x80, 0x80);
        std::memcpy(samples + done, block, part);
        done += part;
    }
}

void writeHeader(uint8_t* image, uint32_t dataBytes, uint32_t rate, uint8_t flags)
{
    const uint16_t channels = (flags & sampleFlagStereo) ? 2 : 1;
    const uint16_t bitsPerSample = (flags & sampleFlag16Bit) ? 16 : 8;
    const uint16_t blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
    std::memcpy(image + 0, "RIFF", 4);
    storeU32le(image + 4, dataBytes + wavImageOverhead - riffHeaderBytes);
    std::memcpy(image + 8, "WAVE", 4);
    std::memcpy(image + 12, "fmt ", 4);
    storeU32le(image + 16, fmtChunkBytes);
    storeU16le(image + 20, wavFormatPcm);
    storeU16le(image + 22, channels);
    storeU32le(image + 24, rate);
    storeU32le(image + 28, rate * blockAlign);  // wraps like the 32-bit field it fills
    storeU16le(image + 32, blockAlign);
    storeU16le(image + 34, bitsPerSample);
    std::memcpy(image + 36, "data", 4);
    storeU32le(image + 40, dataBytes);
}

// Bytes of WAVE sample data for `points` frames, by the decoded form.
uint64_t wavDataBytes(uint32_t points, uint8_t flags)
{
    uint64_t frameBytes = ((flags & sampleFlag16Bit) ? 2 : 1) * ((flags & sampleFlagStereo) ? 2 : 1);
    return frameBytes * points;
}

} // namespace

void releaseWavImage()
{
    releaseBlock(wavImage);
    wavImage = nullptr;
}

uint32_t buildWavImage(SampleDescriptor& descriptor, SampleTable& table)
{
    releaseWavImage();

    const uint64_t bufferBytes = 4 * static_cast<uint64_t>(descriptor.length);
    if (bufferBytes > UINT32_MAX) return 0;
    // A sample of no points needs no buffer; the decoder writes nothing for it.
    uint8_t emptyBuffer[4] = {};
    uint8_t* buffer = emptyBuffer;
    if (bufferBytes > 0) {
        buffer = static_cast<uint8_t*>(obtainBlock(static_cast<size_t>(bufferBytes)));
        if (!buffer) return 0;
    }

    const ModuleImage& module = table.image;
    uint32_t available = 0;
    const uint8_t* source = nullptr;
    if (module.bytes && descriptor.dataOffset < module.size) {
        uint32_t stored = module.size - descriptor.dataOffset;
        available = stored < bufferBytes ? stored : static_cast<uint32_t>(bufferBytes);
        source = module.bytes + descriptor.dataOffset;
    }
    decodeSample(descriptor, source, available, buffer);

    // From here on the decoded form: flags and length as the decoder left them.
    const uint64_t dataBytes = wavDataBytes(descriptor.length, descriptor.flags);
    const uint64_t imageBytes = dataBytes + wavImageOverhead;
    uint8_t* image = nullptr;
    if (dataBytes <= bufferBytes && imageBytes <= UINT32_MAX) {
        if (!(descriptor.flags & sampleFlag16Bit)) convertSigned8InPlace(buffer, static_cast<uint32_t>(dataBytes));
        image = static_cast<uint8_t*>(obtainBlock(static_cast<size_t>(imageBytes)));
    }
    if (image) {
        writeHeader(image, static_cast<uint32_t>(dataBytes), descriptor.rate, descriptor.flags);
        if (dataBytes > 0) std::memcpy(image + wavHeaderBytes, buffer, static_cast<size_t>(dataBytes));
        // The block is zero-filled: the text's terminator and the rest of the trailer are zeros already.
        std::snprintf(reinterpret_cast<char*>(image + wavHeaderBytes + dataBytes), wavTrailerBytes, trailerFormat, table.songName);
    }
    if (buffer != emptyBuffer) releaseBlock(buffer);
    if (!image) return 0;
    wavImage = image;
    return static_cast<uint32_t>(imageBytes);
}
