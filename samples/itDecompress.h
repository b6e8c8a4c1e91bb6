// Impulse Tracker sample decompression, 2.14 scheme (values integrated once)
// and 2.15 scheme (integrated twice), for 8-bit and 16-bit samples.
#pragma once
#include <cstdint>

// A compressed stream is a run of blocks, each a 2-byte little-endian word
// (the block's stored length in bytes, not needed to decode it) and its
// codes; a block holds this many sample points, the last one the rest.
constexpr uint32_t itBlockPoints8 = 0x8000;
constexpr uint32_t itBlockPoints16 = 0x4000;

// Decodes `count` sample points into the caller's zero-filled output: signed
// bytes (decompressIt8) or signed little-endian words (decompressIt16).
// Decoding stops where the input ends; points not decoded stay zero. No byte
// at or beyond `available` is read, and no more than `count` points written.
void decompressIt8(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration);
void decompressIt16(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration);

// Bytes the blocks of a stream of `points` points take from `source`: each
// block's word and the bytes it announces. The walk stops at `available`,
// where the stream is cut; the result may pass it (a block announcing more).
uint64_t itStreamBytes(const uint8_t* source, uint32_t available, uint32_t points, uint32_t blockPoints);
