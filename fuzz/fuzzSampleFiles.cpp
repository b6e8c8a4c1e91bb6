// Every sample-file writer over arbitrary decoded samples: byte 0 gives the
// channels (bit 0: stereo) and the resolution (bit 1: 16-bit), bytes 1 and
// 2 the frames (at most what the data holds), 3 to 6 the rate (0 as the
// tool writes it, 8363), 7 to 15 the loop (kind, start, end), 16 to 24 the
// sustain loop, 25 to 50 the name, 51 to 76 the song's name (neither necessarily terminated); the rest is the
// points. Each file must hold the size its own fields give, follow its
// format's structure (chunks that fill their form exactly, padded to even
// lengths) and give back the sample's frames: WAVE, AIFF, ITS and FLAC
// every point, 8SVX (8-bit mono only) its voice's points.
#include <FLAC/stream_decoder.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/byteReader.h"
#include "sampleFiles/aiffFile.h"
#include "sampleFiles/eightSvxFile.h"
#include "sampleFiles/flacFile.h"
#include "sampleFiles/itsFile.h"
#include "sampleFiles/sampleFile.h"
#include "sampleFiles/waveFile.h"

namespace {

constexpr size_t inputHeaderBytes = 77;
constexpr uint32_t mostFrames = 1u << 14;

void check(bool holds)
{
    if (!holds) std::abort();
}

// A big-endian word of IFF, 0 outside the bytes.
uint32_t peekU32be(const uint8_t* bytes, uint64_t size, uint64_t at)
{
    return spanInside(at, 4, size) ? uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3]
                                   : 0;
}

// The chunks of an IFF or RIFF form after its 12-byte head: each inside the
// form, padded to an even length, together filling it. Gives the body of
// the chunk tagged `wanted` (null when there is none).
const uint8_t* chunkBody(const SampleFile& file, bool bigEndian, const char* wanted, uint32_t& bodyBytes)
{
    const uint8_t* found = nullptr;
    uint64_t at = 12;
    while (at < file.size) {
        check(spanInside(at, 8, file.size));
        const uint32_t length = bigEndian ? peekU32be(file.bytes, file.size, at + 4) : peekU32le(file.bytes, file.size, at + 4);
        check(spanInside(at + 8, length, file.size));
        if (!found && std::memcmp(file.bytes + at, wanted, 4) == 0) {
            found = file.bytes + at + 8;
            bodyBytes = length;
        }
        at += 8 + length + (length & 1);
    }
    check(at == file.size);
    return found;
}

void checkForm(const SampleFile& file, bool bigEndian, const char* form, const char* kind)
{
    check(file.size >= 12 && std::memcmp(file.bytes, form, 4) == 0 && std::memcmp(file.bytes + 8, kind, 4) == 0);
    const uint32_t declared = bigEndian ? peekU32be(file.bytes, file.size, 4) : peekU32le(file.bytes, file.size, 4);
    check(declared == file.size - 8);
}

void checkWave(const DecodedSample& sample, bool smpl)
{
    SampleFile file{nullptr, 0};
    check(buildWaveFile(sample, WaveOptions{smpl}, file).status == sampleFileBuilt);
    checkForm(file, false, "RIFF", "WAVE");
    uint32_t fmtBytes = 0, dataBytes = 0, smplBytes = 0;
    const uint8_t* fmt = chunkBody(file, false, "fmt ", fmtBytes);
    const uint8_t* points = chunkBody(file, false, "data", dataBytes);
    check(fmt && points && fmtBytes >= 16);
    check(peekU16le(fmt, fmtBytes, 2) == sample.channels && peekU16le(fmt, fmtBytes, 14) == sample.bits);
    check(dataBytes == decodedBytes(sample));
    for (uint64_t i = 0; i < uint64_t(sample.frames) * sample.channels; ++i) {
        const int32_t value = sample.bits == 8 ? int32_t(points[i]) - 128 : int16_t(peekU16le(points, dataBytes, 2 * i));
        check(value == decodedPoint(sample, i));
    }
    check((chunkBody(file, false, "smpl", smplBytes) != nullptr) == smpl);
    releaseSampleFile(file);
}

