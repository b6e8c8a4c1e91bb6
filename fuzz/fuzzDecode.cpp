// The sample decoder over any FormatCode, length and bytes: byte 0 is the
// code, bytes 1 to 3 the length, byte 4 the flags before the call; the rest
// is the stored data, in a block of exactly its size. The decoder may write
// only inside 4 x length, may only lower the length, and must leave the
// flags as the code says.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "samples/decodeSample.h"

namespace {
constexpr size_t headerBytes = 5;
constexpr uint32_t maximumLength = 1u << 18;
constexpr size_t guardBytes = 32;
constexpr uint8_t guard = 0x5A;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < headerBytes) return 0;
    SampleDescriptor descriptor = {};
    descriptor.formatCode = data[0];
    descriptor.length = (data[1] | (data[2] << 8) | (static_cast<uint32_t>(data[3]) << 16)) % (maximumLength + 1);
    descriptor.flags = data[4];
    const uint32_t lengthBefore = descriptor.length;
    const uint8_t flagsBefore = descriptor.flags;

    std::vector<uint8_t> stored(data + headerBytes, data + size);
    size_t outputBytes = 4 * static_cast<size_t>(lengthBefore);
    std::vector<uint8_t> output(outputBytes + guardBytes, 0);
    std::memset(output.data() + outputBytes, guard, guardBytes);
    decodeSample(descriptor, stored.empty() ? nullptr : stored.data(), static_cast<uint32_t>(stored.size()), output.data());

    for (size_t i = outputBytes; i < output.size(); ++i) {
        if (output[i] != guard) std::abort();
    }
    if (descriptor.length > lengthBefore) std::abort();
    if ((descriptor.flags & 0x41) != flagsForFormat(descriptor.formatCode)) std::abort();
    if ((descriptor.flags & ~0x41) != (flagsBefore & ~0x41)) std::abort();
    return 0;
}
