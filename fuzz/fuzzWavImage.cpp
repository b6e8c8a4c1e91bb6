// The WAV image builder over arbitrary descriptors and module images:
// byte 0 is the FormatCode, bytes 1 to 3 the length, bytes 4 to 7 the rate,
// bytes 8 and 9 the data offset, bytes 10 to 41 the song name field as
// stored (not necessarily terminated); the rest is the module image. A built
// image must agree with itself: its size, the RIFF and data sizes, the
// format fields and the trailer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/byteReader.h"
#include "base/heapBlock.h"
#include "samples/wavImage.h"

namespace {
constexpr size_t headerBytes = 42;
constexpr uint32_t maximumLength = 1u << 18;
const char trailerStart[] = "   This sample grabbed from '";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < headerBytes) return 0;
    SampleTable table = {};
    SampleDescriptor descriptor = {};
    descriptor.formatCode = data[0];
    descriptor.length = (data[1] | (data[2] << 8) | (static_cast<uint32_t>(data[3]) << 16)) % (maximumLength + 1);
    descriptor.rate = peekU32le(data, 10, 4);
    descriptor.dataOffset = peekU16le(data, 10, 8);
    std::memcpy(table.songName, data + 10, songNameBytes);

    uint32_t moduleBytes = static_cast<uint32_t>(size - headerBytes);
    if (moduleBytes > 0) {
        table.image.bytes = static_cast<uint8_t*>(obtainBlock(moduleBytes));
        if (!table.image.bytes) return 0;
        std::memcpy(table.image.bytes, data + headerBytes, moduleBytes);
        table.image.size = moduleBytes;
    }

    const uint32_t lengthBefore = descriptor.length;
    WavImage built = {nullptr, 0};
    uint32_t imageSize = buildWavImage(descriptor, table, built);
    if (imageSize == 0) {
        if (built.bytes || built.size) std::abort();
    } else {
        if (built.size != imageSize) std::abort();
        const uint8_t* image = built.bytes;
        uint32_t dataBytes = peekU32le(image, imageSize, 40);
        uint16_t channels = peekU16le(image, imageSize, 22);
        uint16_t bits = peekU16le(image, imageSize, 34);
        uint16_t blockAlign = peekU16le(image, imageSize, 32);
        if (imageSize < 124 || peekU32le(image, imageSize, 4) != imageSize - 8 || dataBytes != imageSize - 124) std::abort();
        if (std::memcmp(image, "RIFF", 4) || std::memcmp(image + 8, "WAVEfmt ", 8) || std::memcmp(image + 36, "data", 4)) std::abort();
        if (channels != ((descriptor.flags & sampleFlagStereo) ? 2 : 1) || bits != ((descriptor.flags & sampleFlag16Bit) ? 16 : 8)) std::abort();
        if (blockAlign != channels * bits / 8 || peekU32le(image, imageSize, 28) != descriptor.rate * blockAlign) std::abort();
        if (dataBytes != static_cast<uint64_t>(descriptor.length) * blockAlign) std::abort();
        if (descriptor.length > lengthBefore) std::abort();
        const char* trailer = reinterpret_cast<const char*>(image + 44 + dataBytes);
        if (std::memcmp(trailer, trailerStart, sizeof trailerStart - 1) || !std::memchr(trailer, 0, 80)) std::abort();
    }
    releaseWavImage(built);
    releaseBlock(table.image.bytes);
    return 0;
}
