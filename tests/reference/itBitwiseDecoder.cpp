// The reference IT decoder: the decoder's own block loop driven one bit at a
// time, against which the word-at-a-time reader is checked.
#include "reference/itBitwiseDecoder.h"

#include "samples/itDecodeLoop.h"

namespace {

// The reference reader, one bit at a time.
struct BitwiseSource {
    BitReader reader;
};

inline BitwiseSource openSource(BitwiseSource*, const uint8_t* source, uint32_t available)
{
    return BitwiseSource{makeBitReader(source, available)};
}

inline bool takeBits(BitwiseSource& source, int8_t count, uint32_t& value) { return readBits(source.reader, count, value); }

inline bool takeCode(BitwiseSource& source, uint8_t width, uint8_t, uint32_t& value)
{
    return takeBits(source, static_cast<int8_t>(width), value);
}

inline uint32_t bytesLeft(const BitwiseSource& source) { return source.reader.available - source.reader.position; }

inline void startBlock(BitwiseSource& source)
{
    source.reader.position += 2;  // the block's length word, not used
    source.reader.bitsLeft = 0;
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

void decompressIt8Bitwise(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration)
{
    itDecode::decompress<itDecode::Samples8, BitwiseSource>(output, count, source, available, secondIntegration);
}

void decompressIt16Bitwise(uint8_t* output, uint32_t count, const uint8_t* source, uint32_t available, bool secondIntegration)
{
    itDecode::decompress<itDecode::Samples16, BitwiseSource>(output, count, source, available, secondIntegration);
}
