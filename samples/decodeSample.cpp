// The sample decoder: copies, unsigned and delta forms, split stereo, 4-bit
// ADPCM and the Impulse Tracker compressed forms (mono and stereo), each in one pass from the
// stored bytes to the output, in signed or in WAVE form.
#include "samples/decodeSample.h"

#include <cstring>

#include "base/byteReader.h"
#include "base/heapBlock.h"
#include "samples/biasedCopy.h"
#include "samples/itDecompress.h"
#include "samples/storedLayout.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint8_t flagBitsRewritten = sampleFlag16Bit | sampleFlagStereo;
constexpr uint32_t adpcmPointsPerByte = 2;  // after the adpcmTableBytes of steps
constexpr uint32_t compressedMinimumBytes = 4;
// No code of the compressed forms is narrower than one bit, so a byte makes
// at most eight points (only a damaged stream's zero width makes more, and
// those are points of silence).
constexpr uint64_t compressedPointsPerByte = 8;

// Flipping the top bit adds 0x80 (or 0x8000) with wrap-around: it moves
// unsigned storage, silent at the middle, to signed values, and signed
// 8-bit values to WAVE's unsigned bytes.
constexpr uint8_t topBit8 = 0x80;
constexpr uint8_t topBitOfWordHighByte = 0x80;  // 0x8000 on a little-endian word

uint16_t wordAt(const uint8_t* source, uint32_t index)
{
    return static_cast<uint16_t>(source[2 * static_cast<size_t>(index)] | (source[2 * static_cast<size_t>(index) + 1] << 8));
}

#if defined(__SSE2__)
// A run of 16 bytes as running sums within the run: each lane plus every
// lane before it, in four doubling steps of `laneBytes`-wide lanes.
template <int laneBytes>
__m128i runningSums(__m128i x)
{
    if (laneBytes == 1) {
        x = _mm_add_epi8(x, _mm_slli_si128(x, 1));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 2));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        return _mm_add_epi8(x, _mm_slli_si128(x, 8));
    }
    x = _mm_add_epi16(x, _mm_slli_si128(x, 2));
    x = _mm_add_epi16(x, _mm_slli_si128(x, 4));
    return _mm_add_epi16(x, _mm_slli_si128(x, 8));
}

// The last lane of `x` in every lane.
template <int laneBytes>
__m128i lastLaneEverywhere(__m128i x)
{
    __m128i last = _mm_srli_si128(x, 16 - laneBytes);
    if (laneBytes == 1) last = _mm_unpacklo_epi8(last, last);
    last = _mm_unpacklo_epi16(last, last);
    return _mm_shuffle_epi32(last, 0);
}
#endif

// Runs of delta values: `bias` is XORed into each output byte (the running
// sum itself goes on unbiased). Packed points (a stride of one point) go
// 16 bytes at a time where the machine has the vector instructions.
void delta8(const uint8_t* source, uint32_t points, uint8_t* output, size_t stride, uint8_t bias)
{
    uint8_t sum = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    if (stride == 1 && points >= 16) {
        __m128i carried = _mm_setzero_si128();  // the sum so far, in every lane
        const __m128i flip = _mm_set1_epi8(static_cast<char>(bias));
        for (; i + 16 <= points; i += 16) {
            __m128i run;
            std::memcpy(&run, source + i, sizeof run);
            run = _mm_add_epi8(runningSums<1>(run), carried);
            carried = lastLaneEverywhere<1>(run);
            run = _mm_xor_si128(run, flip);
            std::memcpy(output + i, &run, sizeof run);
        }
        sum = static_cast<uint8_t>(_mm_cvtsi128_si32(carried));
    }
#endif
    for (; i < points; ++i) {
        sum = static_cast<uint8_t>(sum + source[i]);
        output[i * stride] = static_cast<uint8_t>(sum ^ bias);
    }
}

