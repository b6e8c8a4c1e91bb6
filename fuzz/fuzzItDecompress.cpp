// IT decompression over arbitrary streams: byte 0 picks 16-bit (bit 0) and
// the second integration (bit 1), bytes 1 to 3 the point count (up to a
// bound, below); the rest is the stream. Nothing may be read past the stream
// (the sanitizers watch a block of exactly its size), nothing written past
// the points, and the fast reader must give exactly what the bitwise reader
// gives.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "reference/itBitwiseDecoder.h"
#include "samples/itDecompress.h"

namespace {
constexpr size_t headerBytes = 4;
// Every input decodes up to this many points in both readers, so the bound
// sets the time an input takes: 4096 points stay inside one block of either
// size (the reader's refills, the width rules, damaged widths, cut streams,
// at many thousand inputs a second); the build of the block variant raises
// it past the block boundaries.
#ifndef TARNWICK_FUZZ_MAXIMUM_POINTS
#define TARNWICK_FUZZ_MAXIMUM_POINTS 4096
#endif
constexpr uint32_t maximumPoints = TARNWICK_FUZZ_MAXIMUM_POINTS;
constexpr size_t guardBytes = 32;
constexpr uint8_t guard = 0xA5;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < headerBytes) return 0;
    bool sixteenBit = data[0] & 1, secondIntegration = data[0] & 2;
    uint32_t count = (data[1] | (data[2] << 8) | (static_cast<uint32_t>(data[3]) << 16)) % (maximumPoints + 1);
    std::vector<uint8_t> stream(data + headerBytes, data + size);
    uint32_t available = static_cast<uint32_t>(stream.size());
    const uint8_t* source = stream.empty() ? nullptr : stream.data();

    size_t outputBytes = static_cast<size_t>(count) * (sixteenBit ? 2 : 1);
    std::vector<uint8_t> fast(outputBytes + guardBytes, 0), bitwise(outputBytes + guardBytes, 0);
    std::memset(fast.data() + outputBytes, guard, guardBytes);
    std::memset(bitwise.data() + outputBytes, guard, guardBytes);
    if (sixteenBit) {
        decompressIt16(fast.data(), count, source, available, secondIntegration);
        decompressIt16Bitwise(bitwise.data(), count, source, available, secondIntegration);
    } else {
        decompressIt8(fast.data(), count, source, available, secondIntegration);
        decompressIt8Bitwise(bitwise.data(), count, source, available, secondIntegration);
    }
    for (size_t i = outputBytes; i < fast.size(); ++i) {
        if (fast[i] != guard || bitwise[i] != guard) std::abort();  // written past the points
    }
    if (fast != bitwise) std::abort();  // the two readers disagree
    return 0;
}
