// Decoding one sample for its file and choosing the writer.
#include "cli/toolSampleFile.h"

#include "base/byteReader.h"
#include "base/heapBlock.h"
#include "samples/decodeSample.h"
#include "samples/itDecompress.h"
#include "samples/storedBytes.h"
#include "samples/wavImage.h"
#include "sampleFiles/aiffFile.h"
#include "sampleFiles/eightSvxFile.h"
#include "sampleFiles/flacFile.h"
#include "sampleFiles/itsFile.h"
#include "sampleFiles/waveFile.h"
#include "tarnwickVersion.h"

namespace {

const char* const toolName = "tarnwick " TARNWICK_VERSION_TEXT;

bool compressedForm(uint8_t formatCode) { return formatCode >= formatItCompressed8 && formatCode <= formatItCompressed16Scheme215; }

uint32_t availableBytes(const SampleDescriptor& descriptor, const ModuleImage& image)
{
    return descriptor.dataOffset < image.size ? image.size - descriptor.dataOffset : 0;
}

// Points of a compressed sample that whole blocks in the image hold: each
// block is its 2-byte length word and that many bytes. A block the image
// cuts off decodes only in part, and the points from it on are missing.
uint32_t pointsInWholeBlocks(const SampleDescriptor& descriptor, const ModuleImage& image)
{
    const uint8_t* bytes = image.bytes + (descriptor.dataOffset < image.size ? descriptor.dataOffset : 0);
    const uint32_t available = availableBytes(descriptor, image);
    const uint32_t blockPoints = (descriptor.formatCode & formatBit16) ? itBlockPoints16 : itBlockPoints8;
    uint64_t at = 0;
    uint32_t points = 0;
    while (points < descriptor.length) {
        if (!spanInside(at, 2, available)) break;
        const uint64_t end = at + 2 + peekU16le(bytes, available, at);
        if (end > available) break;
        at = end;
        points += descriptor.length - points < blockPoints ? descriptor.length - points : blockPoints;
    }
    return points;
}

uint32_t channelsOf(const SampleDescriptor& d) { return (d.flags & sampleFlagStereo) ? 2 : 1; }
uint32_t bitsOf(const SampleDescriptor& d) { return (d.flags & sampleFlag16Bit) ? 16 : 8; }

const char* buildFailure(SampleFileStatus status)
{
    switch (status) {
    case sampleFileTooLarge: return "the sample is too large for the file format";
    case sampleFileNoMemory: return "not enough memory for the sample's file";
    case sampleFileEncoderFailed: return "the FLAC encoder refused the sample";
    default: return "the sample's file could not be built";
    }
}

// The record the writers take, of a descriptor as planDecode left it (its
// flags settled); the caller sets the data.
DecodedSample decodedSampleOf(const SampleDescriptor& descriptor, uint32_t frames, const char* songName)
{
    DecodedSample sample{};
    sample.frames = frames;
    sample.channels = static_cast<uint8_t>(channelsOf(descriptor));
    sample.bits = static_cast<uint8_t>(bitsOf(descriptor));
    sample.rate = descriptor.rate ? descriptor.rate : trackerDefaultRate;
    sample.loop = descriptor.loop;
    sample.sustainLoop = descriptor.sustainLoop;
    sample.name = descriptor.name;
    sample.songName = songName;
    sample.toolName = toolName;
    return sample;
}

} // namespace

SampleExtent sampleExtent(const SampleDescriptor& descriptor, const ModuleImage& image, FileFormat format)
{
    SampleDescriptor planned = descriptor;
    const DecodePlan plan = planDecode(planned, availableBytes(descriptor, image));
    uint32_t frames = plan.points;
    if (compressedForm(descriptor.formatCode)) {
        const uint32_t whole = pointsInWholeBlocks(descriptor, image);
        if (whole < frames) frames = whole;
    }
    SampleExtent extent{frames, descriptor.length > frames ? descriptor.length - frames : 0, 0};
    if (format == FileFormat::raw) {
        extent.outputBytes = storedSampleBytes(descriptor, image);
    } else {
        extent.outputBytes = static_cast<uint64_t>(frames) * channelsOf(planned) * (bitsOf(planned) / 8);
    }
    return extent;
}

SampleExtent windowFileExtent(const SampleDescriptor& descriptor, const ModuleImage& image, bool raw)
{
    SampleExtent extent = sampleExtent(descriptor, image, raw ? FileFormat::raw : FileFormat::wav);
    if (raw) return extent;
    SampleDescriptor planned = descriptor;
    const DecodePlan plan = planDecode(planned, availableBytes(descriptor, image));
    extent.outputBytes = plan.outputBytes + wavHeaderBytes + wavTrailerBytes;
    return extent;
}

bool buildSampleFileBytes(const Options& options, const ScannedModule& module, const SampleDescriptor& stored,
                          const std::string& fileName, SampleFileBytes& out, std::string& reason)
{
    out = SampleFileBytes{{nullptr, 0}, nullptr, 0, 0};
    if (options.format == FileFormat::raw) {
        out.size = storedSampleBytes(stored, module.image);
        out.bytes = out.size ? module.image.bytes + stored.dataOffset : nullptr;
        return true;
    }

    // Decoded as the plug-in decodes, into a block of its own, or for WAVE
    // files straight into the file's data chunk, as WAVE stores the points.
    SampleDescriptor descriptor = stored;
    const uint32_t available = availableBytes(stored, module.image);
    const uint8_t* source = available ? module.image.bytes + stored.dataOffset : nullptr;
    const DecodePlan plan = planDecode(descriptor, available);
    const SampleExtent extent = sampleExtent(stored, module.image, options.format);
    DecodedSample sample = decodedSampleOf(descriptor, extent.frames, module.songName);
    if (options.format == FileFormat::wav && extent.frames == plan.points) {
        uint8_t* data = nullptr;
        const SampleFileResult result = layOutWaveFile(sample, WaveOptions{options.smpl}, out.file, data);
        if (result.status != sampleFileBuilt) {
            reason = buildFailure(result.status);
            return false;
        }
        if (plan.outputBytes) decodePlanned(descriptor, plan, source, available, data, EightBitForm::unsignedBytes);
        out.bytes = out.file.bytes;
        out.size = out.file.size;
        return true;
    }
    uint8_t* points = nullptr;
    if (plan.outputBytes) {
        points = plan.outputBytes <= SIZE_MAX ? static_cast<uint8_t*>(obtainBlock(static_cast<size_t>(plan.outputBytes))) : nullptr;
        if (!points) {
            reason = buildFailure(sampleFileNoMemory);
            return false;
        }
        decodePlanned(descriptor, plan, source, available, points, EightBitForm::signedBytes);
    }
    sample.data = points;

    SampleFileResult result{sampleFileBuilt, 0};
    switch (options.format) {
    case FileFormat::wav: result = buildWaveFile(sample, WaveOptions{options.smpl}, out.file); break;
    case FileFormat::aiff: result = buildAiffFile(sample, out.file); break;
    case FileFormat::flac: result = buildFlacFile(sample, FlacOptions{flacDefaultLevel, options.smpl}, out.file); break;
    case FileFormat::its: result = buildItsFile(sample, fileName.c_str(), out.file); break;
    case FileFormat::eightSvx: result = buildEightSvxFile(sample, out.file); break;
    case FileFormat::raw: break;
    }
    releaseBlock(points);
    if (result.status != sampleFileBuilt) {
        reason = buildFailure(result.status);
        return false;
    }
    out.bytes = out.file.bytes;
    out.size = out.file.size;
    out.changes = result.changes;
    return true;
}