void delta16(const uint8_t* source, uint32_t points, uint8_t* output, size_t stride)
{
    uint16_t sum = 0;
    uint32_t i = 0;
#if defined(__SSE2__)
    // Little-endian words in memory are the vector's 16-bit lanes.
    if (stride == 2 && points >= 8) {
        __m128i carried = _mm_setzero_si128();
        for (; i + 8 <= points; i += 8) {
            __m128i run;
            std::memcpy(&run, source + 2 * static_cast<size_t>(i), sizeof run);
            run = _mm_add_epi16(runningSums<2>(run), carried);
            carried = lastLaneEverywhere<2>(run);
            std::memcpy(output + 2 * static_cast<size_t>(i), &run, sizeof run);
        }
        sum = static_cast<uint16_t>(_mm_cvtsi128_si32(carried));
    }
#endif
    for (; i < points; ++i) {
        sum = static_cast<uint16_t>(sum + wordAt(source, i));
        storeU16le(output + i * stride, sum);
    }
}

// The interleave forms run over whole runs of `runPoints` points with a
// fixed count, which compilers turn into vector code without help, and
// finish the last few points one by one. The plan has checked the input's
// length once; nothing in the loops tests it again.
constexpr size_t runPoints = 32;

// Split stereo: `points` values of the first channel from `left`, as many of
// the second from `right`, made into left-right frames. `Point` is uint8_t
// or uint16_t; points move as the bytes they are stored as (little-endian
// words stay little-endian), and `bias` is XORed into each one as those
// bytes lie in memory.
template <typename Point>
void interleave(const uint8_t* left, const uint8_t* right, uint32_t points, uint8_t* output, Point bias)
{
    size_t i = 0;
    for (; i + runPoints <= points; i += runPoints) {
        Point leftRun[runPoints], rightRun[runPoints], frames[2 * runPoints];
        std::memcpy(leftRun, left + sizeof(Point) * i, sizeof leftRun);
        std::memcpy(rightRun, right + sizeof(Point) * i, sizeof rightRun);
        for (size_t k = 0; k < runPoints; ++k) {
            frames[2 * k] = static_cast<Point>(leftRun[k] ^ bias);
            frames[2 * k + 1] = static_cast<Point>(rightRun[k] ^ bias);
        }
        std::memcpy(output + 2 * sizeof(Point) * i, frames, sizeof frames);
    }
    for (; i < points; ++i) {
        Point frame[2];
        std::memcpy(&frame[0], left + sizeof(Point) * i, sizeof(Point));
        std::memcpy(&frame[1], right + sizeof(Point) * i, sizeof(Point));
        frame[0] = static_cast<Point>(frame[0] ^ bias);
        frame[1] = static_cast<Point>(frame[1] ^ bias);
        std::memcpy(output + 2 * sizeof(Point) * i, frame, sizeof frame);
    }
}

// 0x8000 as a little-endian word lies in memory: the bias of unsigned 16-bit
// storage in the form `interleave` applies it.
uint16_t storedWordBias()
{
    const uint8_t stored[2] = {0x00, topBitOfWordHighByte};
    uint16_t bias;
    std::memcpy(&bias, stored, sizeof bias);
    return bias;
}

// Code 3: a table of 16 signed steps, then two 4-bit indexes per byte, the
// low nibble first; every index adds its step to a running value. Writes
// exactly `points` values, each XORed with `bias`.
void adpcm4(const uint8_t* source, uint32_t points, uint8_t* output, uint8_t bias)
{
    const uint8_t* table = source;
    const uint8_t* indexes = source + adpcmTableBytes;
    uint8_t value = 0;
    uint32_t i = 0;
    for (; i + 2 <= points; i += 2) {
        const uint8_t pair = indexes[i / 2];
        value = static_cast<uint8_t>(value + table[pair & 0x0F]);
        output[i] = static_cast<uint8_t>(value ^ bias);
        value = static_cast<uint8_t>(value + table[pair >> 4]);
        output[i + 1] = static_cast<uint8_t>(value ^ bias);
    }
    if (i < points) {
        value = static_cast<uint8_t>(value + table[indexes[i / 2] & 0x0F]);
        output[i] = static_cast<uint8_t>(value ^ bias);
    }
}