void checkAiff(const DecodedSample& sample)
{
    SampleFile file{nullptr, 0};
    check(buildAiffFile(sample, file).status == sampleFileBuilt);
    checkForm(file, true, "FORM", "AIFF");
    uint32_t commBytes = 0, ssndBytes = 0;
    const uint8_t* comm = chunkBody(file, true, "COMM", commBytes);
    const uint8_t* ssnd = chunkBody(file, true, "SSND", ssndBytes);
    check(comm && ssnd && commBytes >= 18 && ssndBytes >= 8);
    check(peekU16be(comm, commBytes, 0) == sample.channels && peekU32be(comm, commBytes, 2) == sample.frames &&
          peekU16be(comm, commBytes, 6) == sample.bits);
    const uint32_t offset = peekU32be(ssnd, ssndBytes, 0);
    check(ssndBytes == 8 + offset + decodedBytes(sample));
    const uint8_t* points = ssnd + 8 + offset;
    for (uint64_t i = 0; i < uint64_t(sample.frames) * sample.channels; ++i) {
        const int32_t value = sample.bits == 8 ? int8_t(points[i]) : int16_t(uint16_t(points[2 * i] << 8 | points[2 * i + 1]));
        check(value == decodedPoint(sample, i));
    }
    releaseSampleFile(file);
}

void checkIts(const DecodedSample& sample)
{
    SampleFile file{nullptr, 0};
    check(buildItsFile(sample, "file.its", file).status == sampleFileBuilt);
    check(file.size == itsHeaderBytes + decodedBytes(sample) && std::memcmp(file.bytes, "IMPS", 4) == 0);
    check(peekU32le(file.bytes, file.size, 48) == sample.frames && peekU32le(file.bytes, file.size, 72) == itsHeaderBytes);
    check(file.bytes[4 + itsFileNameBytes] == 0 && file.bytes[20 + itsNameBytes - 1] == 0);
    // Stereo as IT stores it: every left point, then every right one.
    const uint8_t* points = file.bytes + itsHeaderBytes;
    const uint32_t width = sample.bits / 8;
    for (uint32_t channel = 0; channel < sample.channels; ++channel)
        for (uint32_t frame = 0; frame < sample.frames; ++frame) {
            const uint64_t at = (uint64_t(channel) * sample.frames + frame) * width;
            const int32_t value = width == 1 ? int8_t(points[at]) : int16_t(peekU16le(points, file.size - itsHeaderBytes, at));
            check(value == decodedPoint(sample, uint64_t(frame) * sample.channels + channel));
        }
    releaseSampleFile(file);
}

void checkEightSvx(const DecodedSample& sample)
{
    SampleFile file{nullptr, 0};
    const SampleFileResult result = buildEightSvxFile(sample, file);
    check(result.status == sampleFileBuilt);
    checkForm(file, true, "FORM", "8SVX");
    uint32_t vhdrBytes = 0, bodyBytes = 0;
    const uint8_t* vhdr = chunkBody(file, true, "VHDR", vhdrBytes);
    const uint8_t* body = chunkBody(file, true, "BODY", bodyBytes);
    check(vhdr && body && vhdrBytes >= 20);
    // The one-shot part and the repeat part together are the voice.
    check(uint64_t(peekU32be(vhdr, vhdrBytes, 0)) + peekU32be(vhdr, vhdrBytes, 4) == bodyBytes);
    check(bodyBytes <= sample.frames);
    check(((result.changes & changeCutAtLoopEnd) != 0) == (bodyBytes < sample.frames));
    if (sample.bits == 8 && sample.channels == 1)
        for (uint32_t i = 0; i < bodyBytes; ++i) check(int8_t(body[i]) == decodedPoint(sample, i));
    releaseSampleFile(file);
}

