// The sample decoder: copies, unsigned and delta forms, split stereo, 4-bit
// ADPCM and the Impulse Tracker compressed forms.
#include "samples/decodeSample.h"

#include <cstring>

#include "base/byteReader.h"
#include "samples/biasedCopy.h"
#include "samples/itDecompress.h"

namespace {

constexpr uint8_t flagBitsRewritten = sampleFlag16Bit | sampleFlagStereo;
constexpr uint32_t compressedMinimumBytes = 4;

// Adding 0x80 (or 0x8000) with wrap-around moves unsigned storage, silent at
// the middle, to signed values.
constexpr uint8_t unsigned8Bias = 0x80;
constexpr uint8_t unsigned16HighByteBias = 0x80;  // 0x8000 on a little-endian word

uint16_t wordAt(const uint8_t* source, uint32_t index)
{
    return static_cast<uint16_t>(source[2 * static_cast<size_t>(index)] | (source[2 * static_cast<size_t>(index) + 1] << 8));
}

// The interleave forms run over whole runs of `runPoints` points with a
// fixed count, which compilers turn into vector code without help, and
// finish the last few points one by one. Their callers (like those of the
// copy forms) have checked the input's length once; nothing in the loops
// tests it again.
constexpr size_t runPoints = 32;

// Codes 0 and 1 and the unknown codes: one byte per point, `length` lowered
// to the bytes there are.
void copy8(SampleDescriptor& descriptor, const uint8_t* source, uint32_t available, uint8_t* output, uint8_t bias)
{
    if (available < descriptor.length) descriptor.length = available;
    copyBiased(output, source, descriptor.length, bias, bias);
}

// Codes 5 and 6: one word per point, `length` lowered to the whole words there are.
void copy16(SampleDescriptor& descriptor, const uint8_t* source, uint32_t available, uint8_t* output, uint8_t highByteBias)
{
    if (available / 2 < descriptor.length) descriptor.length = available / 2;
    copyBiased(output, source, 2 * static_cast<size_t>(descriptor.length), 0, highByteBias);
}

void delta8(const uint8_t* source, uint32_t points, uint8_t* output, size_t stride)
{
    uint8_t sum = 0;
    for (uint32_t i = 0; i < points; ++i) {
        sum = static_cast<uint8_t>(sum + source[i]);
        output[i * stride] = sum;
    }
}

void delta16(const uint8_t* source, uint32_t points, uint8_t* output, size_t stride)
{
    uint16_t sum = 0;
    for (uint32_t i = 0; i < points; ++i) {
        sum = static_cast<uint16_t>(sum + wordAt(source, i));
        storeU16le(output + i * stride, sum);
    }
}

// Split stereo: the first channel's `points` values, then the second's, made
// into left-right frames. `Point` is uint8_t or uint16_t; points move as the
// bytes they are stored as (little-endian words stay little-endian), and
// `bias` is XORed into each one as those bytes lie in memory.
template <typename Point>
void interleave(const uint8_t* source, uint32_t points, uint8_t* output, Point bias)
{
    const uint8_t* right = source + sizeof(Point) * static_cast<size_t>(points);
    size_t i = 0;
    for (; i + runPoints <= points; i += runPoints) {
        Point leftRun[runPoints], rightRun[runPoints], frames[2 * runPoints];
        std::memcpy(leftRun, source + sizeof(Point) * i, sizeof leftRun);
        std::memcpy(rightRun, right + sizeof(Point) * i, sizeof rightRun);
        for (size_t k = 0; k < runPoints; ++k) {
            frames[2 * k] = static_cast<Point>(leftRun[k] ^ bias);
            frames[2 * k + 1] = static_cast<Point>(rightRun[k] ^ bias);
        }
        std::memcpy(output + 2 * sizeof(Point) * i, frames, sizeof frames);
    }
    for (; i < points; ++i) {
        Point frame[2];
        std::memcpy(&frame[0], source + sizeof(Point) * i, sizeof(Point));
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
    const uint8_t stored[2] = {0x00, 0x80};
    uint16_t bias;
    std::memcpy(&bias, stored, sizeof bias);
    return bias;
}

// Code 3: a table of 16 signed steps, then two 4-bit indexes per byte, the
// low nibble first; every index adds its step to a running value.
void adpcm4(const uint8_t* source, uint32_t points, uint8_t* output)
{
    const uint8_t* table = source;
    const uint8_t* indexes = source + adpcmTableBytes;
    const uint32_t indexBytes = static_cast<uint32_t>((static_cast<uint64_t>(points) + 1) / 2);
    uint8_t value = 0;
    for (uint32_t i = 0; i < indexBytes; ++i) {
        value = static_cast<uint8_t>(value + table[indexes[i] & 0x0F]);
        output[2 * static_cast<size_t>(i)] = value;
        value = static_cast<uint8_t>(value + table[indexes[i] >> 4]);
        output[2 * static_cast<size_t>(i) + 1] = value;
    }
}

} // namespace

void decodeSample(SampleDescriptor& descriptor, const uint8_t* source, uint32_t available, uint8_t* output)
{
    descriptor.flags = static_cast<uint8_t>((descriptor.flags & ~flagBitsRewritten) | flagsForFormat(descriptor.formatCode));

    const uint32_t points = descriptor.length;
    // Stored sizes in 64 bits: a huge length can never wrap around the test.
    const uint64_t bytes1 = points;
    const uint64_t bytes2 = 2 * bytes1;
    const uint64_t bytes4 = 4 * bytes1;

    switch (descriptor.formatCode) {
    case formatSigned8:
        copy8(descriptor, source, available, output, 0);
        return;
    case formatUnsigned8:
        copy8(descriptor, source, available, output, unsigned8Bias);
        return;
    case formatDelta8:
        if (available >= bytes1) delta8(source, points, output, 1);
        return;
    case formatAdpcm4:
        if (available >= adpcmStoredBytes(bytes1)) adpcm4(source, points, output);
        return;
    case formatDelta16:
        if (available >= bytes2) delta16(source, points, output, 2);
        return;
    case formatSigned16:
        copy16(descriptor, source, available, output, 0);
        return;
    case formatUnsigned16:
        copy16(descriptor, source, available, output, unsigned16HighByteBias);
        return;
    case formatSigned8Stereo:
        if (available >= bytes2) interleave<uint8_t>(source, points, output, 0);
        return;
    case formatUnsigned8Stereo:
        if (available >= bytes2) interleave<uint8_t>(source, points, output, unsigned8Bias);
        return;
    case formatDelta8Stereo:
        // Each channel keeps its own running sum, both starting at 0.
        if (available >= bytes2) {
            delta8(source, points, output, 2);
            delta8(source + points, points, output + 1, 2);
        }
        return;
    case formatDelta16Stereo:
        if (available >= bytes4) {
            delta16(source, points, output, 4);
            delta16(source + bytes2, points, output + 2, 4);
        }
        return;
    case formatSigned16Stereo:
        if (available >= bytes4) interleave<uint16_t>(source, points, output, 0);
        return;
    case formatUnsigned16Stereo:
        if (available >= bytes4) interleave<uint16_t>(source, points, output, storedWordBias());
        return;
    case formatItCompressed8:
    case formatItCompressed8Scheme215:
        if (available >= compressedMinimumBytes)
            decompressIt8(output, points, source, available, descriptor.formatCode == formatItCompressed8Scheme215);
        return;
    case formatItCompressed16:
    case formatItCompressed16Scheme215:
        if (available >= compressedMinimumBytes)
            decompressIt16(output, points, source, available, descriptor.formatCode == formatItCompressed16Scheme215);
        return;
    default:
        // Codes no scanner produces are taken as signed 8-bit bytes.
        copy8(descriptor, source, available, output, 0);
        return;
    }
}
