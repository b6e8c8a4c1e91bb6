// The file block, stored texts and kept loops that every writer uses.
#include "sampleFiles/sampleFile.h"

#include "base/heapBlock.h"
#include "sampleFiles/fileWriter.h"

// Holds the steps a writer shares with the others: obtain a block of the exact size, fill it, then
// let the closing check hand it over or release it. Emptying the record after a release leaves no
// pointer to freed memory. The loop functions cut loops to the sample's frames before a format's
// limits are applied.
void releaseSampleFile(SampleFile& file)
{
    releaseBlock(file.bytes);
    file = SampleFile{nullptr, 0};
}

// Overwrites `file` without releasing what it held, so a caller that reuses a record must release
// it first. The size is checked in 64 bits, before the casts could cut it.
SampleFileStatus obtainSampleFile(uint64_t size, SampleFile& file)
{
    file = SampleFile{nullptr, 0};
    if (size > UINT32_MAX) return sampleFileTooLarge;
    file.bytes = static_cast<uint8_t*>(obtainBlock(static_cast<size_t>(size)));
    if (!file.bytes) return sampleFileNoMemory;
    file.size = static_cast<uint32_t>(size);
    return sampleFileBuilt;
}

uint32_t storedTextBytes(const char* text)
{
    if (!text) return 0;
    uint32_t length = 0;
    while (text[length]) ++length;
    while (length && text[length - 1] == ' ') --length;
    return length;
}

SampleLoop keptLoop(const DecodedSample& sample)
{
    return sampleLoop(sample.loop.kind, sample.loop.start, sample.loop.end, sample.frames);
}

SampleLoop keptSustainLoop(const DecodedSample& sample)
{
    return sampleLoop(sample.sustainLoop.kind, sample.sustainLoop.start, sample.sustainLoop.end, sample.frames);
}

SampleLoop singleLoop(const DecodedSample& sample, bool forwardOnly, uint8_t& changes)
{
    const SampleLoop loop = keptLoop(sample);
    const SampleLoop sustainLoop = keptSustainLoop(sample);
    // The sustain loop stands in only when there is no plain loop, and then nothing is noted as
    // dropped.
    SampleLoop kept = loop.kind != loopNone ? loop : sustainLoop;
    if (loop.kind != loopNone && sustainLoop.kind != loopNone) changes |= changeSustainLoopDropped;
    if (forwardOnly && kept.kind == loopPingPong) {
        kept.kind = loopForward;
        changes |= changePingPongAsForward;
    }
    return kept;
}

SampleFileResult finishedFile(const FileWriter& writer, SampleFile& file, uint8_t changes)
{
    // A file that came out too short is refused as well, since its tail would be unwritten zeros.
    if (writer.failed || writer.position != file.size) {
        releaseSampleFile(file);
        return {sampleFileTooLarge, changes};
    }
    return {sampleFileBuilt, changes};
}

std::string annotationText(const DecodedSample& sample)
{
    const uint32_t song = storedTextBytes(sample.songName);
    const uint32_t tool = storedTextBytes(sample.toolName);
    std::string text;
    if (song) text += "from the song '" + std::string(sample.songName, song) + "'";
    if (tool) text += (song ? ", written by " : "written by ") + std::string(sample.toolName, tool);
    return text;
}
