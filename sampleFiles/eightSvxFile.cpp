// The 8SVX writer: big-endian chunks laid out field by field from named
// sizes, each of odd length followed by a pad byte.
#include "sampleFiles/eightSvxFile.h"

#include "sampleFiles/fileWriter.h"
#include "sampleFiles/sampleFile.h"

namespace {

constexpr uint32_t chunkHeadBytes = 8;
constexpr uint32_t formBytes = 12;        // "FORM", size, "8SVX"
constexpr uint32_t vhdrBodyBytes = 20;
constexpr uint32_t largestRate = 65535;   // samplesPerSec is 16 bits
constexpr uint8_t oneOctave = 1;
constexpr uint8_t noCompression = 0;
constexpr uint32_t fullVolume = 0x10000;  // 1.0 in 16.16 fixed point


// A text chunk whose size counts a zero byte after an odd-length text, so
// that its size is even and no pad follows: readers that skip a text chunk
// by its size alone (libsndfile's 8SVX reader among them) then still find
// the next chunk where IFF puts it.
uint32_t evenTextBytes(uint32_t length) { return static_cast<uint32_t>(paddedBytes(length)); }

void putEvenTextChunk(FileWriter& writer, const char* tag, const char* text, uint32_t length)
{
    if (!length) return;
    putTag(writer, tag);
    putU32be(writer, evenTextBytes(length));
    putBytes(writer, text, length);
    putZeros(writer, evenTextBytes(length) - length);
}

// One 8-bit point of frame `frame`: the high byte of a 16-bit point, and of
// stereo frames the average of both channels (rounded toward minus infinity,
// as the shift does).
int8_t voicePoint(const DecodedSample& sample, uint32_t frame)
{
    const uint64_t first = static_cast<uint64_t>(frame) * sample.channels;
    int32_t value = decodedPoint(sample, first);
    if (sample.channels == 2) value = (value + decodedPoint(sample, first + 1)) >> 1;
    if (sample.bits == 16) value >>= 8;
    return static_cast<int8_t>(value);
}


} // namespace

SampleFileResult buildEightSvxFile(const DecodedSample& sample, SampleFile& file)
{
    uint8_t changes = 0;
    if (sample.bits == 16) changes |= changeLoweredTo8Bit;
    if (sample.channels == 2) changes |= changeMixedToMono;
    const uint32_t rate = sample.rate > largestRate ? largestRate : sample.rate;
    if (rate != sample.rate) changes |= changeRateLimited;
    const SampleLoop loop = singleLoop(sample, true, changes);  // the voice's one loop plays forward
    uint32_t frames = sample.frames;
    if (loop.kind != loopNone && loop.end < frames) {
        frames = loop.end;
        changes |= changeCutAtLoopEnd;
    }

    const uint32_t nameLength = storedTextBytes(sample.name);
    const std::string note = annotationText(sample);
    const uint32_t noteLength = static_cast<uint32_t>(note.size());
    const uint64_t size = formBytes + chunkHeadBytes + vhdrBodyBytes + iffTextChunkBytes(nameLength) + iffTextChunkBytes(noteLength) +
                          chunkHeadBytes + frames + (frames & 1);
    const SampleFileStatus status = obtainSampleFile(size, file);
    if (status != sampleFileBuilt) return {status, changes};

    FileWriter writer = makeWriter(file.bytes, file.size);
    putTag(writer, "FORM");
    putU32be(writer, file.size - chunkHeadBytes);
    putTag(writer, "8SVX");
    putTag(writer, "VHDR");
    putU32be(writer, vhdrBodyBytes);
    putU32be(writer, loop.kind != loopNone ? loop.start : frames);  // one-shot part
    putU32be(writer, loop.kind != loopNone ? loop.end - loop.start : 0);  // repeat part
    putU32be(writer, 0);  // samples per cycle: not a tone
    putU16be(writer, static_cast<uint16_t>(rate));
    putU8(writer, oneOctave);
    putU8(writer, noCompression);
    putU32be(writer, fullVolume);
    putEvenTextChunk(writer, "NAME", sample.name, nameLength);
    putEvenTextChunk(writer, "ANNO", note.data(), noteLength);
    putTag(writer, "BODY");
    putU32be(writer, frames);
    uint8_t* body = takeBytes(writer, frames);
    if (body) {
        if (sample.bits == 8 && sample.channels == 1) {
            if (frames) std::memcpy(body, sample.data, frames);
        } else {
            for (uint32_t frame = 0; frame < frames; ++frame) body[frame] = static_cast<uint8_t>(voicePoint(sample, frame));
        }
    }
    putZeros(writer, frames & 1);
    if (writer.failed || writer.position != file.size) {
        releaseSampleFile(file);
        return {sampleFileTooLarge, changes};
    }
    return {sampleFileBuilt, changes};
}
