// A module's instruments turned into a sampler's bank: each keymap's runs
// of keys that play one sample at one shift become regions, each sample's
// rate and tuning a root key and cents, the volume envelope and fade-out
// the sampler's stages, the volumes the region's gain and the pan its pan.
#pragma once
#include <cstdint>
#include <vector>

#include "sampleFiles/instrumentFile.h"
#include "sampleFiles/samplerBank.h"
#include "sampleFiles/samplerFit.h"

// How the module's tracker plays a released note, and how long its ticks are.
struct SamplerRules {
    bool releaseCuts;    // a release without a volume envelope silences at once (XM, and modules without instruments)
    double tickSeconds;  // 2.5 / the module's initial tempo
    uint8_t firstKey;    // the tracker's keyboard (XM's 12..107, IT's 0..119): a region at
    uint8_t lastKey;     // its edge goes on to the sampler's (0, 127)
    bool xmTuning;       // a sample's stored relative note and finetune give its pitch (XM); else its C5 speed does
};

// The tick of a module whose initial tempo (beats per minute) is `tempo`;
// trackers' own default, 125, for 0.
double trackerTickSeconds(uint32_t tempo);

// The bank and what it is built of. Built in place and never copied or
// moved afterwards: `bank` points into the vectors beside it.
struct ModuleSamplerBank {
    std::vector<SamplerSample> samples;
    std::vector<uint32_t> sampleSlots;  // the module's slot of each of `samples`, for its file name
    std::vector<std::vector<SamplerRegion>> regions;
    std::vector<SamplerInstrument> instruments;
    SamplerBank bank;
    uint8_t changes;                    // changeEnvelopeApproximated when a fit approximated an envelope
    ModuleSamplerBank() = default;
    ModuleSamplerBank(const ModuleSamplerBank&) = delete;
    ModuleSamplerBank& operator=(const ModuleSamplerBank&) = delete;
};

// The bank of `count` instruments in the module's order, their samples each
// once (the first instrument that holds a slot gives its decoded points).
// Samples' file names are left null for the caller.
void buildModuleSamplerBank(const InstrumentSource* sources, uint32_t count, const SamplerRules& rules, const char* songName,
                            const char* toolName, ModuleSamplerBank& out);

// The regions of one instrument's keymap: each run of keys that plays one
// sample slot, every key shifted alike; `sampleIndex` gives the bank's
// index of a slot (or -1 for none). A region that starts at the tracker's
// first key or ends at its last goes on to the sampler's first or last.
template <typename SampleIndex>
std::vector<SamplerRegion> keymapRegions(const ModuleInstrument& instrument, uint8_t firstKey, uint8_t lastKey, SampleIndex sampleIndex)
{
    std::vector<SamplerRegion> regions;
    for (int key = firstKey; key <= lastKey && key < instrumentNotes; ++key) {
        const InstrumentKey& entry = instrument.keymap[key];
        const int64_t index = sampleIndex(entry.sample);
        if (index < 0) continue;
        const int shift = static_cast<int>(entry.note) - key;
        SamplerRegion* last = regions.empty() ? nullptr : &regions.back();
        if (last && last->highKey == key - 1 && last->sample == static_cast<uint32_t>(index) && last->transpose == shift) {
            last->highKey = static_cast<uint8_t>(key);
        } else {
            regions.push_back(SamplerRegion{static_cast<uint32_t>(index), static_cast<uint8_t>(key), static_cast<uint8_t>(key),
                                            static_cast<int8_t>(shift), 1.0, 0.0});
        }
    }
    if (!regions.empty() && regions.front().lowKey == firstKey) regions.front().lowKey = 0;
    if (!regions.empty() && regions.back().highKey == lastKey) regions.back().highKey = samplerHighestKey;
    return regions;
}
