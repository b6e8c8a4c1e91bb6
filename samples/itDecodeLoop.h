// The block loop of Impulse Tracker sample decompression, shared by the
// decoder and the test-only bitwise decoder. It reads its codes through a
// source type that supplies, found by argument-dependent lookup:
//   Source openSource(Source*, const uint8_t* bytes, uint32_t available);
//   bool takeBits(Source&, int8_t count, uint32_t& value);  // false at the end
//   bool takeCode(Source&, uint8_t width, uint8_t topWidth, uint32_t& value);
//       // a code of the current width: takeBits, or for widths 1 to
//       // topWidth a faster way that takes the same bits
//   uint32_t bytesLeft(const Source&);
//   void startBlock(Source&);                                // skips the length word
#pragma once
#include <cstdint>

#include "base/byteReader.h"
#include "samples/itDecompress.h"

namespace itDecode {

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
    static constexpr uint32_t border(uint8_t width) { return (0xFFu >> (9 - width)) - 4; }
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
    static constexpr uint32_t border(uint8_t width) { return (0xFFFFu >> (17 - width)) - 8; }
    static void store(uint8_t* output, uint32_t point, Value value) { storeU16le(output + 2 * static_cast<size_t>(point), value); }
};

// A width change by t: the new width is t when t is below the current width,
// t + 1 otherwise, so that no code names the width already in use.
inline uint8_t changedWidth(uint8_t width, uint32_t t)
{
    uint8_t low = static_cast<uint8_t>(t);
    return low < width ? low : static_cast<uint8_t>(low + 1);
}

// For each width, the codes that change it, as a first code and a span
// above it, so that one unsigned comparison tells them from values; and the
// bit a value is sign-extended from. Widths 1 to 6 have one escape code (the
// new width follows in a few bits); widths up to the border take a run of
// codes just above the border; the top width takes every code of its top
// half; a wider width (a damaged stream) takes every code.
struct WidthTable {
    uint32_t first[256];
    uint32_t span[256];
    uint32_t sign[256];
};

template <typename Traits>
constexpr WidthTable widthTable()
{
    static_assert(Traits::borderHigh + 1 == Traits::topWidth, "the border rule reaches the top width");
    WidthTable table{};
    for (uint32_t width = 0; width < 256; ++width) {
        uint32_t first = 0, span = 0xFFFFFFFFu;
        if (width == 0) {
            first = 1, span = 0;  // takes no bits: the code is always 0, a value
        } else if (width <= 6) {
            first = 1u << (width - 1), span = 0;
        } else if (width >= Traits::borderLow && width <= Traits::borderHigh) {
            first = Traits::border(static_cast<uint8_t>(width)) + 1, span = Traits::borderCodes - 1;
        } else if (width == Traits::topWidth) {
            first = Traits::topChange, span = 0xFFFFFFFFu - Traits::topChange;
        }
        table.first[width] = first;
        table.span[width] = span;
        table.sign[width] = width >= 1 && width < Traits::valueBits ? 1u << (width - 1) : 0;
    }
    return table;
}

// The scheme is a template argument, so that the loop holds no test of it.
template <typename Traits, typename Source, bool secondIntegration>
void decompressScheme(uint8_t* output, uint32_t count, const uint8_t* bytes, uint32_t available)
{
    using Value = typename Traits::Value;
    static constexpr WidthTable widths = widthTable<Traits>();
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
            if (!takeCode(source, width, Traits::topWidth, v)) return;
            if (v - widths.first[width] <= widths.span[width]) {
                // A code that changes the width, or a damaged stream's width.
                if (width > Traits::topWidth) {
                    // The point is skipped and the width kept to the block's end.
                    ++i;
                } else if (width <= 6) {
                    uint32_t t;
                    if (!takeBits(source, Traits::escapeBits, t)) return;
                    width = changedWidth(width, t + 1);
                } else if (width < Traits::topWidth) {
                    width = changedWidth(width, v - Traits::border(width));
                } else {
                    width = static_cast<uint8_t>(v + 1);
                }
                continue;
            }
            // A value: sign-extended from the width's top bit below the
            // sample's own width; a zero width takes no bits and means 0.
            const uint32_t sign = widths.sign[width];
            firstSum = static_cast<Value>(firstSum + static_cast<Value>((v ^ sign) - sign));
            if (secondIntegration) {
                secondSum = static_cast<Value>(secondSum + firstSum);
                Traits::store(output, blockStart + i, secondSum);
            } else {
                Traits::store(output, blockStart + i, firstSum);
            }
            ++i;
        }
        remaining -= points;
        blockStart += points;
    }
}

template <typename Traits, typename Source>
void decompress(uint8_t* output, uint32_t count, const uint8_t* bytes, uint32_t available, bool secondIntegration)
{
    if (secondIntegration) decompressScheme<Traits, Source, true>(output, count, bytes, available);
    else decompressScheme<Traits, Source, false>(output, count, bytes, available);
}

} // namespace itDecode
