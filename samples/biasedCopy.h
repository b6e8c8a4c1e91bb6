// Copies sample bytes while moving unsigned storage to signed (or back): the
// top bit of chosen bytes is flipped, which adds 128 with wrap-around.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Stored bytes copied with a bias of `evenBias` on bytes at even offsets and
// `oddBias` on odd ones: 0x80 on every byte for 8-bit data, 0x80 on the high
// (second) byte of each little-endian word for 16-bit data. Without a bias
// the bytes are copied unchanged. Whole runs of a fixed count go first, which
// compilers turn into vector code without help, then the last few bytes.
inline void copyBiased(uint8_t* output, const uint8_t* source, size_t bytes, uint8_t evenBias, uint8_t oddBias)
{
    if ((evenBias | oddBias) == 0) {
        if (bytes > 0) std::memcpy(output, source, bytes);
        return;
    }
    constexpr size_t runBytes = 64;
    const uint8_t bias[2] = {evenBias, oddBias};
    size_t i = 0;
    for (; i + runBytes <= bytes; i += runBytes) {
        uint8_t run[runBytes];
        std::memcpy(run, source + i, runBytes);
        for (size_t k = 0; k < runBytes; ++k) run[k] = static_cast<uint8_t>(run[k] ^ bias[k & 1]);
        std::memcpy(output + i, run, runBytes);
    }
    for (; i < bytes; ++i) output[i] = static_cast<uint8_t>(source[i] ^ bias[i & 1]);
}
