// The AIFF writer. Chunks are laid out field by field from named sizes,
// big-endian; a chunk of odd length is followed by a pad byte.
#include "sampleFiles/aiffFile.h"

#include "sampleFiles/fileWriter.h"
#include "sampleFiles/sampleFile.h"

namespace {

constexpr uint32_t chunkHeadBytes = 8;
constexpr uint32_t formBytes = 12;          // "FORM", size, "AIFF"
constexpr uint32_t commBodyBytes = 18;      // channels, frames, bits, rate as an 80-bit float
constexpr uint32_t instBodyBytes = 20;
constexpr uint32_t ssndHeadBytes = 8;       // offset and block size, both 0
constexpr uint32_t markerHeadBytes = 6;     // id and position, then the name as a Pascal string

constexpr uint8_t middleC = 60;
constexpr uint8_t lowestNote = 0, highestNote = 127, lowestVelocity = 1, highestVelocity = 127;
constexpr uint16_t playNone = 0, playForward = 1, playForwardBackward = 2;

const char* const markerNames[4] = {"loop start", "loop end", "sustain start", "sustain end"};


// A Pascal string: its length byte, the text, a pad to an even count.
uint32_t pascalBytes(uint32_t length) { return paddedBytes(1 + length); }

struct Markers {
    SampleLoop loop, sustainLoop;
    uint16_t count;  // 0, 2 or 4: start and end of each loop there is
};

Markers markersOf(const DecodedSample& sample)
{
    Markers markers{keptLoop(sample), keptSustainLoop(sample), 0};
    if (markers.loop.kind != loopNone) markers.count += 2;
    if (markers.sustainLoop.kind != loopNone) markers.count += 2;
    return markers;
}

uint32_t markBytes(const Markers& markers)
{
    if (!markers.count) return 0;
    uint32_t bytes = chunkHeadBytes + 2;
    for (uint16_t id = 1; id <= 4; ++id) {
        const bool used = id <= 2 ? markers.loop.kind != loopNone : markers.sustainLoop.kind != loopNone;
        if (used) bytes += markerHeadBytes + pascalBytes(static_cast<uint32_t>(std::strlen(markerNames[id - 1])));
    }
    return bytes;
}

// Markers 1 and 2 are the loop's start and end, 3 and 4 the sustain loop's;
// a position lies between frames, so an end marker stands after the last
// frame of its loop.
void putMark(FileWriter& writer, const Markers& markers)
{
    if (!markers.count) return;
    putTag(writer, "MARK");
    putU32be(writer, markBytes(markers) - chunkHeadBytes);
    putU16be(writer, markers.count);
    for (uint16_t id = 1; id <= 4; ++id) {
        const SampleLoop& loop = id <= 2 ? markers.loop : markers.sustainLoop;
        if (loop.kind == loopNone) continue;
        const char* name = markerNames[id - 1];
        const uint32_t length = static_cast<uint32_t>(std::strlen(name));
        putU16be(writer, id);
        putU32be(writer, (id & 1) ? loop.start : loop.end);
        putU8(writer, static_cast<uint8_t>(length));
        putBytes(writer, name, length);
        putZeros(writer, pascalBytes(length) - 1 - length);
    }
}

uint16_t playMode(const SampleLoop& loop)
{
    if (loop.kind == loopPingPong) return playForwardBackward;
    return loop.kind == loopForward ? playForward : playNone;
}

void putInstLoop(FileWriter& writer, const SampleLoop& loop, uint16_t firstMarker)
{
    const bool used = loop.kind != loopNone;
    putU16be(writer, playMode(loop));
    putU16be(writer, used ? firstMarker : 0);
    putU16be(writer, used ? static_cast<uint16_t>(firstMarker + 1) : 0);
}

void putInst(FileWriter& writer, const Markers& markers)
{
    putTag(writer, "INST");
    putU32be(writer, instBodyBytes);
    putU8(writer, middleC);
    putU8(writer, 0);  // detune
    putU8(writer, lowestNote);
    putU8(writer, highestNote);
    putU8(writer, lowestVelocity);
    putU8(writer, highestVelocity);
    putU16be(writer, 0);  // gain in dB
    if (markers.sustainLoop.kind != loopNone) {
        putInstLoop(writer, markers.sustainLoop, 3);
        putInstLoop(writer, markers.loop, 1);
    } else {
        putInstLoop(writer, markers.loop, 1);
        putInstLoop(writer, markers.loop, 1);
    }
}



// An 80-bit IEEE extended number of a whole rate: sign and 15-bit exponent,
// then a 64-bit mantissa with its leading 1 stored.
void putExtendedRate(FileWriter& writer, uint32_t rate)
{
    if (rate == 0) {
        putZeros(writer, 10);
        return;
    }
    int top = 31;
    while (!(rate & (1u << top))) --top;
    const uint64_t mantissa = static_cast<uint64_t>(rate) << (63 - top);
    putU16be(writer, static_cast<uint16_t>(16383 + top));
    putU32be(writer, static_cast<uint32_t>(mantissa >> 32));
    putU32be(writer, static_cast<uint32_t>(mantissa));
}

void putSoundData(FileWriter& writer, const DecodedSample& sample, uint32_t count)
{
    uint8_t* data = takeBytes(writer, count);
    if (!data) return;
    if (sample.bits == 8) {
        if (count) std::memcpy(data, sample.data, count);
        return;
    }
    for (uint32_t i = 0; i + 1 < count; i += 2) {
        data[i] = sample.data[i + 1];
        data[i + 1] = sample.data[i];
    }
}

} // namespace

SampleFileResult buildAiffFile(const DecodedSample& sample, SampleFile& file)
{
    const Markers markers = markersOf(sample);
    const std::string note = annotationText(sample);
    const uint32_t noteLength = static_cast<uint32_t>(note.size());
    const uint32_t nameLength = storedTextBytes(sample.name);
    const uint64_t dataBytes = decodedBytes(sample);
    const uint64_t size = formBytes + chunkHeadBytes + commBodyBytes + markBytes(markers) + chunkHeadBytes + instBodyBytes +
                          iffTextChunkBytes(nameLength) + iffTextChunkBytes(noteLength) + chunkHeadBytes + ssndHeadBytes + dataBytes +
                          (dataBytes & 1);
    const SampleFileStatus status = obtainSampleFile(size, file);
    if (status != sampleFileBuilt) return {status, 0};

    FileWriter writer = makeWriter(file.bytes, file.size);
    putTag(writer, "FORM");
    putU32be(writer, file.size - chunkHeadBytes);
    putTag(writer, "AIFF");
    putTag(writer, "COMM");
    putU32be(writer, commBodyBytes);
    putU16be(writer, sample.channels);
    putU32be(writer, sample.frames);
    putU16be(writer, sample.bits);
    putExtendedRate(writer, sample.rate);
    putMark(writer, markers);
    putInst(writer, markers);
    putIffTextChunk(writer, "NAME", sample.name, nameLength);
    putIffTextChunk(writer, "ANNO", note.data(), noteLength);
    putTag(writer, "SSND");
    putU32be(writer, static_cast<uint32_t>(ssndHeadBytes + dataBytes));
    putU32be(writer, 0);  // offset of the first frame
    putU32be(writer, 0);  // block size
    putSoundData(writer, sample, static_cast<uint32_t>(dataBytes));
    putZeros(writer, static_cast<uint32_t>(dataBytes & 1));
    if (writer.failed || writer.position != file.size) {
        releaseSampleFile(file);
        return {sampleFileTooLarge, 0};
    }
    return {sampleFileBuilt, 0};
}
