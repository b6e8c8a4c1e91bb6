// The RIFF/WAVE writer. Every chunk is laid out field by field from named
// sizes; a chunk of odd length is followed by RIFF's pad byte, so that the
// next chunk starts on an even offset, as readers expect.
#include "sampleFiles/waveFile.h"

#include "sampleFiles/sampleFile.h"

namespace {

constexpr uint32_t chunkHeadBytes = 8;       // identifier and size
constexpr uint32_t riffFormBytes = 12;       // "RIFF", size, "WAVE"
constexpr uint32_t fmtBodyBytes = 16;
constexpr uint16_t formatPcm = 1;

constexpr uint32_t smplBodyBytes = 36;
constexpr uint32_t smplLoopBytes = 24;
constexpr uint32_t middleC = 60;             // MIDI note: a sample's rate plays middle C
constexpr uint32_t smplLoopForward = 0;
constexpr uint32_t smplLoopAlternating = 1;
constexpr uint64_t nanosecondsPerSecond = 1000000000;


// The loops a "smpl" chunk lists: the loop, then the sustain loop.
uint32_t smplLoops(const DecodedSample& sample, SampleLoop (&loops)[2])
{
    uint32_t count = 0;
    for (const SampleLoop& loop : {keptLoop(sample), keptSustainLoop(sample)})
        if (loop.kind != loopNone) loops[count++] = loop;
    return count;
}

// One text of the INFO list: identifier, size, the text and its zero byte,
// then the pad. Empty texts are left out.
uint32_t infoTextBytes(const char* text)
{
    const uint32_t length = storedTextBytes(text);
    return length ? chunkHeadBytes + paddedBytes(length + 1) : 0;
}

void putInfoText(FileWriter& writer, const char* tag, const char* text)
{
    const uint32_t length = storedTextBytes(text);
    if (!length) return;
    putTag(writer, tag);
    putU32le(writer, length + 1);
    putBytes(writer, text, length);
    putZeros(writer, paddedBytes(length + 1) - length);
}

} // namespace

void putWaveFmtChunk(FileWriter& writer, const DecodedSample& sample)
{
    const uint16_t blockAlign = static_cast<uint16_t>(sample.channels * sample.bits / 8);
    putTag(writer, "fmt ");
    putU32le(writer, fmtBodyBytes);
    putU16le(writer, formatPcm);
    putU16le(writer, sample.channels);
    putU32le(writer, sample.rate);
    putU32le(writer, sample.rate * blockAlign);  // bytes per second; wraps as the field does for absurd rates
    putU16le(writer, blockAlign);
    putU16le(writer, sample.bits);
}

uint32_t waveSmplChunkBytes(const DecodedSample& sample)
{
    SampleLoop loops[2];
    return chunkHeadBytes + smplBodyBytes + smplLoopBytes * smplLoops(sample, loops);
}

// Frame positions; each loop's end is its last frame, as the chunk counts.
void putWaveSmplChunk(FileWriter& writer, const DecodedSample& sample)
{
    SampleLoop loops[2];
    const uint32_t count = smplLoops(sample, loops);
    putTag(writer, "smpl");
    putU32le(writer, smplBodyBytes + smplLoopBytes * count);
    putU32le(writer, 0);  // manufacturer
    putU32le(writer, 0);  // product
    putU32le(writer, sample.rate ? static_cast<uint32_t>(nanosecondsPerSecond / sample.rate) : 0);  // sample period
    putU32le(writer, middleC);
    putU32le(writer, 0);  // pitch fraction
    putU32le(writer, 0);  // SMPTE format
    putU32le(writer, 0);  // SMPTE offset
    putU32le(writer, count);
    putU32le(writer, 0);  // sampler data bytes
    for (uint32_t i = 0; i < count; ++i) {
        putU32le(writer, i);  // cue point id
        putU32le(writer, loops[i].kind == loopPingPong ? smplLoopAlternating : smplLoopForward);
        putU32le(writer, loops[i].start);
        putU32le(writer, loops[i].end - 1);
        putU32le(writer, 0);  // fraction
        putU32le(writer, 0);  // play count: for ever
    }
}

uint32_t waveInfoChunkBytes(const DecodedSample& sample)
{
    const uint32_t texts = infoTextBytes(sample.name) + infoTextBytes(sample.songName) + infoTextBytes(sample.toolName);
    return texts ? chunkHeadBytes + 4 + texts : 0;
}

void putWaveInfoChunk(FileWriter& writer, const DecodedSample& sample)
{
    const uint32_t bytes = waveInfoChunkBytes(sample);
    if (!bytes) return;
    putTag(writer, "LIST");
    putU32le(writer, bytes - chunkHeadBytes);
    putTag(writer, "INFO");
    putInfoText(writer, "INAM", sample.name);      // the title: the sample's name
    putInfoText(writer, "IPRD", sample.songName);  // the product it belongs to: the song
    putInfoText(writer, "ISFT", sample.toolName);  // the program that wrote the file
}

SampleFileResult layOutWaveFile(const DecodedSample& sample, const WaveOptions& options, SampleFile& file, uint8_t*& data)
{
    data = nullptr;
    const uint64_t dataBytes = waveDataBytes(sample);
    const uint64_t size = riffFormBytes + waveFmtChunkBytes + (options.smpl ? waveSmplChunkBytes(sample) : 0) +
                          waveInfoChunkBytes(sample) + chunkHeadBytes + paddedBytes(dataBytes);
    const SampleFileStatus status = obtainSampleFile(size, file);
    if (status != sampleFileBuilt) return {status, 0};

    FileWriter writer = makeWriter(file.bytes, file.size);
    putTag(writer, "RIFF");
    putU32le(writer, file.size - chunkHeadBytes);
    putTag(writer, "WAVE");
    putWaveFmtChunk(writer, sample);
    if (options.smpl) putWaveSmplChunk(writer, sample);
    putWaveInfoChunk(writer, sample);
    putTag(writer, "data");
    putU32le(writer, static_cast<uint32_t>(dataBytes));
    data = takeBytes(writer, static_cast<uint32_t>(dataBytes));
    putZeros(writer, static_cast<uint32_t>(dataBytes & 1));
    if (writer.failed || writer.position != file.size) {  // the sizes above and the chunks disagree
        releaseSampleFile(file);
        data = nullptr;
        return {sampleFileTooLarge, 0};
    }
    return {sampleFileBuilt, 0};
}

SampleFileResult buildWaveFile(const DecodedSample& sample, const WaveOptions& options, SampleFile& file)
{
    uint8_t* data = nullptr;
    const SampleFileResult result = layOutWaveFile(sample, options, file, data);
    if (result.status != sampleFileBuilt) return result;
    const uint32_t count = static_cast<uint32_t>(waveDataBytes(sample));
    if (sample.bits == 8) {
        for (uint32_t i = 0; i < count; ++i) data[i] = static_cast<uint8_t>(sample.data[i] ^ 0x80);
    } else if (count) {
        std::memcpy(data, sample.data, count);
    }
    return result;
}
