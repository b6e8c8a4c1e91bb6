// The stored size of a sample: worked out from its form, and for compressed
// samples by walking the block length words of each stream.
#include "samples/storedBytes.h"

#include "samples/itDecompress.h"
#include "samples/storedLayout.h"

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
    case StoredForm::compressed: {
        // Compressed stereo: the right channel's stream follows the left's.
        const uint32_t inImage = image.size - start;
        bytes = itStreamBytes(image.bytes + start, inImage, descriptor.length, layout.blockPoints);
        if (layout.channelBlocks == 2 && bytes < inImage)
            bytes += itStreamBytes(image.bytes + start + bytes, static_cast<uint32_t>(inImage - bytes), descriptor.length, layout.blockPoints);
        break;
    }
    default: bytes = points * layout.valueBytes * layout.channelBlocks; break;
    }
    const uint64_t inImage = image.size - start;
    return static_cast<uint32_t>(bytes < inImage ? bytes : inImage);
}
