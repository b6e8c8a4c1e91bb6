// The ITS writer: the sample header field by field, as IT lays it out, then
// the points.
#include "sampleFiles/itsFile.h"

#include "sampleFiles/sampleFile.h"

namespace {

constexpr uint8_t flagHasData = 0x01;
constexpr uint8_t flag16Bit = 0x02;
constexpr uint8_t flagStereo = 0x04;
constexpr uint8_t flagLoop = 0x10;
constexpr uint8_t flagSustainLoop = 0x20;
constexpr uint8_t flagPingPongLoop = 0x40;
constexpr uint8_t flagPingPongSustain = 0x80;
constexpr uint8_t convertSigned = 0x01;
constexpr uint8_t panOn = 0x80;            // bit 7 of the default pan: the sample sets the pan

void putText(FileWriter& writer, const char* text, uint32_t fieldBytes)
{
    uint32_t length = storedTextBytes(text);
    if (length > fieldBytes - 1) length = fieldBytes - 1;
    putBytes(writer, text, length);
    putZeros(writer, fieldBytes - length);
}

uint8_t loopFlags(const SampleLoop& loop, const SampleLoop& sustainLoop)
{
    uint8_t flags = 0;
    if (loop.kind != loopNone) flags |= flagLoop;
    if (loop.kind == loopPingPong) flags |= flagPingPongLoop;
    if (sustainLoop.kind != loopNone) flags |= flagSustainLoop;
    if (sustainLoop.kind == loopPingPong) flags |= flagPingPongSustain;
    return flags;
}

// The points, one channel after the other: for mono the decoded form itself.
void putPoints(FileWriter& writer, const DecodedSample& sample, uint32_t count)
{
    uint8_t* data = takeBytes(writer, count);
    if (!data || !count) return;
    if (sample.channels == 1) {
        std::memcpy(data, sample.data, count);
        return;
    }
    const uint32_t pointBytes = sample.bits / 8u;
    const uint32_t channelBytes = sample.frames * pointBytes;
    for (uint32_t frame = 0; frame < sample.frames; ++frame) {
        const uint8_t* from = sample.data + static_cast<size_t>(frame) * 2 * pointBytes;
        std::memcpy(data + frame * pointBytes, from, pointBytes);
        std::memcpy(data + channelBytes + frame * pointBytes, from + pointBytes, pointBytes);
    }
}

// IT's vibrato waves are sine, ramp down, square and random; a ramp up
// (XM's) is the nearest IT has, a ramp down.
uint8_t itWave(uint8_t wave) { return wave <= vibratoRandom ? wave : static_cast<uint8_t>(vibratoRampDown); }

} // namespace

void putItsHeader(FileWriter& writer, const DecodedSample& sample, const char* fileName, uint32_t dataOffset)
{
    const SampleLoop loop = keptLoop(sample);
    const SampleLoop sustainLoop = keptSustainLoop(sample);
    const SampleSettings settings = settingsOf(sample);
    uint8_t flags = static_cast<uint8_t>(flagHasData | loopFlags(loop, sustainLoop));
    if (sample.bits == 16) flags |= flag16Bit;
    if (sample.channels == 2) flags |= flagStereo;
    const uint32_t pan = (settings.pan + 2u) / 4u;  // IT's 0..64

    putTag(writer, "IMPS");
    putText(writer, fileName, itsFileNameBytes + 1);  // the file name and its zero byte
    putU8(writer, settings.globalVolume);
    putU8(writer, flags);
    putU8(writer, settings.volume);
    putText(writer, sample.name, itsNameBytes);
    putU8(writer, convertSigned);
    putU8(writer, static_cast<uint8_t>((pan > 64 ? 64 : pan) | (settings.panOn ? panOn : 0)));
    putU32le(writer, sample.frames);
    putU32le(writer, loop.start);
    putU32le(writer, loop.end);
    putU32le(writer, sample.rate);                      // C5 speed: the rate that plays middle C
    putU32le(writer, sustainLoop.start);
    putU32le(writer, sustainLoop.end);
    putU32le(writer, dataOffset);
    putU8(writer, settings.vibrato.speed);
    putU8(writer, settings.vibrato.depth);
    putU8(writer, settings.vibrato.rate);
    putU8(writer, itWave(settings.vibrato.wave));
}

void putItsPoints(FileWriter& writer, const DecodedSample& sample)
{
    putPoints(writer, sample, static_cast<uint32_t>(decodedBytes(sample)));
}

SampleFileResult buildItsFile(const DecodedSample& sample, const char* fileName, SampleFile& file)
{
    const uint64_t dataBytes = decodedBytes(sample);
    const SampleFileStatus status = obtainSampleFile(itsHeaderBytes + dataBytes, file);
    if (status != sampleFileBuilt) return {status, 0};
    FileWriter writer = makeWriter(file.bytes, file.size);
    putItsHeader(writer, sample, fileName, itsHeaderBytes);
    putItsPoints(writer, sample);
    return finishedFile(writer, file, 0);
}
