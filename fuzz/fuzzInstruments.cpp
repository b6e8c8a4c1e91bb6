// The ripper's listing of samples and instruments over arbitrary bytes, and
// the instrument writers over what it lists: every instrument keeps to the
// model's bounds (point counts, loop points of the loops that are on, notes,
// sample slots), and its XI and ITI files are built whole, of the sizes
// their layouts give; the whole module's SoundFont and each instrument's
// SFZ file are built too, every region on the keyboard, every sample's
// root key on it and its cents within half a semitone, every envelope
// stage a time of 0 or more.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/heapBlock.h"
#include "sampleFiles/itiFile.h"
#include "sampleFiles/itsFile.h"
#include "sampleFiles/samplerConversion.h"
#include "sampleFiles/sfzFile.h"
#include "sampleFiles/soundFontFile.h"
#include "sampleFiles/xiFile.h"
#include "scan/moduleFormats.h"
#include "scan/sampleListing.h"

namespace {

// Larger inputs are skipped, which also keeps the size well within the 32 bits it is cast to
// below.
constexpr size_t maximumInput = 4u << 20;
// Caps how many instruments are filled in and built, not how many the listing may report.
constexpr uint32_t maximumInstruments = 256;
// Every sample is given 64 frames whatever length was listed, while its loops are passed on as
// listed, so a loop may reach past the frames the writers receive.
constexpr uint32_t framesPerSample = 64;  // the points themselves play no part here

void require(bool holds)
{
    if (!holds) __builtin_trap();
}

// The count is checked before it serves as an index. A loop's bounds are checked only when its
// flag is on; with the flag off they may hold anything.
void checkEnvelope(const InstrumentEnvelope& envelope)
{
    require(envelope.points <= envelopePointsMax);
    // The last valid point index: 12 points give 11. An empty envelope gives 0 rather than -1, so
    // a loop switched on there passes only as 0 to 0.
    const int last = envelope.points ? envelope.points - 1 : 0;
    if (envelope.flags & envelopeLoop) require(envelope.loopStart <= envelope.loopEnd && envelope.loopEnd <= last);
    if (envelope.flags & envelopeSustain) require(envelope.sustainStart <= envelope.sustainEnd && envelope.sustainEnd <= last);
    for (int i = 0; i < envelope.points; ++i) require(envelope.point[i].value >= -32 && envelope.point[i].value <= 64);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > maximumInput) return 0;
    // An exactly sized block, so that a read past the module is caught.
    uint8_t* image = static_cast<uint8_t*>(obtainBlock(size));
    if (!image) return 0;
    std::memcpy(image, data, size);
    const uint32_t bytes = static_cast<uint32_t>(size);

    ModuleListing listing{};
    // The first walk has no room and just counts; the second fills a vector of exactly that many.
    listModuleSamples(image, bytes, listing, nullptr, 0);
    std::vector<ListedSample> samples(listing.found);
    if (listing.found) listModuleSamples(image, bytes, listing, samples.data(), listing.found);
    const uint32_t found = listModuleInstruments(image, bytes, nullptr, 0);
    std::vector<ModuleInstrument> instruments(found < maximumInstruments ? found : maximumInstruments);
    // The return value is the full count even when the room is smaller: with 300 found, 256 are
    // filled in and 300 must still come back.
    require(listModuleInstruments(image, bytes, instruments.data(), static_cast<uint32_t>(instruments.size())) == found);

