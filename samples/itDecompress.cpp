// Impulse Tracker sample decompression: blocks of variable-width codes, read
// from the least significant bit up, integrated once or twice.
#include "samples/itDecompress.h"

#include "scan/byteReader.h"

namespace {

// What differs between 8-bit and 16-bit samples.
struct Samples8 {
    using Value = uint8_t;
    static constexpr uint8_t valueBits = 8;
    static constexpr uint32_t blockPoints = itBlockPoints8;
    static constexpr uint8_t startWidth = 9;
    static constexpr int8_t escapeBits = 3;      // bits read after an escape code (widths 1 to 6)
    static constexpr uint8_t borderLow = 7;      // widths under the border rule
    static constexpr uint8_t borderHigh = 8;
    static constexpr uint32_t borderCodes = 8;   // codes above the border that change the width
    static constexpr uint8_t topWidth = 9;
    static constexpr uint32_t topChange = 0x100; // top-width codes from here on change the width
    static uint32_t border(uint8_t width) { return (0xFFu >> (9 - width)) - 4; }
    static void store(uint8_t* output, uint32_t point, Value value) { output[point] = value; }
};

struct Samples16 {
    using Value = uint16_t;
    static constexpr uint8_t valueBits = 16;
    static constexpr uint32_t blockPoints = itBlockPoints16;
    static constexpr uint8_t startWidth = 17;
    static constexpr int8_t escapeBits = 4;
    static constexpr uint8_t borderLow = 7;
    static constexpr uint8_t borderHigh = 16;
    static constexpr uint32_t borderCodes = 16;
    static constexpr uint8_t topWidth = 17;
    static constexpr uint32_t topChange = 0x10000;
    static uint32_t border(uint8_t width) { return (0xFFFFu >> (17 - width)) - 8; }
    static void store(uint8_t* output, uint32_t point, Value value) { storeU16le(output + 2 * static_cast<size_t>(point), value); }
};

// The reference reader, one bit at a time.
struct BitwiseSource {
    BitReader reader;
};

inline BitwiseSource openSource(BitwiseSource*, const uint8_t* source, uint32_t available)
{
    return BitwiseSource{makeBitReader(source, available)};
}

inline bool takeBits(BitwiseSource& source, int8_t count, uint32_t& value) { return readBits(source.reader, count, value); }

inline uint32_t bytesLeft(const BitwiseSource& source) { return source.reader.available - source.reader.position; }

inline void startBlock(BitwiseSource& source)
{
    source.reader.position += 2;  // the block's length word, not used
    source.reader.bitsLeft = 0;
}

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

inline uint64_t loadU64le(const uint8_t* bytes)
{
    uint64_t value = 0;
    for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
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

// Refills, and the counts above 32 that only a damaged stream has.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
bool takeBitsRefilling(WordSource& source, int8_t count, uint32_t& value)
{
    value = 0;
    if (count <= 0) return true;
    if (count <= 32) return takeUpTo32(source, static_cast<uint32_t>(count), value);
    // The bits are taken, the value is never used.
    if (!takeUpTo32(source, 32, value)) return false;
    uint32_t rest = static_cast<uint32_t>(count) - 32;
    while (rest > 0) {
        uint32_t part = rest < 32 ? rest : 32;
        uint32_t dropped;
        if (!takeUpTo32(source, part, dropped)) return false;
        rest -= part;
    }
    return true;
}

inline bool takeBits(WordSource& source, int8_t count, uint32_t& value)
{
    if (count > 0 && count <= 32 && static_cast<uint32_t>(count) <= source.held) {
        value = static_cast<uint32_t>(source.bits & ((uint64_t(1) << count) - 1));
        source.bits >>= count;
        source.held -= static_cast<uint32_t>(count);
        return true;
    }
    return takeBitsRefilling(source, count, value);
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

// A width change by t: the new width is t when t is below the current width,
// t + 1 otherwise, so that no code names the width already in use.
inline uint8_t changedWidth(uint8_t width, uint32_t t)
{
    uint8_t low = static_cast<uint8_t>(t);
    return low < width ? low : static_cast<uint8_t>(low + 1);
}

template <typename Traits, typename Source>
void decompress(uint8_t* output, uint32_t count, const uint8_t* bytes, uint32_t available, bool secondIntegration)
{
    using Value = typename Traits::Value;
    Source source = openSource(static_cast<Source*>(nullptr), bytes, available);
    uint32_t remaining = count;
    uint32_t blockStart = 0;
    while (remaining > 0) {
        if (bytesLeft(source) < 2) return;
        startBlock(source);
        const uint32_t points = remaining < Traits::blockPoints ? remaining : Traits::blockPoints;
        uint8_t width = Traits::startWidth;
        Value firstSum = 0;
        Value secondSum = 0;
        uint32_t i = 0;
        while (i < points) {
            uint32_t v;
            if (!takeBits(source, static_cast<int8_t>(width), v)) return;
            if (width >= 1 && width <= 6) {
                if (v == (1u << (width - 1))) {
                    uint32_t t;
                    if (!takeBits(source, Traits::escapeBits, t)) return;
                    width = changedWidth(width, t + 1);
                    continue;
                }
            } else if (width >= Traits::borderLow && width <= Traits::borderHigh) {
                uint32_t border = Traits::border(width);
                if (v > border && v <= border + Traits::borderCodes) {
                    width = changedWidth(width, v - border);
                    continue;
                }
            } else if (width == Traits::topWidth) {
                if (v >= Traits::topChange) {
                    width = static_cast<uint8_t>(v + 1);
                    continue;
                }
            } else if (width > Traits::topWidth) {
                // Damaged stream: the point is skipped and the width kept to the block's end.
                ++i;
                continue;
            }
            Value value;
            if (width == 0) {
                value = 0;  // a zero width takes no bits and always means 0
            } else if (width < Traits::valueBits) {
                uint32_t sign = 1u << (width - 1);
                value = static_cast<Value>((v ^ sign) - sign);
            } else {
                value = static_cast<Value>(v);
            }
            firstSum = static_cast<Value>(firstSum + value);
            secondSum = static_cast<Value>(secondSum + firstSum);
            Traits::store(output, blockStart + i, secondIntegration ? secondSum : firstSum);
            ++i;
        }
        remaining -= points;
        blockStart += points;
    }
}

} // namespace

bool readBits(BitReader& reader, int8_t count, uint32_t& value)
{
    value = 0;
    for (int i = 0; i < count; ++i) {
        if (reader.bitsLeft == 0) {
            if (reader.position >= reader.available) return false;
            reader.currentByte = reader.source[reader.position++];
            reader.bitsLeft = 8;
        }
        uint32_t bit = reader.currentByte & 1u;
        reader.currentByte = static_cast<uint8_t>(reader.currentByte >> 1);
        --reader.bitsLeft;
        if (i < 32) value |= bit << i;
    }
    return true;
}

void decompressIt8(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration)
{
    decompress<Samples8, WordSource>(output, count, source, available, secondIntegration);
}

void decompressIt16(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration)
{
    decompress<Samples16, WordSource>(output, count, source, available, secondIntegration);
}

void decompressIt8Bitwise(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration)
{
    decompress<Samples8, BitwiseSource>(output, count, source, available, secondIntegration);
}

void decompressIt16Bitwise(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration)
{
    decompress<Samples16, BitwiseSource>(output, count, source, available, secondIntegration);
}
