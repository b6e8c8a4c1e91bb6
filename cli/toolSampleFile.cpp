// Decoding one sample for its file and choosing the writer.
#include "cli/toolSampleFile.h"

#include <algorithm>

#include "base/byteReader.h"
#include "base/heapBlock.h"
#include "samples/decodeSample.h"
#include "samples/itDecompress.h"
#include "samples/storedBytes.h"
#include "samples/wavImage.h"
#include "scan/sampleListing.h"
#include "sampleFiles/aiffFile.h"
#include "sampleFiles/eightSvxFile.h"
#include "sampleFiles/flacFile.h"
#include "sampleFiles/itiFile.h"
#include "sampleFiles/itsFile.h"
#include "sampleFiles/s3iFile.h"
#include "sampleFiles/samplerConversion.h"
#include "sampleFiles/sfzFile.h"
#include "sampleFiles/soundFontFile.h"
#include "sampleFiles/xiFile.h"
#include "sampleFiles/waveFile.h"
#include "tarnwickVersion.h"

namespace {

// Joined to the version text when compiled. As a literal it outlives every call, so the records
// and writers can be given the bare pointer.
const char* const toolName = "tarnwick " TARNWICK_VERSION_TEXT;

// A range test, which relies on the compressed codes being numbered between these two ends: a new
// code placed among them counts as compressed, one placed outside does not.
bool compressedForm(uint8_t formatCode) { return formatCode >= formatItCompressed8 && formatCode <= formatItCompressed16Scheme215Stereo; }

// The bytes from the sample's data to the image's end, which can be far more than the sample
// takes. The comparison comes first because the subtraction is unsigned: with 1000 bytes, an
// offset of 900 gives 100, and 1200 gives 0 instead of wrapping to a huge count.
uint32_t availableBytes(const SampleDescriptor& descriptor, const ModuleImage& image)
{
    return descriptor.dataOffset < image.size ? image.size - descriptor.dataOffset : 0;
}

// Points of a compressed stream that whole blocks in `available` bytes hold:
// each block is its 2-byte length word and that many bytes. A block the
// image cuts off decodes only in part, and the points from it on are
// missing. `end` receives where the whole blocks end.
uint32_t streamPointsInWholeBlocks(const uint8_t* bytes, uint32_t available, uint32_t length, uint32_t blockPoints, uint64_t& end)
{
    // Kept in 64 bits so that adding a block's length near the end of a very large image cannot
    // wrap to a small offset and pass the test below.
    uint64_t at = 0;
    uint32_t points = 0;
    while (points < length) {
        if (!spanInside(at, 2, available)) break;
        const uint64_t blockEnd = at + 2 + peekU16le(bytes, available, at);
        // A block ending exactly at the end still counts. With 100 bytes, a first length word of
        // 58 ends its block at 60; a second of 50 would end at 112, so the walk stops with `end`
        // at 60 and one block's points.
        if (blockEnd > available) break;
        at = blockEnd;
        // The last block gives just the points that remain: for 2500 points in blocks of 1000 the
        // steps are 1000, 1000 and 500. So the count never passes `length`, and a length word of 0
        // still moves the walk on.
        points += length - points < blockPoints ? length - points : blockPoints;
    }
    end = at;
    return points;
}

// The frames of a compressed sample that whole blocks in the image hold; of
// compressed stereo, those both channels' streams hold.
uint32_t pointsInWholeBlocks(const SampleDescriptor& descriptor, const ModuleImage& image)
{
    // An offset past the image falls back to its start, so that no pointer outside the image is
    // formed; nothing is read through it, as `available` is then 0.
    const uint8_t* bytes = image.bytes + (descriptor.dataOffset < image.size ? descriptor.dataOffset : 0);
    const uint32_t available = availableBytes(descriptor, image);
    const uint32_t blockPoints = (descriptor.formatCode & formatBit16) ? itBlockPoints16 : itBlockPoints8;
    uint64_t leftEnd = 0;
    // The two channels' streams follow one another, and the right one's start is known only by
    // walking the left one; `leftEnd` carries it to the second walk.
    const uint32_t left = streamPointsInWholeBlocks(bytes, available, descriptor.length, blockPoints, leftEnd);
    if (!(descriptor.formatCode & formatBitStereo)) return left;
    if (left < descriptor.length) return 0;  // the right channel's stream lies past the cut
    uint64_t rightEnd = 0;
    // The left stream is complete here, so the right one's count alone settles how many frames
    // have both channels. `leftEnd` is at most `available`, so the difference cannot wrap.
    return streamPointsInWholeBlocks(bytes + leftEnd, static_cast<uint32_t>(available - leftEnd), descriptor.length, blockPoints,
                                     rightEnd);
}

uint32_t channelsOf(const SampleDescriptor& d) { return (d.flags & sampleFlagStereo) ? 2 : 1; }
uint32_t bitsOf(const SampleDescriptor& d) { return (d.flags & sampleFlag16Bit) ? 16 : 8; }

// The default also catches sampleFileUnsafeName, which gets a text of its own in builtFile, before
// this is called.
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
    // A rate of 0 means that the module gives none, so the default stands in and the writers are
    // not handed a zero rate.
    sample.rate = descriptor.rate ? descriptor.rate : trackerDefaultRate;
    sample.loop = descriptor.loop;
    sample.sustainLoop = descriptor.sustainLoop;
    // This is a pointer into the descriptor, not a copy, so the descriptor must live as long as
    // the record is used. Callers whose descriptor ends sooner set the name again.
    sample.name = descriptor.name;
    sample.songName = songName;
    sample.toolName = toolName;
    return sample;
}

} // namespace

