// The stored size of a sample: worked out from its form, and for compressed
// samples by walking the block length words.
#include "samples/storedBytes.h"

#include "base/byteReader.h"
#include "samples/itDecompress.h"
#include "samples/storedLayout.h"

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

    // Every block of compressed data, the ADPCM table, both channels of split stereo.
    const StoredLayout layout = storedLayout(descriptor.formatCode);
    uint64_t bytes;
    switch (layout.form) {
    case StoredForm::adpcm: bytes = adpcmStoredBytes(points); break;
    case StoredForm::compressed: bytes = compressedStreamBytes(image, start, descriptor.length, layout.blockPoints); break;
    default: bytes = points * layout.valueBytes * layout.channelBlocks; break;
    }
    const uint64_t inImage = image.size - start;
    return static_cast<uint32_t>(bytes < inImage ? bytes : inImage);
}
