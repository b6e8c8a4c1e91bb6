// Impulse Tracker sample decompression, 2.14 scheme (values integrated once)
// and 2.15 scheme (integrated twice), for 8-bit and 16-bit samples.
#pragma once
#include <cstdint>

// A compressed stream is a run of blocks, each a 2-byte little-endian word
// (the block's stored length in bytes, not needed to decode it) and its
// codes; a block holds this many sample points, the last one the rest.
constexpr uint32_t itBlockPoints8 = 0x8000;
constexpr uint32_t itBlockPoints16 = 0x4000;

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

// Decodes `count` sample points into the caller's zero-filled output: signed
// bytes (decompressIt8) or signed little-endian words (decompressIt16).
// Decoding stops where the input ends; points not decoded stay zero. No byte
// at or beyond `available` is read, and no more than `count` points written.
void decompressIt8(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration);
void decompressIt16(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration);

// The same decoders driven by readBits itself. The two above read whole
// words at a time and must give exactly what these give, byte for byte,
// on every stream, damaged and cut ones included.
void decompressIt8Bitwise(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration);
void decompressIt16Bitwise(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration);
