// The sample decoder: copies, unsigned and delta forms, split stereo, 4-bit
// ADPCM and the Impulse Tracker compressed forms.
#include "samples/decodeSample.h"

#include <cstring>

#include "samples/itDecompress.h"
#include "scan/byteReader.h"

namespace {

constexpr uint8_t flagBitsRewritten = sampleFlag16Bit | sampleFlagStereo;
constexpr uint32_t adpcmTableBytes = 16;
constexpr uint32_t compressedMinimumBytes = 4;

// Adding 0x80 (or 0x8000) with wrap-around moves unsigned storage, silent at
// the middle, to signed values.
constexpr uint8_t unsigned8Bias = 0x80;
constexpr uint16_t unsigned16Bias = 0x8000;

uint16_t wordAt(const uint8_t* source, uint32_t index)
{
    return static_cast<uint16_t>(source[2 * static_cast<size_t>(index)] | (source[2 * static_cast<size_t>(index) + 1] << 8));
}

// Codes 0 and 1 and the unknown codes: one byte per point, `length` lowered
// to the bytes there are.
void copy8(SampleDescriptor& descriptor, const uint8_t* source, uint32_t available, uint8_t* output, uint8_t bias)
{
    if (available < descriptor.length) descriptor.length = available;
    for (uint32_t i = 0; i < descriptor.length; ++i) output[i] = static_cast<uint8_t>(source[i] ^ bias);
}

// Codes 5 and 6: one word per point, `length` lowered to the whole words there are.
void copy16(SampleDescriptor& descriptor, const uint8_t* source, uint32_t available, uint8_t* output, uint16_t bias)
{
    if (available / 2 < descriptor.length) descriptor.length = available / 2;
    for (uint32_t i = 0; i < descriptor.length; ++i) storeU16le(output + 2 * static_cast<size_t>(i), static_cast<uint16_t>(wordAt(source, i) ^ bias));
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

void interleave8(const uint8_t* source, uint32_t points, uint8_t* output, uint8_t bias)
{
    const uint8_t* right = source + points;
    for (uint32_t i = 0; i < points; ++i) {
        output[2 * static_cast<size_t>(i)] = static_cast<uint8_t>(source[i] ^ bias);
        output[2 * static_cast<size_t>(i) + 1] = static_cast<uint8_t>(right[i] ^ bias);
    }
}

void interleave16(const uint8_t* source, uint32_t points, uint8_t* output, uint16_t bias)
{
    const uint8_t* right = source + 2 * static_cast<size_t>(points);
    for (uint32_t i = 0; i < points; ++i) {
        storeU16le(output + 4 * static_cast<size_t>(i), static_cast<uint16_t>(wordAt(source, i) ^ bias));
        storeU16le(output + 4 * static_cast<size_t>(i) + 2, static_cast<uint16_t>(wordAt(right, i) ^ bias));
    }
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
        if (available >= adpcmTableBytes + (bytes1 + 1) / 2) adpcm4(source, points, output);
        return;
    case formatDelta16:
        if (available >= bytes2) delta16(source, points, output, 2);
        return;
    case formatSigned16:
        copy16(descriptor, source, available, output, 0);
        return;
    case formatUnsigned16:
        copy16(descriptor, source, available, output, unsigned16Bias);
        return;
    case formatSigned8Stereo:
        if (available >= bytes2) interleave8(source, points, output, 0);
        return;
    case formatUnsigned8Stereo:
        if (available >= bytes2) interleave8(source, points, output, unsigned8Bias);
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
        if (available >= bytes4) interleave16(source, points, output, 0);
        return;
    case formatUnsigned16Stereo:
        if (available >= bytes4) interleave16(source, points, output, unsigned16Bias);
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
