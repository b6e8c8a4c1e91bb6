// The test-only IT compressor. Written from the stream's rules, separately
// from the decoder: which codes a width reserves, how a width is left.
#include "support/itCompressor.h"

#include <random>

namespace {

// The numbers in which the 8-bit and 16-bit streams differ; the functions below share one
// algorithm and take them from here. compress turns samples into differences, patternFor tells
// whether a width can carry one, and putWidthChange writes the codes that patternFor keeps free.
struct Scheme {
    int valueBits;        // 8 or 16
    uint32_t blockPoints;
    int topWidth;         // 9 or 17
    int escapeBits;       // 3 or 4
    int borderLast;       // last width of the border range (which starts at 7)
    int borderCodes;      // 8 or 16
};

const Scheme scheme8 = {8, 0x8000, 9, 3, 8, 8};
const Scheme scheme16 = {16, 0x4000, 17, 4, 16, 16};

// The last value below the reserved codes: for 8-bit samples at width 7, (0xFF >> 2) - 4 = 59, so
// 60 to 67 are reserved.
int64_t borderOf(const Scheme& s, int width)
{
    int64_t full = (s.valueBits == 8) ? 0xFF : 0xFFFF;
    return (full >> (s.topWidth - width)) - s.borderCodes / 2;
}

// The bit pattern that carries `delta` at `width`, or -1 when that width cannot.
int64_t patternFor(const Scheme& s, int width, int32_t delta)
{
    // The top width carries any delta, which ends the search for the narrowest width in compress.
    if (width >= s.topWidth) return delta & ((1 << s.valueBits) - 1);
    if (width < s.valueBits) {
        int32_t low = -(1 << (width - 1)), high = (1 << (width - 1)) - 1;
        if (delta < low || delta > high) return -1;
    }
    int64_t pattern = delta & ((int64_t(1) << width) - 1);
    // The top bit alone is the escape code: width 6 loses -32 and carries -31 to 31.
    if (width <= 6 && pattern == (int64_t(1) << (width - 1))) return -1;
    if (width >= 7 && width <= s.borderLast) {
        int64_t border = borderOf(s, width);
        if (pattern > border && pattern <= border + s.borderCodes) return -1;
    }
    return pattern;
}

void putWidthChange(const Scheme& s, BitWriter& out, int from, int to)
{
    // The code names the new width less one when it lies above the old one.
    int named = to < from ? to : to - 1;
    if (from <= 6) {
        out.put(1u << (from - 1), from);
        out.put(static_cast<uint32_t>(named - 1), s.escapeBits);
    } else if (from <= s.borderLast) {
        out.put(static_cast<uint32_t>(borderOf(s, from) + named), from);
    } else {
        out.put((1u << s.valueBits) + static_cast<uint32_t>(to - 1), from);
    }
}

template <typename T>
std::vector<uint8_t> compress(const Scheme& s, const std::vector<T>& samples, const ItCompressOptions& options)
{
    // The same seed and options give the same stream.
    std::mt19937 random(options.seed);
    const uint32_t mask = (1u << s.valueBits) - 1;
    auto asSigned = [&](uint32_t value) {
        value &= mask;
        return static_cast<int32_t>(value) - ((value >> (s.valueBits - 1)) ? static_cast<int32_t>(mask + 1) : 0);
    };

    std::vector<uint8_t> stream;
    for (size_t start = 0; start < samples.size(); start += s.blockPoints) {
        size_t end = start + s.blockPoints < samples.size() ? start + s.blockPoints : samples.size();
        BitWriter block;
        int width = s.topWidth;
        // Width and both histories restart with each block, so no block depends on the one before.
        uint32_t previous = 0, previousStep = 0;
        for (size_t i = start; i < end; ++i) {
            uint32_t value = static_cast<uint32_t>(samples[i]) & mask;
            uint32_t step = (value - previous) & mask;
            // With second integration, 10, 20, 30 has steps 10, 10, 10 and is stored as 10, 0, 0.
            int32_t delta = asSigned(options.secondIntegration ? step - previousStep : step);
            previous = value;
            previousStep = step;

            // A random number is drawn only if the width can carry the delta; swapping the tests
            // would change the stream of a given seed.
            bool keep = patternFor(s, width, delta) >= 0 && static_cast<int>(random() % 100) < options.keepWidthPercent;
            if (!keep) {
                int narrowest = 1;
                while (patternFor(s, narrowest, delta) < 0) ++narrowest;
                int target = narrowest;
                if (static_cast<int>(random() % 100) < options.widenPercent)
                    target = narrowest + static_cast<int>(random() % static_cast<uint32_t>(s.topWidth - narrowest + 1));
                // A widened target can equal the current width, which has no change code.
                if (target != width) {
                    putWidthChange(s, block, width, target);
                    width = target;
                }
            }
            block.put(static_cast<uint32_t>(patternFor(s, width, delta)), width);
        }
        // The block's byte count goes first, low byte first, without these two bytes.
        stream.push_back(static_cast<uint8_t>(block.bytes.size()));
        stream.push_back(static_cast<uint8_t>(block.bytes.size() >> 8));
        stream.insert(stream.end(), block.bytes.begin(), block.bytes.end());
    }
    return stream;
}

} // namespace

std::vector<uint8_t> compressIt8(const std::vector<int8_t>& samples, const ItCompressOptions& options)
{
    return compress(scheme8, samples, options);
}

std::vector<uint8_t> compressIt16(const std::vector<int16_t>& samples, const ItCompressOptions& options)
{
    return compress(scheme16, samples, options);
}
