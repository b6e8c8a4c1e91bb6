// The WAVE image the builder makes of a sample, as bytes of the test's own.
#pragma once
#include <cstdint>
#include <vector>

#include "samples/wavImage.h"

inline std::vector<uint8_t> builtWave(SampleDescriptor& descriptor, const SampleTable& table)
{
    WavImage image = {nullptr, 0};
    buildWavImage(descriptor, table, image);
    std::vector<uint8_t> bytes(image.bytes, image.bytes + image.size);
    releaseWavImage(image);
    return bytes;
}
