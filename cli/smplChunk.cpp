// The smpl chunk: a 36-byte body, then 24 bytes per loop; frame positions,
// each loop's end being its last frame.
#include "cli/smplChunk.h"

#include <cstring>

#include "base/byteReader.h"

namespace {

constexpr uint32_t smplBodyBytes = 36;
constexpr uint32_t smplLoopBytes = 24;
constexpr uint32_t middleC = 60;
constexpr uint32_t smplLoopForward = 0;
constexpr uint32_t smplLoopAlternating = 1;
constexpr uint32_t fmtChunkEnd = 36;  // the builder's "data" chunk starts here

void append32(std::vector<uint8_t>& out, uint32_t value)
{
    uint8_t bytes[4];
    storeU32le(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

} // namespace

std::vector<uint8_t> smplChunk(const SampleDescriptor& descriptor, uint32_t rate, uint32_t frames)
{
    SampleLoop loops[2];
    uint32_t loopCount = 0;
    for (const SampleLoop& stored : {descriptor.loop, descriptor.sustainLoop}) {
        SampleLoop loop = sampleLoop(stored.kind, stored.start, stored.end, frames);
        if (loop.kind != loopNone) loops[loopCount++] = loop;
    }
    std::vector<uint8_t> chunk = {'s', 'm', 'p', 'l'};
    append32(chunk, smplBodyBytes + smplLoopBytes * loopCount);
    append32(chunk, 0);                                               // manufacturer
    append32(chunk, 0);                                               // product
    append32(chunk, rate ? static_cast<uint32_t>(1000000000ull / rate) : 0);  // nanoseconds per frame
    append32(chunk, middleC);                                         // base note
    append32(chunk, 0);                                               // pitch fraction
    append32(chunk, 0);                                               // SMPTE format
    append32(chunk, 0);                                               // SMPTE offset
    append32(chunk, loopCount);
    append32(chunk, 0);                                               // sampler data bytes
    for (uint32_t i = 0; i < loopCount; ++i) {
        append32(chunk, i);  // cue point id
        append32(chunk, loops[i].kind == loopPingPong ? smplLoopAlternating : smplLoopForward);
        append32(chunk, loops[i].start);
        append32(chunk, loops[i].end - 1);
        append32(chunk, 0);  // fraction
        append32(chunk, 0);  // play count: for ever
    }
    return chunk;
}

std::vector<std::pair<const uint8_t*, uint32_t>> withChunk(const uint8_t* image, uint32_t size, const std::vector<uint8_t>& chunk,
                                                           uint8_t (&riffHead)[36])
{
    std::memcpy(riffHead, image, fmtChunkEnd);
    storeU32le(riffHead + 4, peekU32le(image, size, 4) + static_cast<uint32_t>(chunk.size()));
    return {{riffHead, fmtChunkEnd}, {chunk.data(), static_cast<uint32_t>(chunk.size())}, {image + fmtChunkEnd, size - fmtChunkEnd}};
}
