// Inflating raw deflate streams into a heap block that grows with the output,
// never past a ceiling.
#pragma once
#include <cstdint>

// The output block: it starts small and doubles, never past `ceiling`.
struct GrowingBlock {
    uint8_t* bytes;
    uint32_t size;      // bytes written
    uint32_t capacity;  // bytes obtained
    uint32_t ceiling;   // most bytes the output may hold
};

// The first block's size: what the headers claim, when deflate could reach
// it from the packed bytes at all, else a usual packing's worth.
uint32_t firstBlockHint(uint32_t claimed, uint32_t packedBytes);

// Room for at least one more byte: the first block of `hint` bytes (at
// least 64 KiB), then twice the block each time; false when the block is at
// its ceiling or the memory cannot be had.
bool makeRoom(GrowingBlock& block, uint32_t hint);

// How a stream's inflating ended.
enum class InflateEnd { streamEnd, overCeiling, noMemory, broken };

// Inflates one raw deflate stream from `packed` onto the end of the block.
// Succeeds (streamEnd) when the stream ends within the block's ceiling;
// `consumed` is then the count of packed bytes it took. Output that would
// pass the ceiling is refused as soon as its first byte appears.
InflateEnd inflateOnto(const uint8_t* packed, uint32_t packedBytes, GrowingBlock& block, uint32_t hint, uint32_t& consumed);
