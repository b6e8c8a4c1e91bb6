// The test-only reference IT decoder: the same block loop as decompressIt8
// and decompressIt16, reading one bit at a time.
#pragma once
#include <cstdint>

// The one-bit-at-a-time reader over a compressed stream.
struct BitReader {
    const uint8_t* source;
    uint32_t available;   // bytes that may be read from source
    uint32_t position;    // next byte to take
    uint8_t currentByte;
    uint8_t bitsLeft;     // unused bits of currentByte, taken from its low end
};

inline BitReader makeBitReader(const uint8_t* source, uint32_t available, uint32_t position = 0)
{
    return BitReader{source, available, position, 0, 0};
}

// Takes `count` bits, the first taken becoming the least significant bit of
// `value`. A count of 0 or less takes nothing and gives 0. Returns false when
// a byte would have to be taken at or beyond the end of the input; `value`
// is then not meaningful. Bits beyond the 32nd are taken and dropped.
bool readBits(BitReader& reader, int8_t count, uint32_t& value);

// The decoders driven by readBits itself. decompressIt8 and decompressIt16
// read whole words at a time and must give exactly what these give, byte for
// byte, on every stream, damaged and cut ones included.
void decompressIt8Bitwise(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration);
void decompressIt16Bitwise(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration);
