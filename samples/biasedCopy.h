// Copies sample bytes while moving unsigned storage to signed (or back): the
// top bit of chosen bytes is flipped, which adds 128 with wrap-around.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// Stored bytes copied with a bias of `evenBias` on bytes at even offsets and
// `oddBias` on odd ones: 0x80 on every byte for 8-bit data, 0x80 on the high
// (second) byte of each little-endian word for 16-bit data. Without a bias
// the bytes are copied unchanged. The bias is applied to 8-byte words (the
// pattern laid out in memory as the bytes are, so byte order plays no part),
// which compilers widen further into vector code; the last few bytes go one
// by one. `output` and `source` may be the same block, but must not overlap
// otherwise.
inline void copyBiased(uint8_t* output, const uint8_t* source, size_t bytes, uint8_t evenBias, uint8_t oddBias)
{
    if ((evenBias | oddBias) == 0) {
        if (bytes > 0 && output != source) std::memcpy(output, source, bytes);
        return;
    }
    const uint8_t pattern[8] = {evenBias, oddBias, evenBias, oddBias, evenBias, oddBias, evenBias, oddBias};
    uint64_t mask;
    std::memcpy(&mask, pattern, sizeof mask);
    size_t i = 0;
    for (; i + sizeof mask <= bytes; i += sizeof mask) {
        uint64_t word;
        std::memcpy(&word, source + i, sizeof word);
        word ^= mask;
        std::memcpy(output + i, &word, sizeof word);
    }
    for (; i < bytes; ++i) output[i] = static_cast<uint8_t>(source[i] ^ pattern[i & 7]);
}
