// Impulse Tracker sample decompression: blocks of variable-width codes, read
// from the least significant bit up, integrated once or twice.
#include "samples/itDecompress.h"

#include "samples/itDecodeLoop.h"

#include <cstring>

namespace {

// The fast reader: up to 64 bits held at once, the lowest bit next. Bytes
// are loaded ahead of the reference reader, so the position of the reference
// reader is `position` less the whole bytes still held; what it counts as
// taken, and where it fails, is the same.
struct WordSource {
    const uint8_t* source;
    uint32_t available;
    uint32_t position;  // next byte to load
    uint64_t bits;
    uint32_t held;      // bits in `bits`, below 64 between calls
};

inline WordSource openSource(WordSource*, const uint8_t* source, uint32_t available)
{
    return WordSource{source, available, 0, 0, 0};
}

// Eight bytes, least significant first: one load where the machine is
// little-endian.
inline uint64_t loadU64le(const uint8_t* bytes)
{
    uint64_t value;
    std::memcpy(&value, bytes, sizeof value);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    value = __builtin_bswap64(value);
#endif
    return value;
}

inline void refill(WordSource& source)
{
    if (source.available - source.position >= 8) {
        uint32_t bytes = (64 - source.held) >> 3;
        source.bits |= loadU64le(source.source + source.position) << source.held;
        source.position += bytes;
        source.held += bytes * 8;
        if (source.held < 64) source.bits &= (uint64_t(1) << source.held) - 1;
        return;
    }
    while (source.held <= 56 && source.position < source.available) {
        source.bits |= uint64_t(source.source[source.position++]) << source.held;
        source.held += 8;
    }
}

inline bool takeUpTo32(WordSource& source, uint32_t count, uint32_t& value)
{
    if (source.held < count) {
        refill(source);
        if (source.held < count) return false;
    }
    value = static_cast<uint32_t>(source.bits & ((uint64_t(1) << count) - 1));
    source.bits >>= count;
    source.held -= count;
    return true;
}

// Counts of no bits or above 32, which only a damaged stream has: their
// bits are dropped and their value is 0. The reader goes in and out by
// value, so that the hot loop keeps it in registers rather than in memory
// whose address a call has seen.
struct OddTake {
    WordSource source;
    bool taken;
};

#if defined(__GNUC__)
__attribute__((noinline))
#endif
OddTake takeOddCount(WordSource source, int8_t count)
{
    for (uint32_t rest = count > 0 ? static_cast<uint32_t>(count) : 0; rest > 0;) {
        const uint32_t part = rest < 32 ? rest : 32;
        uint32_t dropped;
        if (!takeUpTo32(source, part, dropped)) return {source, false};
        rest -= part;
    }
    return {source, true};
}

inline bool takeBits(WordSource& source, int8_t count, uint32_t& value)
{
    if (count > 0 && count <= 32) return takeUpTo32(source, static_cast<uint32_t>(count), value);
    OddTake odd = takeOddCount(source, count);
    source = odd.source;
    value = 0;
    return odd.taken;
}

inline uint32_t referencePosition(const WordSource& source) { return source.position - source.held / 8; }

inline uint32_t bytesLeft(const WordSource& source) { return source.available - referencePosition(source); }

inline void startBlock(WordSource& source)
{
    // The unused bits of a partly read byte are dropped with the bytes held.
    source.position = referencePosition(source) + 2;
    source.bits = 0;
    source.held = 0;
}

// A code of the current width. While eight bytes are left to load, a usual
// width (1 to the top width) is taken without a test: the reader is topped
// up to at least 56 bits first (the bytes it loads past those it counts are
// the stream's own next bits, loaded again alike later), which holds any
// code and its escape bits. Unusual widths (none, or past the top width,
// which only a damaged stream has) and the stream's last bytes take the
// checked way, so the bits taken are the same. Kept in the loop, where the
// reader stays in registers.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool takeCode(WordSource& source, uint8_t width, uint8_t topWidth, uint32_t& value)
{
    if (width - 1u < topWidth && source.available - source.position >= 8) {
        source.bits |= loadU64le(source.source + source.position) << source.held;
        source.position += (63 - source.held) >> 3;
        source.held |= 56;
        value = static_cast<uint32_t>(source.bits & ((uint64_t(1) << width) - 1));
        source.bits >>= width;
        source.held -= width;
        return true;
    }
    return takeBits(source, static_cast<int8_t>(width), value);
}

} // namespace

void decompressIt8(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration)
{
    itDecode::decompress<itDecode::Samples8, WordSource>(output, count, source, available, secondIntegration);
}

void decompressIt16(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration)
{
    itDecode::decompress<itDecode::Samples16, WordSource>(output, count, source, available, secondIntegration);
}

uint64_t itStreamBytes(const uint8_t* source, uint32_t available, uint32_t points, uint32_t blockPoints)
{
    constexpr uint64_t blockWordBytes = 2;
    uint64_t bytes = 0;
    for (uint32_t left = points; left > 0; left -= left < blockPoints ? left : blockPoints) {
        if (bytes + blockWordBytes > available) return available;  // a block runs on past the end
        bytes += blockWordBytes + static_cast<uint64_t>(source[bytes] | source[bytes + 1] << 8);
    }
    return bytes;
}