uint64_t lowest(uint64_t a, uint64_t b) { return a < b ? a : b; }

// Compressed stereo: the left channel's stream, then the right's, each
// decoded on its own and made into left-right frames. `pointBytes` is 1 or
// 2. Without memory for the two channels the sample stays silent.
void decompressStereo(const uint8_t* source, uint32_t available, uint32_t points, uint32_t pointBytes, bool secondIntegration,
                      uint8_t* output, uint8_t bias8)
{
    const size_t channelBytes = static_cast<size_t>(points) * pointBytes;
    uint8_t* left = static_cast<uint8_t*>(obtainBlock(channelBytes));
    uint8_t* right = static_cast<uint8_t*>(obtainBlock(channelBytes));
    if (left && right) {
        const uint32_t blockPoints = pointBytes == 2 ? itBlockPoints16 : itBlockPoints8;
        const uint64_t leftBytes = itStreamBytes(source, available, points, blockPoints);
        const uint32_t rightAt = static_cast<uint32_t>(lowest(leftBytes, available));
        if (pointBytes == 2) {
            decompressIt16(left, points, source, available, secondIntegration);
            decompressIt16(right, points, source + rightAt, available - rightAt, secondIntegration);
            interleave<uint16_t>(left, right, points, output, 0);
        } else {
            decompressIt8(left, points, source, available, secondIntegration);
            decompressIt8(right, points, source + rightAt, available - rightAt, secondIntegration);
            interleave<uint8_t>(left, right, points, output, bias8);
        }
    } else if (pointBytes == 1 && bias8 != 0) {
        std::memset(output, bias8, 2 * channelBytes);
    }
    releaseBlock(left);
    releaseBlock(right);
}

} // namespace

DecodePlan planDecode(SampleDescriptor& descriptor, uint32_t available)
{
    descriptor.flags = static_cast<uint8_t>((descriptor.flags & ~flagBitsRewritten) | flagsForFormat(descriptor.formatCode));

    // In 64 bits: a huge length can never wrap around a product.
    const uint64_t length = descriptor.length;
    const uint64_t bytes = available;
    uint64_t points = 0;
    uint64_t secondChannelAt = 0;
    const StoredLayout layout = storedLayout(descriptor.formatCode);
    if (layout.form == StoredForm::adpcm) {
        if (bytes > adpcmTableBytes) points = lowest(length, adpcmPointsPerByte * (bytes - adpcmTableBytes));
    } else if (layout.form == StoredForm::compressed) {
        if (bytes >= compressedMinimumBytes) points = lowest(length, compressedPointsPerByte * bytes);
    } else {
        const uint64_t values = bytes / layout.valueBytes;
        if (layout.channelBlocks == 1) {
            points = lowest(length, values);
        } else if (values > length) {
            // Frame i has its second value at `length` + i.
            points = lowest(length, values - length);
            secondChannelAt = length * layout.valueBytes;
        }
    }

    // Only the lowered length is written back: fewer points, never more.
    descriptor.length = static_cast<uint32_t>(points);
    const uint64_t frameBytes = ((descriptor.flags & sampleFlag16Bit) ? 2 : 1) * ((descriptor.flags & sampleFlagStereo) ? 2 : 1);
    return DecodePlan{static_cast<uint32_t>(points), static_cast<uint32_t>(secondChannelAt), frameBytes * points};
}

