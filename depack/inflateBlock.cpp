#include "depack/inflateBlock.h"

#include <cstdlib>
#include <cstring>

#include <zlib.h>

#include "depack/depack.h"

namespace {

constexpr uint32_t smallestBlock = 64 * 1024;
// Deflate expands a byte to at most 1032 bytes (258 from a 2-bit code for
// the longest match), so a size claimed beyond that can never come out.
constexpr uint64_t deflateMostRatio = 1032;

// Modules seldom pack to less than a quarter of their size.
constexpr uint64_t usualRatio = 4;

} // namespace

uint32_t firstBlockHint(uint32_t claimed, uint32_t packedBytes)
{
    uint64_t most = uint64_t(packedBytes) * deflateMostRatio;
    if (most > depackLimitBytes) most = depackLimitBytes;
    if (claimed && claimed <= most) return claimed;
    uint64_t usual = uint64_t(packedBytes) * usualRatio;
    return static_cast<uint32_t>(usual < most ? usual : most);
}

bool makeRoom(GrowingBlock& block, uint32_t hint)
{
    if (block.size < block.capacity) return true;
    if (block.capacity >= block.ceiling) return false;
    uint64_t wanted = block.capacity ? uint64_t(block.capacity) * 2 : (hint > smallestBlock ? hint : smallestBlock);
    uint32_t capacity = static_cast<uint32_t>(wanted < block.ceiling ? wanted : block.ceiling);
    void* grown = std::realloc(block.bytes, capacity);
    if (!grown) return false;
    block.bytes = static_cast<uint8_t*>(grown);
    block.capacity = capacity;
    return true;
}

InflateEnd inflateOnto(const uint8_t* packed, uint32_t packedBytes, GrowingBlock& block, uint32_t hint, uint32_t& consumed)
{
    z_stream stream;
    std::memset(&stream, 0, sizeof stream);
    if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) return InflateEnd::noMemory;
    stream.next_in = const_cast<Bytef*>(packed);
    stream.avail_in = packedBytes;
    int status = Z_OK;
    bool over = false;
    while (status == Z_OK) {
        if (block.size == block.capacity && block.capacity != 0) {
            // A full block: one more byte tells whether the stream goes on
            // before the block grows (or, at its ceiling, is found too small).
            uint8_t probe;
            stream.next_out = &probe;
            stream.avail_out = 1;
            status = inflate(&stream, Z_NO_FLUSH);
            if (stream.avail_out == 0) {
                over = !makeRoom(block, hint);
                if (over) break;
                block.bytes[block.size++] = probe;
            }
            continue;
        }
        over = !makeRoom(block, hint);
        if (over) break;
        uint32_t room = block.capacity - block.size;
        stream.next_out = block.bytes + block.size;
        stream.avail_out = room;
        status = inflate(&stream, Z_NO_FLUSH);
        block.size += room - stream.avail_out;
    }
    consumed = packedBytes - stream.avail_in;
    inflateEnd(&stream);
    if (over) return block.capacity >= block.ceiling ? InflateEnd::overCeiling : InflateEnd::noMemory;
    if (status == Z_MEM_ERROR) return InflateEnd::noMemory;
    return status == Z_STREAM_END ? InflateEnd::streamEnd : InflateEnd::broken;
}
