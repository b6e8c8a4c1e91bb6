// The stored size of a sample: worked out from its form, and for compressed
// samples by walking the block length words.
#include "samples/storedBytes.h"

#include "base/byteReader.h"
#include "samples/itDecompress.h"

namespace {

constexpr uint64_t blockWordBytes = 2;

// The blocks of a compressed stream, from `start`, for `points` points:
// each block's word and the bytes it announces. The walk stops at the end
// of the image; the result may pass it (the caller cuts it there).
uint64_t compressedStreamBytes(const ModuleImage& image, uint32_t start, uint32_t points, uint32_t blockPoints)
{
    uint64_t bytes = 0;
    for (uint32_t left = points; left > 0; left -= left < blockPoints ? left : blockPoints) {
        uint64_t wordAt = start + bytes;
        if (!spanInside(wordAt, blockWordBytes, image.size)) return image.size - start;  // a block runs on past the end
        bytes += blockWordBytes + peekU16le(image.bytes, image.size, wordAt);
    }
    return bytes;
}

} // namespace

uint32_t storedSampleBytes(const SampleDescriptor& descriptor, const ModuleImage& image)
{
    if (!image.bytes || descriptor.dataOffset >= image.size) return 0;
    const uint32_t start = descriptor.dataOffset;
    const uint64_t points = descriptor.length;

    uint64_t bytes;
    switch (descriptor.formatCode) {
    case formatAdpcm4:
        bytes = adpcmStoredBytes(points);
        break;
    case formatSigned8:
    case formatUnsigned8:
    case formatDelta8:
        bytes = points;
        break;
    case formatDelta16:
    case formatSigned16:
    case formatUnsigned16:
    case formatSigned8Stereo:
    case formatUnsigned8Stereo:
    case formatDelta8Stereo:
        bytes = 2 * points;
        break;
    case formatDelta16Stereo:
    case formatSigned16Stereo:
    case formatUnsigned16Stereo:
        bytes = 4 * points;
        break;
    case formatItCompressed8:
    case formatItCompressed8Scheme215:
        bytes = compressedStreamBytes(image, start, descriptor.length, itBlockPoints8);
        break;
    case formatItCompressed16:
    case formatItCompressed16Scheme215:
        bytes = compressedStreamBytes(image, start, descriptor.length, itBlockPoints16);
        break;
    default:
        bytes = points;
        break;
    }
    const uint64_t inImage = image.size - start;
    return static_cast<uint32_t>(bytes < inImage ? bytes : inImage);
}