void decodePlanned(const SampleDescriptor& descriptor, const DecodePlan& plan, const uint8_t* source,
                   uint32_t available, uint8_t* output, EightBitForm form)
{
    const uint32_t points = plan.points;
    if (points == 0) return;
    // What turns a signed 8-bit point into the point asked for.
    const uint8_t wave8 = form == EightBitForm::unsignedBytes ? topBit8 : 0;
    const uint8_t* second = source + plan.secondChannelAt;

    switch (descriptor.formatCode) {
    case formatSigned8:
        copyBiased(output, source, points, wave8, wave8);
        return;
    case formatUnsigned8:
        copyBiased(output, source, points, topBit8 ^ wave8, topBit8 ^ wave8);
        return;
    case formatDelta8:
        delta8(source, points, output, 1, wave8);
        return;
    case formatAdpcm4:
        adpcm4(source, points, output, wave8);
        return;
    case formatDelta16:
        delta16(source, points, output, 2);
        return;
    case formatSigned16:
        copyBiased(output, source, 2 * static_cast<size_t>(points), 0, 0);
        return;
    case formatUnsigned16:
        copyBiased(output, source, 2 * static_cast<size_t>(points), 0, topBitOfWordHighByte);
        return;
    case formatSigned8Stereo:
        interleave<uint8_t>(source, second, points, output, wave8);
        return;
    case formatUnsigned8Stereo:
        interleave<uint8_t>(source, second, points, output, static_cast<uint8_t>(topBit8 ^ wave8));
        return;
    case formatDelta8Stereo:
        // Each channel keeps its own running sum, both starting at 0.
        delta8(source, points, output, 2, wave8);
        delta8(second, points, output + 1, 2, wave8);
        return;
    case formatDelta16Stereo:
        delta16(source, points, output, 4);
        delta16(second, points, output + 2, 4);
        return;
    case formatSigned16Stereo:
        interleave<uint16_t>(source, second, points, output, 0);
        return;
    case formatUnsigned16Stereo:
        interleave<uint16_t>(source, second, points, output, storedWordBias());
        return;
    case formatItCompressed8:
    case formatItCompressed8Scheme215:
        decompressIt8(output, points, source, available, descriptor.formatCode == formatItCompressed8Scheme215);
        // The points a cut stream leaves at zero become WAVE's silence too.
        // The flip runs over output just written, still in the cache: it is
        // a small part of the decompression's own time.
        copyBiased(output, output, points, wave8, wave8);
        return;
    case formatItCompressed16:
    case formatItCompressed16Scheme215:
        decompressIt16(output, points, source, available, descriptor.formatCode == formatItCompressed16Scheme215);
        return;
    case formatItCompressed8Stereo:
    case formatItCompressed8Scheme215Stereo:
        decompressStereo(source, available, points, 1, descriptor.formatCode == formatItCompressed8Scheme215Stereo, output, wave8);
        return;
    case formatItCompressed16Stereo:
    case formatItCompressed16Scheme215Stereo:
        decompressStereo(source, available, points, 2, descriptor.formatCode == formatItCompressed16Scheme215Stereo, output, 0);
        return;
    default: {
        // Codes no scanner produces are copied as signed 8-bit bytes, while
        // the flags follow the code's bits: the frames past the copied bytes
        // are silence, in WAVE form 128 for 8-bit flags.
        const uint8_t bias = (descriptor.flags & sampleFlag16Bit) ? 0 : wave8;
        copyBiased(output, source, points, bias, bias);
        if (bias != 0 && plan.outputBytes > points) std::memset(output + points, bias, static_cast<size_t>(plan.outputBytes - points));
        return;
    }
    }
}

void decodeSample(SampleDescriptor& descriptor, const uint8_t* source, uint32_t available, uint8_t* output)
{
    const DecodePlan plan = planDecode(descriptor, available);
    decodePlanned(descriptor, plan, source, available, output, EightBitForm::signedBytes);
    if (descriptor.formatCode == formatAdpcm4 && (plan.points & 1)) {
        // The last index byte's high nibble makes a point past the sample.
        const uint8_t lastPair = source[adpcmTableBytes + plan.points / 2];
        output[plan.points] = static_cast<uint8_t>(output[plan.points - 1] + source[lastPair >> 4]);
    }
}