    std::vector<uint8_t> silence(framesPerSample * 2, 0);
    std::vector<std::vector<InstrumentSample>> playedBy;  // each instrument's, for the sampler's bank
    for (const ModuleInstrument& instrument : instruments) {
        for (const InstrumentEnvelope& envelope : instrument.envelopes) checkEnvelope(envelope);
        std::vector<InstrumentSample> played;
        for (const InstrumentKey& key : instrument.keymap) {
            require(key.note < instrumentNotes);
            // Slots count from 1, so the highest slot itself is allowed, and 0 means the key plays
            // no sample.
            require(key.sample <= listing.slots);
            // Collects each slot once, in the order the keys first use it. Keys on slots 3, 3, 0,
            // 5 with slot 5 not listed give slot 3 alone.
            bool listed = false;
            for (const InstrumentSample& sample : played) listed = listed || sample.slot == key.sample;
            for (const ListedSample& sample : samples)
                if (!listed && key.sample && sample.slot == key.sample) {
                    DecodedSample decoded{silence.data(), framesPerSample, 1, 16, sample.descriptor.rate, sample.descriptor.loop,
                                          sample.descriptor.sustainLoop, sample.descriptor.name, "", "fuzz"};
                    // Points into `samples`, which must not be resized from here on: the copies
                    // kept in `playedBy` still use this pointer when the bank is built.
                    decoded.settings = &sample.settings;
                    played.push_back(InstrumentSample{key.sample, decoded});
                    listed = true;
                }
        }
        const InstrumentSource source{&instrument, played.data(), static_cast<uint32_t>(played.size())};
        const uint32_t count = static_cast<uint32_t>(played.size());
        SampleFile file{};
        uint32_t dropped = 0;
        require(buildXiFile(source, "fuzz", file, dropped).status == sampleFileBuilt);
        // XI holds a limited number of samples, so the writer must report exactly the surplus as
        // dropped. Each sample kept adds its header and 128 bytes, 64 frames of 16 bits.
        const uint32_t xiSamples = count < xiSamplesMax ? count : xiSamplesMax;
        require(dropped == count - xiSamples);
        require(file.size == xiHeaderBytes + xiSamples * (xiSampleHeaderBytes + 2 * framesPerSample));
        releaseSampleFile(file);
        require(buildItiFile(source, "FUZZ.ITI", file, dropped).status == sampleFileBuilt);
        // The size counts every played sample, so the ITI writer may leave none out.
        require(file.size == itiHeaderBytes + count * (itsHeaderBytes + 2 * framesPerSample));
        releaseSampleFile(file);
        playedBy.push_back(played);
    }

    // Filled after `playedBy` has stopped growing, since each source keeps a pointer to an
    // element's data; entry i belongs to instrument i.
    std::vector<InstrumentSource> sources;
    for (size_t i = 0; i < instruments.size(); ++i)
        sources.push_back(InstrumentSource{&instruments[i], playedBy[i].data(), static_cast<uint32_t>(playedBy[i].size())});
    const bool xm = listing.format == listedXm;
    const ModuleFormat* row = formatByListed(listing.format);
    // The module may start inside the input, so its tempo is read from its own offset; a format
    // without a row gives 0.
    const uint32_t tempo = row ? initialTempo(*row, image + listing.moduleOffset, listing.moduleBytes) : 0;
    // The note range is inclusive at both ends, hence the minus one.
    const SamplerRules rules = {!xm, trackerTickSeconds(tempo),
                                static_cast<uint8_t>(xm ? xmFirstNote : 0), static_cast<uint8_t>(xm ? xmFirstNote + xmNotes - 1 : instrumentNotes - 1), xm};
    ModuleSamplerBank bank;
    buildModuleSamplerBank(sources.data(), static_cast<uint32_t>(sources.size()), rules, "", "fuzz", bank);
    for (SamplerSample& sample : bank.samples) {
        require(sample.rootKey <= samplerHighestKey && sample.tuneCents >= -50 && sample.tuneCents <= 50);
        sample.fileName = "sample.wav";
    }
    for (const SamplerInstrument& instrument : bank.instruments) {
        for (uint32_t r = 0; r < instrument.regionCount; ++r) {
            const SamplerRegion& region = instrument.regions[r];
            require(region.sample < bank.bank.sampleCount && region.lowKey <= region.highKey && region.highKey <= samplerHighestKey);
            require(region.gain >= 0 && region.gain <= 1 && region.pan >= -1 && region.pan <= 1);
        }
        const SamplerEnvelope& stages = instrument.envelope;
        // Infinity would pass the comparison with 0, so finiteness is tested as well.
        for (double seconds : {stages.delaySeconds, stages.attackSeconds, stages.holdSeconds, stages.decaySeconds, stages.releaseSeconds})
            require(std::isfinite(seconds) && seconds >= 0);
        require(stages.sustainLevel >= 0 && stages.sustainLevel <= 1);
    }
    SampleFile font{};
    require(buildSoundFontFile(bank.bank, font).status == sampleFileBuilt);
    // The size worked out from the bank alone must match the file actually built.
    require(font.size == soundFontFileBytes(bank.bank));
    releaseSampleFile(font);
    for (uint32_t i = 0; i < bank.bank.instrumentCount; ++i) {
        SampleFile sfz{};
        require(buildSfzFile(bank.bank, i, sfz).status == sampleFileBuilt);
        releaseSampleFile(sfz);
    }
    releaseBlock(image);
    return 0;
}
