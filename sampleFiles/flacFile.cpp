// The FLAC writer: libFLAC's stream encoder writing into a heap block that
// grows as the stream does, with seeking so that the encoder can complete
// STREAMINFO (the MD5 of the points, the frame sizes) once all is encoded.
#include "sampleFiles/flacFile.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>

#include <cstring>
#include <string>

#include "base/heapBlock.h"
#include "sampleFiles/fileWriter.h"
#include "sampleFiles/sampleFile.h"
#include "sampleFiles/waveFile.h"

namespace {

// Counted per channel, so a stereo call hands over up to 8192 values, which is why the buffer in
// encodePoints has twice this many entries.
constexpr uint32_t framesPerCall = 4096;     // points handed to the encoder at a time
constexpr uint32_t firstCapacity = 64 * 1024;
constexpr uint32_t riffFormBytes = 12;        // "RIFF", size, "WAVE"
constexpr uint32_t chunkHeadBytes = 8;

// The growing file: bytes written so far and where the encoder writes next.
struct MemorySink {
    uint8_t* bytes;
    // The order position <= size <= capacity holds between callbacks: a seek cannot pass `size`,
    // and a write grows the block before it moves either value.
    uint64_t capacity, size, position;
    // The encoder only learns that a write was fatal; buildFlacFile reads the actual reason from
    // here.
    SampleFileStatus failure;  // why a write failed, or sampleFileBuilt
};

// Doubles the capacity until `needed` fits: from 65536 bytes, a need of 150000 goes through 131072
// to 262144. On failure the sink keeps its old block and contents, so the caller still has that
// block to release.
bool makeRoom(MemorySink& sink, uint64_t needed)
{
    if (needed <= sink.capacity) return true;
    if (needed > UINT32_MAX) {
        sink.failure = sampleFileTooLarge;
        return false;
    }
    uint64_t capacity = sink.capacity ? sink.capacity : firstCapacity;
    while (capacity < needed) capacity *= 2;
    // Doubling from 64 KiB reaches 2^32, one more than a 32-bit size can hold. The cut value is
    // still enough, because `needed` was checked against the same limit above.
    if (capacity > UINT32_MAX) capacity = UINT32_MAX;
    uint8_t* bytes = static_cast<uint8_t*>(obtainBlock(static_cast<size_t>(capacity)));
    if (!bytes) {
        sink.failure = sampleFileNoMemory;
        return false;
    }
    // The first block has no predecessor, so `size` is 0 and nothing is read from the null
    // pointer.
    if (sink.size) std::memcpy(bytes, sink.bytes, static_cast<size_t>(sink.size));
    releaseBlock(sink.bytes);
    sink.bytes = bytes;
    sink.capacity = capacity;
    return true;
}

FLAC__StreamEncoderWriteStatus writeToSink(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t bytes, uint32_t, uint32_t,
                                           void* data)
{
    MemorySink& sink = *static_cast<MemorySink*>(data);
    if (!makeRoom(sink, sink.position + bytes)) return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
    std::memcpy(sink.bytes + sink.position, buffer, bytes);
    sink.position += bytes;
    // After a seek back, a write replaces bytes inside the file and must not shorten it: with
    // 100000 bytes stored, 16 bytes written at offset 26 leave `position` at 42 and `size` at
    // 100000.
    if (sink.position > sink.size) sink.size = sink.position;
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

FLAC__StreamEncoderSeekStatus seekInSink(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* data)
{
    MemorySink& sink = *static_cast<MemorySink*>(data);
    // An offset equal to `size` is allowed and continues at the end; a larger one would leave a
    // gap of bytes never written.
    if (offset > sink.size) return FLAC__STREAM_ENCODER_SEEK_STATUS_ERROR;
    sink.position = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
}

FLAC__StreamEncoderTellStatus tellInSink(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* data)
{
    *offset = static_cast<MemorySink*>(data)->position;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
}

// Vorbis comments are UTF-8; names are 8-bit text of no one code page, each
// byte above 127 is kept as its Latin-1 character.
std::string utf8Text(const char* text)
{
    std::string out;
    const uint32_t length = storedTextBytes(text);
    for (uint32_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two bytes hold the upper 2 and the lower 6 bits: 0xE9 becomes 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// An empty value adds no field and counts as success. The first call allocates the entry's text,
// and the append without a copy hands that allocation to `comments`, so it is not freed here.
bool addComment(FLAC__StreamMetadata* comments, const char* field, const std::string& value)
{
    if (value.empty()) return true;
    FLAC__StreamMetadata_VorbisComment_Entry entry;
    return FLAC__metadata_object_vorbiscomment_entry_from_name_value_pair(&entry, field, value.c_str()) &&
           FLAC__metadata_object_vorbiscomment_append_comment(comments, entry, /*copy=*/false);
}

FLAC__StreamMetadata* commentBlock(const DecodedSample& sample)
{
    FLAC__StreamMetadata* comments = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (!comments) return nullptr;
    const SampleLoop loop = keptLoop(sample);
    bool done = addComment(comments, "TITLE", utf8Text(sample.name)) && addComment(comments, "ALBUM", utf8Text(sample.songName)) &&
                addComment(comments, "ENCODER", utf8Text(sample.toolName));
    // The loop's end is exclusive, so the length is a plain difference: start 1000 and end 5000
    // give LOOPSTART=1000 and LOOPLENGTH=4000.
    if (done && loop.kind != loopNone)
        done = addComment(comments, "LOOPSTART", std::to_string(loop.start)) &&
               addComment(comments, "LOOPLENGTH", std::to_string(loop.end - loop.start));
    if (!done) {
        // Deleting the object also frees the comments already attached to it.
        FLAC__metadata_object_delete(comments);
        return nullptr;
    }
    return comments;
}

// One APPLICATION block of id "riff" holding `bytes` of the WAVE file.
FLAC__StreamMetadata* riffBlock(const uint8_t* bytes, uint32_t count)
{
    FLAC__StreamMetadata* block = FLAC__metadata_object_new(FLAC__METADATA_TYPE_APPLICATION);
    if (!block) return nullptr;
    std::memcpy(block->data.application.id, "riff", 4);
    // The copy is needed because the bytes lie in a local string of riffBlocks, which is gone
    // before the encoder reads the block.
    if (!FLAC__metadata_object_application_set_data(block, const_cast<FLAC__byte*>(bytes), count, /*copy=*/true)) {
        FLAC__metadata_object_delete(block);
        return nullptr;
    }
    return block;
}

// The WAVE file's head, its chunks before the samples and the head of its
// "data" chunk, each in its own block, as the WAVE writer lays them out.
struct RiffBlocks {
    FLAC__StreamMetadata* blocks[5];
    uint32_t count;
    bool failed;
};

// A failure sets only the flag; blocks made before or after it stay counted, so buildFlacFile can
// delete them all.
void addRiffBlock(RiffBlocks& riff, const uint8_t* bytes, uint32_t count)
{
    FLAC__StreamMetadata* block = riffBlock(bytes, count);
    if (!block) riff.failed = true;
    else riff.blocks[riff.count++] = block;
}

// Writes the chunks one after another into one buffer, notes the offset where each starts, then
// cuts the buffer at those offsets into blocks. The order of the blocks is the order of the chunks
// in the WAVE file.
RiffBlocks riffBlocks(const DecodedSample& sample, bool smpl)
{
    RiffBlocks riff{{}, 0, false};
    const uint32_t smplBytes = smpl ? waveSmplChunkBytes(sample) : 0;
    const uint32_t infoBytes = waveInfoChunkBytes(sample);
    const uint64_t dataBytes = waveDataBytes(sample);
    // This is the size of the complete WAVE file, samples and pad included, although the samples
    // themselves go into no block. With 1001 data bytes it counts 1002, while the "data" head
    // still says 1001.
    const uint64_t fileBytes = riffFormBytes + waveFmtChunkBytes + smplBytes + infoBytes + chunkHeadBytes + paddedBytes(dataBytes);
    if (fileBytes > UINT32_MAX) {
        riff.failed = true;
        return riff;
    }
    std::string chunks(riffFormBytes + waveFmtChunkBytes + smplBytes + infoBytes + chunkHeadBytes, '\0');
    FileWriter writer = makeWriter(reinterpret_cast<uint8_t*>(&chunks[0]), static_cast<uint32_t>(chunks.size()));
    putTag(writer, "RIFF");
    putU32le(writer, static_cast<uint32_t>(fileBytes - chunkHeadBytes));
    putTag(writer, "WAVE");
    const uint32_t fmtAt = writer.position;
    putWaveFmtChunk(writer, sample);
    const uint32_t smplAt = writer.position;
    if (smpl) putWaveSmplChunk(writer, sample);
    const uint32_t infoAt = writer.position;
    putWaveInfoChunk(writer, sample);
    const uint32_t dataAt = writer.position;
    putTag(writer, "data");
    putU32le(writer, static_cast<uint32_t>(dataBytes));
    if (writer.failed) {
        riff.failed = true;
        return riff;
    }
    const uint8_t* bytes = writer.bytes;
    addRiffBlock(riff, bytes, fmtAt);
    addRiffBlock(riff, bytes + fmtAt, smplAt - fmtAt);
    // An absent chunk gets no block at all, not an empty one.
    if (smplBytes) addRiffBlock(riff, bytes + smplAt, infoAt - smplAt);
    if (infoBytes) addRiffBlock(riff, bytes + infoAt, dataAt - infoAt);
    addRiffBlock(riff, bytes + dataAt, chunkHeadBytes);
    return riff;
}

// Hands the points to the encoder in pieces, each widened to 32 bits.
bool encodePoints(FLAC__StreamEncoder* encoder, const DecodedSample& sample)
{
    static_assert(framesPerCall % 2 == 0, "whole stereo frames per call");
    FLAC__int32 points[framesPerCall * 2];
    // The last piece may be short: 10000 frames go out as 4096, 4096 and 1808. With no frames the
    // encoder is not called and the result is true.
    for (uint32_t frame = 0; frame < sample.frames;) {
        const uint32_t count = sample.frames - frame < framesPerCall ? sample.frames - frame : framesPerCall;
        // Computed in 64 bits because a stereo index can pass 32 bits.
        const uint64_t first = static_cast<uint64_t>(frame) * sample.channels;
        for (uint32_t i = 0; i < count * sample.channels; ++i) points[i] = decodedPoint(sample, first + i);
        if (!FLAC__stream_encoder_process_interleaved(encoder, points, count)) return false;
        frame += count;
    }
    return true;
}

} // namespace

SampleFileResult buildFlacFile(const DecodedSample& sample, const FlacOptions& options, SampleFile& file)
{
    // Cleared first, so that every failing return leaves the caller an empty record.
    file = SampleFile{nullptr, 0};
    uint8_t changes = 0;
    DecodedSample stored = sample;  // as the stream holds it: the WAVE chunks name the same rate
    if (stored.rate > flacLargestRate) {
        stored.rate = flacLargestRate;
        changes |= changeRateLimited;
    }

    // All three objects are made before any is checked, so one cleanup at the end serves success
    // and failure alike.
    RiffBlocks riff = riffBlocks(stored, options.smpl);
    FLAC__StreamMetadata* comments = commentBlock(stored);
    FLAC__StreamEncoder* encoder = FLAC__stream_encoder_new();
    MemorySink sink{nullptr, 0, 0, 0, sampleFileBuilt};
    SampleFileStatus status = sampleFileBuilt;
    if (riff.failed || !comments || !encoder) {
        status = riff.failed && comments && encoder ? sampleFileTooLarge : sampleFileNoMemory;
    } else {
        // One comment block and at most five RIFF blocks fill the six places. The encoder refers
        // to these objects without owning them, so they must outlive its use of them.
        FLAC__StreamMetadata* blocks[6] = {comments};
        for (uint32_t i = 0; i < riff.count; ++i) blocks[1 + i] = riff.blocks[i];
        FLAC__stream_encoder_set_channels(encoder, stored.channels);
        FLAC__stream_encoder_set_bits_per_sample(encoder, stored.bits);
        FLAC__stream_encoder_set_sample_rate(encoder, stored.rate);
        FLAC__stream_encoder_set_compression_level(encoder, options.compressionLevel);
        // The streamable subset holds rates up to 655350 Hz, above 65535 Hz
        // only those that are whole multiples of 10.
        FLAC__stream_encoder_set_streamable_subset(encoder, FLAC__format_sample_rate_is_subset(stored.rate));
        FLAC__stream_encoder_set_total_samples_estimate(encoder, stored.frames);
        FLAC__stream_encoder_set_metadata(encoder, blocks, 1 + riff.count);
        if (FLAC__stream_encoder_init_stream(encoder, writeToSink, seekInSink, tellInSink, nullptr, &sink) !=
            FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
            status = sampleFileEncoderFailed;
        } else {
            const bool encoded = encodePoints(encoder, stored);
            // Called even after encoding failed, and kept apart from the test below so that it is
            // not skipped. It flushes the last points and seeks back to complete STREAMINFO, so
            // its own writes can fail too.
            const bool finished = FLAC__stream_encoder_finish(encoder);
            // A reason recorded by the sink is more exact than the encoder's general failure and
            // takes precedence.
            if (!encoded || !finished) status = sink.failure != sampleFileBuilt ? sink.failure : sampleFileEncoderFailed;
        }
    }
    // The encoder goes first, since it still holds pointers to the metadata deleted next.
    if (encoder) FLAC__stream_encoder_delete(encoder);
    if (comments) FLAC__metadata_object_delete(comments);
    for (uint32_t i = 0; i < riff.count; ++i) FLAC__metadata_object_delete(riff.blocks[i]);

    if (status != sampleFileBuilt) {
        releaseBlock(sink.bytes);
        return {status, changes};
    }
    // The block passes to the caller. The size fits 32 bits because makeRoom refuses anything
    // larger.
    file = SampleFile{sink.bytes, static_cast<uint32_t>(sink.size)};
    return {sampleFileBuilt, changes};
}
