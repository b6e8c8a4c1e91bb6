// The S3I writer: the sample header field by field as Scream Tracker lays
// it out, then the points made unsigned.
#include "sampleFiles/s3iFile.h"

#include "sampleFiles/fileWriter.h"
#include "sampleFiles/sampleFile.h"

namespace {

// Turns one decoded sample into a header and its points, changing what the format cannot hold and
// noting each change in flags that go back with the result. The size is worked out for one
// channel, so stereo input needs half its decoded bytes. The header's fields must add up to 80
// bytes, because the data pointer is derived from that constant and not from the writer's
// position.
constexpr uint8_t typeSample = 1;
constexpr uint8_t flagLoop = 0x01, flag16Bit = 0x04;
constexpr uint32_t paragraphBytes = 16;
constexpr uint32_t reservedBytes = 12;

// A terminated field gives up its last byte to a zero, so the 28-byte name keeps 27 characters; an
// unterminated one may be filled to the end.
void putText(FileWriter& writer, const char* text, uint32_t fieldBytes, bool terminated)
{
    uint32_t length = storedTextBytes(text);
    const uint32_t room = terminated ? fieldBytes - 1 : fieldBytes;
    if (length > room) length = room;
    putBytes(writer, text, length);
    putZeros(writer, fieldBytes - length);
}

} // namespace

SampleFileResult buildS3iFile(const DecodedSample& sample, const char* fileName, SampleFile& file)
{
    uint8_t changes = 0;
    if (sample.channels == 2) changes |= changeMixedToMono;
    const uint32_t pointBytes = sample.bits / 8u;
    const uint64_t dataBytes = static_cast<uint64_t>(sample.frames) * pointBytes;
    const SampleFileStatus status = obtainSampleFile(s3iHeaderBytes + dataBytes, file);
    if (status != sampleFileBuilt) return {status, changes};
    const SampleLoop loop = singleLoop(sample, true, changes);  // S3M loops forward only
    const SampleSettings settings = settingsOf(sample);
    uint8_t flags = loop.kind != loopNone ? flagLoop : 0;
    if (sample.bits == 16) flags |= flag16Bit;

    FileWriter writer = makeWriter(file.bytes, file.size);
    putU8(writer, typeSample);
    putText(writer, fileName, s3iFileNameBytes, false);
    // The pointer counts units of 16 bytes, so the header's size must stay a multiple of 16: 80 /
    // 16 = 5.
    const uint32_t paragraph = s3iHeaderBytes / paragraphBytes;
    putU8(writer, static_cast<uint8_t>(paragraph >> 16));  // the data pointer's high byte, then its low word
    putU16le(writer, static_cast<uint16_t>(paragraph));
    putU32le(writer, sample.frames);
    putU32le(writer, loop.start);
    putU32le(writer, loop.kind != loopNone ? loop.end : 0);
    putU8(writer, settings.volume);
    putU8(writer, 0);
    putU8(writer, 0);                                     // not packed
    putU8(writer, flags);
    putU32le(writer, sample.rate);
    putZeros(writer, reservedBytes);
    putText(writer, sample.name, s3iNameBytes, true);
    putTag(writer, "SCRS");

    // Unsigned points: the sign bit flipped; stereo averaged to one channel.
    uint8_t* out = takeBytes(writer, static_cast<uint32_t>(dataBytes));
    if (out) {
        for (uint32_t frame = 0; frame < sample.frames; ++frame) {
            int32_t value = decodedPoint(sample, static_cast<uint64_t>(frame) * sample.channels);
            if (sample.channels == 2) {
                const int32_t sum = value + decodedPoint(sample, static_cast<uint64_t>(frame) * 2 + 1);
                // Rounds down for both signs, where plain division would round negative sums
                // towards zero: a sum of 3 gives 1, and -3 gives -((3 + 1) / 2) = -2.
                value = sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
            }
            if (pointBytes == 1) {
                out[frame] = static_cast<uint8_t>(value + 128);
            } else {
                // Moves -32768..32767 to 0..65535, so silence becomes 0x8000. The bytes are stored
                // low first, whatever the host's own order.
                const uint16_t word = static_cast<uint16_t>(value + 32768);
                out[2 * frame] = static_cast<uint8_t>(word);
                out[2 * frame + 1] = static_cast<uint8_t>(word >> 8);
            }
        }
    }
    return finishedFile(writer, file, changes);
}