// Works out what decoding would give without decoding: the frames the image holds, those missing
// from it and the size in bytes. The build functions and the plans take their frame counts from
// here, so that sizes checked beforehand agree with what is written.
SampleExtent sampleExtent(const SampleDescriptor& descriptor, const ModuleImage& image, FileFormat format)
{
    // planDecode settles the flags in the descriptor it is given, so it gets a copy; the channels
    // and bits below are read from that copy.
    SampleDescriptor planned = descriptor;
    const DecodePlan plan = planDecode(planned, availableBytes(descriptor, image));
    uint32_t frames = plan.points;
    // For a compressed stream the plan alone does not tell where a cut-off block lies, so the
    // smaller of the two counts is taken.
    if (compressedForm(descriptor.formatCode)) {
        const uint32_t whole = pointsInWholeBlocks(descriptor, image);
        if (whole < frames) frames = whole;
    }
    // Missing frames are measured against the length the module states: 1000 stated and 800 held
    // gives 200. The test keeps the unsigned difference from wrapping.
    SampleExtent extent{frames, descriptor.length > frames ? descriptor.length - frames : 0, 0};
    if (format == FileFormat::raw) {
        extent.outputBytes = storedSampleBytes(descriptor, image);
    } else {
        // Widened before multiplying, so a long sample cannot overflow 32 bits. 1000 frames of
        // 16-bit stereo give 1000 * 2 * 2 = 4000 bytes.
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
    // The size comes from the plan's full output, not from the frames in whole blocks. For a
    // compressed sample cut off by the image, it can thus be larger than `frames` suggests.
    extent.outputBytes = plan.outputBytes + wavHeaderBytes + wavTrailerBytes;
    return extent;
}

namespace {

// The settings the module's tables give the sample, or none (the plug-in's scanners).
const SampleSettings* settingsFor(const ScannedModule& module, const SampleDescriptor& stored)
{
    // The settings are matched to the samples by index, which means something only when both lists
    // have the same length.
    if (module.settings.size() != module.samples.size()) return nullptr;
    const SampleDescriptor* first = module.samples.data();
    // The index comes from the address, so `stored` must be the module's own element. A copy of it
    // lies outside the array and gets no settings.
    if (&stored < first || &stored >= first + module.samples.size()) return nullptr;
    return &module.settings[static_cast<size_t>(&stored - first)];
}

// Decodes the sample as far as the module holds it into a block of its own
// (`points`, given back with releaseBlock), and describes it for a writer.
bool decodeForWriter(const ScannedModule& module, const SampleDescriptor& stored, DecodedSample& sample, uint8_t*& points,
                     std::string& reason)
{
    // Cleared before anything can fail, so that after a failure the caller holds no stale pointer.
    // An empty sample also leaves it null, and that counts as success.
    points = nullptr;
    SampleDescriptor descriptor = stored;
    const uint32_t available = availableBytes(stored, module.image);
    const uint8_t* source = available ? module.image.bytes + stored.dataOffset : nullptr;
    const DecodePlan plan = planDecode(descriptor, available);
    const SampleExtent extent = sampleExtent(stored, module.image, FileFormat::wav);
    sample = decodedSampleOf(descriptor, extent.frames, module.songName);
    sample.name = stored.name;  // the module's own record: `descriptor` is gone when this returns
    sample.settings = settingsFor(module, stored);
    if (plan.outputBytes) {
        // The size is 64-bit; where size_t is narrower, the cast would drop the high bits and
        // obtain a block too small for the decoder, so such a size is treated as lack of memory.
        points = plan.outputBytes <= SIZE_MAX ? static_cast<uint8_t*>(obtainBlock(static_cast<size_t>(plan.outputBytes))) : nullptr;
        if (!points) {
            reason = buildFailure(sampleFileNoMemory);
            return false;
        }
        // The decoder fills the whole plan, so the block is sized by the plan even when
        // `sample.frames` is smaller; writers go by `frames`. Eight-bit points are signed here,
        // unlike on the direct WAVE path.
        decodePlanned(descriptor, plan, source, available, points, EightBitForm::signedBytes);
    }
    sample.data = points;
    return true;
}

// The bytes of the file a writer built, or the reason it could not.
bool takeBuiltFile(const SampleFileResult& result, SampleFileBytes& out, std::string& reason)
{
    if (result.status != sampleFileBuilt) {
        reason = buildFailure(result.status);
        return false;
    }
    // `bytes` only points at what `out.file` holds, so it is valid just as long as that file is.
    out.bytes = out.file.bytes;
    out.size = out.file.size;
    out.changes = result.changes;
    return true;
}

} // namespace

bool buildSampleFileBytes(const Options& options, const ScannedModule& module, const SampleDescriptor& stored,
                          const std::string& fileName, SampleFileBytes& out, std::string& reason)
{
    out = SampleFileBytes{{nullptr, 0}, nullptr, 0, 0};
    if (options.format == FileFormat::raw) {
        out.size = storedSampleBytes(stored, module.image);
        // Raw output is not copied: it points into the module's image, which must outlive `out`,
        // and `out.file` stays empty.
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
    // The direct path needs equal counts, because the data chunk is laid out for `extent.frames`
    // while the decoder writes the whole plan. With 5000 points planned and 4000 in whole blocks,
    // decoding in place would run past the chunk; such a sample goes through its own block below.
    if (options.format == FileFormat::wav && extent.frames == plan.points) {
        uint8_t* data = nullptr;
        // The layout has to come before decoding: it obtains the file and sets `data` to where the
        // points belong.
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
    // This fills `sample` afresh, replacing the record made above, and adds the module's settings,
    // which the direct path does without.
    if (!decodeForWriter(module, stored, sample, points, reason)) return false;

    SampleFileResult result{sampleFileBuilt, 0};
    switch (options.format) {
    case FileFormat::wav: result = buildWaveFile(sample, WaveOptions{options.smpl}, out.file); break;
    case FileFormat::aiff: result = buildAiffFile(sample, out.file); break;
    case FileFormat::flac: result = buildFlacFile(sample, FlacOptions{flacDefaultLevel, options.smpl}, out.file); break;
    case FileFormat::its: result = buildItsFile(sample, fileName.c_str(), out.file); break;
    case FileFormat::eightSvx: result = buildEightSvxFile(sample, out.file); break;
    case FileFormat::s3i: result = buildS3iFile(sample, fileName.c_str(), out.file); break;
    // Raw has already returned above, and the instrument formats are built by the functions
    // further down. They are named so that the switch covers each format.
    case FileFormat::raw:
    case FileFormat::xi:
    case FileFormat::iti:
    case FileFormat::sf2:
    case FileFormat::sfz: break;
    }
    // Released whether or not the writer succeeded, and before the result is looked at, so that a
    // failure does not leak the block.
    releaseBlock(points);
    return takeBuiltFile(result, out, reason);
}

InstrumentPlan planInstrument(const ScannedModule& module, const ModuleInstrument& instrument, FileFormat format)
{
    InstrumentPlan plan{format, {}, {0, 0, 0}, 0, 0};
    const uint32_t limit = format == FileFormat::xi ? static_cast<uint32_t>(xiSamplesMax) : itiSamplesMax;
    std::vector<uint32_t> wanted;
    bool silentKeys = false;
    // An XI instrument with samples of its own keeps them all, in order, even those no key plays:
    // a first sample of 5 and a count of 3 give slots 5, 6 and 7. Otherwise the samples are
    // gathered from the keys.
    if (format == FileFormat::xi && instrument.ownSamples) {
        for (uint32_t k = 0; k < instrument.ownSamples; ++k) wanted.push_back(instrument.firstSample + k);
    } else {
        const int first = format == FileFormat::xi ? xmFirstNote : 0;
        const int end = format == FileFormat::xi ? xmFirstNote + xmNotes : instrumentNotes;
        for (int key = first; key < end; ++key) {
            const uint32_t slot = instrument.keymap[key].sample;
            // Slot 0 and a slot the module does not list are treated alike: the key is silent.
            if (slot == 0 || sampleIndex(module, slot) < 0) {
                silentKeys = true;
                continue;
            }
            if (std::find(wanted.begin(), wanted.end(), slot) == wanted.end()) wanted.push_back(slot);
        }
        // Sorted by slot, so the order in the file does not depend on which key plays a sample
        // first.
        std::sort(wanted.begin(), wanted.end());
    }
    // An XI key that plays nothing plays the silent sample, first in the file;
    // so do the keys of samples past the limit.
    const bool silentFirst = format == FileFormat::xi && !instrument.ownSamples && (silentKeys || wanted.size() > limit);
    if (silentFirst) plan.slots.push_back(0);
    for (uint32_t slot : wanted) {
        // The silent sample takes one of the places. With a limit of 4 and six slots wanted, the
        // plan is 0, 1, 2, 3 and three samples are dropped.
        if (plan.slots.size() >= limit) {
            ++plan.droppedSamples;
            continue;
        }
        plan.slots.push_back(slot);
    }
    for (uint32_t slot : plan.slots) {
        const long index = slot ? sampleIndex(module, slot) : -1;
        // The silent sample and unlisted slots keep their place in the plan but add nothing to its
        // size, nor to `keptSamples`, which counts samples with at least one frame.
        if (index < 0) continue;
        const SampleExtent extent = sampleExtent(module.samples[static_cast<size_t>(index)], module.image, FileFormat::wav);
        plan.extent.frames += extent.frames;
        plan.extent.missingFrames += extent.missingFrames;
        plan.extent.outputBytes += extent.outputBytes;
        if (extent.frames) ++plan.keptSamples;
    }
    return plan;
}

bool buildInstrumentFileBytes(const ScannedModule& module, const ModuleInstrument& instrument, const InstrumentPlan& plan,
                              const std::string& fileName, SampleFileBytes& out, std::string& reason)
{
    out = SampleFileBytes{{nullptr, 0}, nullptr, 0, 0};
    std::vector<InstrumentSample> samples(plan.slots.size());
    // Runs parallel to `plan.slots`. Entries start null, so when decoding stops early the release
    // below meets no unset pointer.
    std::vector<uint8_t*> blocks(plan.slots.size(), nullptr);
    bool decoded = true;
    for (size_t i = 0; i < plan.slots.size() && decoded; ++i) {
        samples[i].slot = plan.slots[i];
        const long index = plan.slots[i] ? sampleIndex(module, plan.slots[i]) : -1;
        if (index < 0) {
            // A silent sample, or one the module holds no data for: no frames.
            samples[i].sample = decodedSampleOf(SampleDescriptor{}, 0, module.songName);
            // The name set by decodedSampleOf points into the temporary descriptor, which ended
            // with the statement above, so it must be replaced.
            samples[i].sample.name = "";
            continue;
        }
        decoded = decodeForWriter(module, module.samples[static_cast<size_t>(index)], samples[i].sample, blocks[i], reason);
    }
    SampleFileResult result{sampleFileBuilt, 0};
    if (decoded) {
        const InstrumentSource source{&instrument, samples.data(), static_cast<uint32_t>(samples.size())};
        uint32_t dropped = 0;
        result = plan.format == FileFormat::iti ? buildItiFile(source, fileName.c_str(), out.file, dropped)
                                                : buildXiFile(source, toolName, out.file, dropped);
    }
    for (uint8_t* block : blocks) releaseBlock(block);
    // When decoding failed, the second call is skipped, and `reason` keeps the text
    // decodeForWriter gave it.
    return decoded && takeBuiltFile(result, out, reason);
}

namespace {

// The slots an instrument's keys play that the module lists.
std::vector<uint32_t> playedSlots(const ScannedModule& module, const ModuleInstrument& instrument)
{
    std::vector<uint32_t> slots;
    // Each slot returned is nonzero and listed by the module. The callers depend on this: they
    // index the samples with sampleIndex's answer without testing it for -1.
    for (const InstrumentKey& key : instrument.keymap)
        if (key.sample && sampleIndex(module, key.sample) >= 0 && std::find(slots.begin(), slots.end(), key.sample) == slots.end())
            slots.push_back(key.sample);
    std::sort(slots.begin(), slots.end());
    return slots;
}

// How the module's tracker plays a released note: XM cuts a note without a
// volume envelope, IT's instruments fade it; a module without instruments
// has no release but a cut.
SamplerRules samplerRules(const ScannedModule& module)
{
    // Asks only for the count: no array is passed to receive the instruments.
    const bool ownInstruments = listModuleInstruments(module.image.bytes, module.image.size, nullptr, 0) > 0;
    const bool xm = module.listedFormat == listedXm;
    // The first value is false just for an IT module with instruments. The key range is inclusive
    // at both ends, hence the - 1, whereas planInstrument's loop uses an exclusive end.
    return SamplerRules{!(ownInstruments && module.listedFormat == listedIt), trackerTickSeconds(module.tempo),
                        static_cast<uint8_t>(xm ? xmFirstNote : 0), static_cast<uint8_t>(xm ? xmFirstNote + xmNotes - 1 : instrumentNotes - 1), xm};
}

// The sampler's view of some instruments: each with its samples, decoded
// (`decode`) or only described (an .sfz file names their WAVE files).
struct SamplerSources {
    std::vector<std::vector<InstrumentSample>> samples;
    // These point into the inner vectors of `samples`, which must not grow once the pointers are
    // taken.
    std::vector<InstrumentSource> sources;
    std::vector<uint8_t*> blocks;
    // Releases the decoded blocks on every way out of the caller, including a failure halfway
    // through. A copy would release them a second time, so the object is passed by reference.
    ~SamplerSources()
    {
        for (uint8_t* block : blocks) releaseBlock(block);
    }
};

bool gatherSamplerSources(const ScannedModule& module, const std::vector<const ModuleInstrument*>& instruments, bool decode,
                          SamplerSources& out, std::string& reason)
{
    // Samples shared between instruments are decoded once: if one plays slots 3 and 4 and another
    // 4 and 5, three are decoded, and both records of slot 4 point to the same block.
    std::vector<std::pair<uint32_t, DecodedSample>> decoded;  // each slot once
    out.samples.resize(instruments.size());
    for (size_t i = 0; i < instruments.size(); ++i) {
        for (uint32_t slot : playedSlots(module, *instruments[i])) {
            auto known = std::find_if(decoded.begin(), decoded.end(), [&](const auto& entry) { return entry.first == slot; });
            if (known == decoded.end()) {
                const SampleDescriptor& stored = module.samples[static_cast<size_t>(sampleIndex(module, slot))];
                DecodedSample sample{};
                uint8_t* points = nullptr;
                if (decode) {
                    if (!decodeForWriter(module, stored, sample, points, reason)) return false;
                    // Handed over at once, so that a failure on a later sample still releases this
                    // block.
                    out.blocks.push_back(points);
                } else {
                    // Only the description is needed, so `data` is not set. The record is made
                    // from the module's own descriptor, which keeps its name pointer valid.
                    sample = decodedSampleOf(stored, sampleExtent(stored, module.image, FileFormat::wav).frames, module.songName);
                    sample.settings = settingsFor(module, stored);
                }
                decoded.push_back({slot, sample});
                // Adding an entry may move the vector and invalidate the iterator found before, so
                // it is taken again.
                known = decoded.end() - 1;
            }
            out.samples[i].push_back(InstrumentSample{slot, known->second});
        }
    }
    // A separate pass, once all the samples are in place, since adding to a list could move it and
    // leave a source pointing at the old memory.
    for (size_t i = 0; i < instruments.size(); ++i)
        out.sources.push_back(InstrumentSource{instruments[i], out.samples[i].data(), static_cast<uint32_t>(out.samples[i].size())});
    return true;
}

// Does what takeBuiltFile does, and also joins the changes made while building the bank with the
// writer's own, so that the caller learns of both.
bool builtFile(const SampleFileResult& result, uint8_t moreChanges, SampleFileBytes& out, std::string& reason)
{
    if (result.status != sampleFileBuilt) {
        reason = result.status == sampleFileUnsafeName ? "a sample's file name holds a character SFZ reads as syntax" : buildFailure(result.status);
        return false;
    }
    out.bytes = out.file.bytes;
    out.size = out.file.size;
    out.changes = static_cast<uint8_t>(result.changes | moreChanges);
    return true;
}

} // namespace

SamplerPlan planSampler(const ScannedModule& module, const std::vector<const ModuleInstrument*>& instruments)
{
    SamplerPlan plan{{}, {0, 0, 0}};
    for (const ModuleInstrument* instrument : instruments)
        for (uint32_t slot : playedSlots(module, *instrument))
            if (std::find(plan.slots.begin(), plan.slots.end(), slot) == plan.slots.end()) plan.slots.push_back(slot);
    // Each instrument's slots come sorted, but joining several lists breaks the order.
    std::sort(plan.slots.begin(), plan.slots.end());
    for (uint32_t slot : plan.slots) {
        const SampleDescriptor& stored = module.samples[static_cast<size_t>(sampleIndex(module, slot))];
        const SampleExtent extent = sampleExtent(stored, module.image, FileFormat::wav);
        // The loop is fitted to the frames actually held, not to the stated length, so a cut-off
        // sample is not charged for a loop beyond its end.
        const SampleLoop loop = sampleLoop(stored.loop.kind, stored.loop.start, stored.loop.end, extent.frames);
        // A ping-pong loop is counted with its span once more, for the backward pass. 1000 frames
        // with such a loop from 200 to 600 make 1400 points.
        const uint64_t points = static_cast<uint64_t>(extent.frames) + (loop.kind == loopPingPong ? loop.end - loop.start : 0);
        plan.extent.frames += extent.frames;
        plan.extent.missingFrames += extent.missingFrames;
        // Two bytes a point whatever the stored width: those 1400 points take 2800 bytes in mono,
        // even from an 8-bit sample. `frames` still counts the 1000.
        plan.extent.outputBytes += 2 * points * channelsOf(stored);
    }
    return plan;
}

bool buildSoundFontBytes(const ScannedModule& module, const std::vector<const ModuleInstrument*>& instruments, SampleFileBytes& out,
                         std::string& reason)
{
    out = SampleFileBytes{{nullptr, 0}, nullptr, 0, 0};
    // Holds the decoded blocks until this function returns, so they are there while the bank and
    // then the file are made.
    SamplerSources sources;
    if (!gatherSamplerSources(module, instruments, true, sources, reason)) return false;
    ModuleSamplerBank bank;
    buildModuleSamplerBank(sources.sources.data(), static_cast<uint32_t>(sources.sources.size()), samplerRules(module), module.songName,
                           toolName, bank);
    return builtFile(buildSoundFontFile(bank.bank, out.file), bank.changes, out, reason);
}

bool buildSfzBytes(const ScannedModule& module, const ModuleInstrument& instrument, const std::vector<std::pair<uint32_t, std::string>>& waveNames,
                   SampleFileBytes& out, std::string& reason)
{
    out = SampleFileBytes{{nullptr, 0}, nullptr, 0, 0};
    SamplerSources sources;
    // Without decoding, as the points are in the WAVE files; the .sfz text needs only their
    // description and names.
    if (!gatherSamplerSources(module, {&instrument}, false, sources, reason)) return false;
    ModuleSamplerBank bank;
    buildModuleSamplerBank(sources.sources.data(), 1, samplerRules(module), module.songName, toolName, bank);
    // `sampleSlots` runs parallel to `samples` and leads from a bank sample to its slot, and so to
    // its WAVE name. The names are borrowed from `waveNames`, which must stay unchanged until the
    // file is built.
    for (size_t i = 0; i < bank.samples.size(); ++i)
        for (const auto& [slot, name] : waveNames)
            if (slot == bank.sampleSlots[i]) bank.samples[i].fileName = name.c_str();
    return builtFile(buildSfzFile(bank.bank, 0, out.file), bank.changes, out, reason);
}