struct FlacRead {
    const SampleFile* file;
    size_t at;
    std::vector<int32_t> points;
    unsigned channels, bits;
};

FLAC__StreamDecoderReadStatus readFlac(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* context)
{
    FlacRead& read = *static_cast<FlacRead*>(context);
    const size_t left = read.file->size - read.at;
    if (left == 0) {
        *bytes = 0;
        return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    }
    if (*bytes > left) *bytes = left;
    std::memcpy(buffer, read.file->bytes + read.at, *bytes);
    read.at += *bytes;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__StreamDecoderWriteStatus writeFlac(const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const channels[],
                                         void* context)
{
    FlacRead& read = *static_cast<FlacRead*>(context);
    read.channels = frame->header.channels;
    read.bits = frame->header.bits_per_sample;
    for (unsigned i = 0; i < frame->header.blocksize; ++i)
        for (unsigned c = 0; c < frame->header.channels; ++c) read.points.push_back(channels[c][i]);
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void flacError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) { std::abort(); }

void checkFlac(const DecodedSample& sample)
{
    SampleFile file{nullptr, 0};
    check(buildFlacFile(sample, FlacOptions{flacDefaultLevel, true}, file).status == sampleFileBuilt);
    check(file.size >= 4 && std::memcmp(file.bytes, "fLaC", 4) == 0);
    FlacRead read{&file, 0, {}, 0, 0};
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    check(decoder != nullptr);
    check(FLAC__stream_decoder_init_stream(decoder, readFlac, nullptr, nullptr, nullptr, nullptr, writeFlac, nullptr, flacError, &read) ==
          FLAC__STREAM_DECODER_INIT_STATUS_OK);
    check(FLAC__stream_decoder_process_until_end_of_stream(decoder));
    FLAC__stream_decoder_delete(decoder);
    check(read.points.size() == uint64_t(sample.frames) * sample.channels);
    check(read.channels == sample.channels && read.bits == sample.bits);
    for (size_t i = 0; i < read.points.size(); ++i) check(read.points[i] == decodedPoint(sample, i));
    releaseSampleFile(file);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < inputHeaderBytes + 1) return 0;
    DecodedSample sample{};
    sample.channels = (data[0] & 1) ? 2 : 1;
    sample.bits = (data[0] & 2) ? 16 : 8;
    const uint32_t frameBytes = sample.channels * sample.bits / 8u;
    const uint32_t held = static_cast<uint32_t>((size - inputHeaderBytes) / frameBytes);
    uint32_t frames = peekU16le(data, size, 1) % (mostFrames + 1);
    if (frames > held) frames = held;
    if (frames == 0) return 0;  // the tool makes no file of no frames
    sample.frames = frames;
    sample.rate = peekU32le(data, size, 3);
    if (sample.rate == 0) sample.rate = 8363;  // as the tool writes a rate of 0
    sample.loop = sampleLoop(data[7] % 3, peekU32le(data, size, 8), peekU32le(data, size, 12), frames);
    sample.sustainLoop = sampleLoop(data[16] % 3, peekU32le(data, size, 17), peekU32le(data, size, 21), frames);
    char name[27] = {}, songName[27] = {};
    std::memcpy(name, data + 25, 26);
    std::memcpy(songName, data + 51, 26);
    sample.name = name;
    sample.songName = songName;
    sample.toolName = "tarnwick fuzz";
    std::vector<uint8_t> points(data + inputHeaderBytes, data + inputHeaderBytes + uint64_t(frames) * frameBytes);
    sample.data = points.data();

    checkWave(sample, (data[0] & 4) != 0);
    checkAiff(sample);
    checkIts(sample);
    checkEightSvx(sample);
    checkFlac(sample);
    return 0;
}
