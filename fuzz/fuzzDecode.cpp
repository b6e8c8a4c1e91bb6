// The sample decoder over any FormatCode, length and bytes: byte 0 is the
// code, bytes 1 to 3 the length, byte 4 the flags before the call; the rest
// is the stored data, in a block of exactly its size. The plan may only
// lower the length, never past what the stored bytes can supply, and must
// leave the flags as the code says; the decoder may write only the planned
// bytes (and the signed form's one ADPCM byte past an odd length), and its
// WAVE form must be its signed form with the 8-bit points' top bit flipped.
// The output blocks are as large as the plan says, so a damaged length
// costs nothing: the fuzzer spends its time decoding.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "samples/decodeSample.h"

namespace {
constexpr size_t headerBytes = 5;
constexpr uint32_t maximumLength = 1u << 18;
constexpr size_t guardBytes = 32;
constexpr uint8_t guard = 0x5A;

void require(bool condition)
{
    if (!condition) std::abort();
}

// The most points `available` bytes can supply, worked out apart from the
// decoder: whole frames of the stored form.
uint64_t mostPoints(uint8_t code, uint64_t length, uint64_t available)
{
    if (code == 3) return available > 16 ? 2 * (available - 16) : 0;
    // The compressed forms, mono (16..22) and stereo (24..30): at most eight points a byte.
    if (code >= 16 && code <= 30 && code % 2 == 0) return available >= 4 ? 8 * available : 0;
    bool known = code <= 14 && code != 7 && code != 11;
    uint64_t valueBytes = known && (code & 4) ? 2 : 1;
    bool splitStereo = known && (code & 8);
    uint64_t values = available / valueBytes;
    if (!splitStereo) return values;
    return values > length ? values - length : 0;
}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < headerBytes) return 0;
    SampleDescriptor descriptor = {};
    descriptor.formatCode = data[0];
    descriptor.length = (data[1] | (data[2] << 8) | (static_cast<uint32_t>(data[3]) << 16)) % (maximumLength + 1);
    descriptor.flags = data[4];
    const uint32_t lengthBefore = descriptor.length;
    const uint8_t flagsBefore = descriptor.flags;

    std::vector<uint8_t> stored(data + headerBytes, data + size);
    const uint8_t* source = stored.empty() ? nullptr : stored.data();
    const uint32_t available = static_cast<uint32_t>(stored.size());
    const DecodePlan plan = planDecode(descriptor, available);
    require(descriptor.length <= lengthBefore && descriptor.length == plan.points);
    require(descriptor.length <= mostPoints(descriptor.formatCode, lengthBefore, available));
    require((descriptor.flags & 0x41) == flagsForFormat(descriptor.formatCode));
    require((descriptor.flags & ~0x41) == (flagsBefore & ~0x41));
    const uint32_t frameBytes = ((descriptor.flags & 0x01) ? 2 : 1) * ((descriptor.flags & 0x40) ? 2 : 1);
    require(plan.outputBytes == static_cast<uint64_t>(plan.points) * frameBytes);

    const size_t outputBytes = static_cast<size_t>(plan.outputBytes);
    std::vector<uint8_t> wave(outputBytes + guardBytes, 0);
    std::memset(wave.data() + outputBytes, guard, guardBytes);
    decodePlanned(descriptor, plan, source, available, wave.data(), EightBitForm::unsignedBytes);
    for (size_t i = outputBytes; i < wave.size(); ++i) require(wave[i] == guard);

    // The signed form through the whole decoder, from the length before.
    SampleDescriptor again = {};
    again.formatCode = descriptor.formatCode;
    again.length = lengthBefore;
    again.flags = flagsBefore;
    const size_t signedBytes = outputBytes + 1;  // room for the ADPCM byte past an odd length
    std::vector<uint8_t> decoded(signedBytes + guardBytes, 0);
    std::memset(decoded.data() + signedBytes, guard, guardBytes);
    decodeSample(again, source, available, decoded.data());
    require(again.length == descriptor.length && again.flags == descriptor.flags);
    for (size_t i = signedBytes; i < decoded.size(); ++i) require(decoded[i] == guard);
    if (descriptor.formatCode != 3 || (plan.points & 1) == 0) require(decoded[outputBytes] == 0);
    const uint8_t flip = (descriptor.flags & 0x01) ? 0 : 0x80;
    for (size_t i = 0; i < outputBytes; ++i) require(wave[i] == static_cast<uint8_t>(decoded[i] ^ flip));
    return 0;
}
