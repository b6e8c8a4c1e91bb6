// From the module's instrument model to the sampler's bank.
#include "sampleFiles/samplerConversion.h"

#include <algorithm>

namespace {

constexpr double fullVolume = 64, fullInstrumentVolume = 128, fadeUnit = 32768;
constexpr double defaultTempo = 125, secondsPerBeatTick = 2.5;  // a tick lasts 2.5 / tempo seconds
constexpr double centrePan = 128;                                // of 0..256

// The rate a sample plays middle C at: XM's from its stored tuning, exactly;
// the others' the rate itself (a MOD's finetune is in its Amiga rate).
double middleCRate(const SampleSettings& settings, const SamplerRules& rules)
{
    return rules.xmTuning && settings.tuningStored ? xmMiddleCRate(settings.relativeNote, settings.finetune) : settings.c5Speed;
}

FittedEnvelope volumeEnvelope(const ModuleInstrument& instrument, const SamplerRules& rules)
{
    const InstrumentEnvelope& source = instrument.envelopes[envelopeVolume];
    TrackerEnvelopePoint points[envelopePointsMax];
    const uint8_t count = std::min<uint8_t>(source.points, envelopePointsMax);
    for (uint8_t i = 0; i < count; ++i)
        points[i] = TrackerEnvelopePoint{source.point[i].tick, static_cast<uint8_t>(std::clamp<int>(source.point[i].value, 0, 64))};
    const bool sustain = (source.flags & envelopeSustain) != 0, loop = (source.flags & envelopeLoop) != 0;
    const TrackerEnvelope envelope = {points,
                                      count,
                                      (source.flags & envelopeOn) != 0,
                                      static_cast<int16_t>(sustain ? source.sustainStart : noEnvelopePoint),
                                      static_cast<int16_t>(sustain ? source.sustainEnd : noEnvelopePoint),
                                      static_cast<int16_t>(loop ? source.loopStart : noEnvelopePoint),
                                      static_cast<int16_t>(loop ? source.loopEnd : noEnvelopePoint)};
    return fitSamplerEnvelope(TrackerVolume{envelope, instrument.fadeOut / fadeUnit, rules.releaseCuts, rules.tickSeconds});
}

// -1 left .. +1 right: the sample's own pan when it sets one, else the
// instrument's, else the centre.
double regionPan(const SampleSettings& settings, const ModuleInstrument& instrument)
{
    if (settings.panOn) return (std::min<double>(settings.pan, 256) - centrePan) / centrePan;
    if (instrument.defaultPanOn) return (std::min<double>(instrument.defaultPan, 64) * 4 - centrePan) / centrePan;
    return 0;
}

} // namespace

double trackerTickSeconds(uint32_t tempo) { return secondsPerBeatTick / (tempo ? tempo : defaultTempo); }

void buildModuleSamplerBank(const InstrumentSource* sources, uint32_t count, const SamplerRules& rules, const char* songName,
                            const char* toolName, ModuleSamplerBank& out)
{
    out.samples.clear();
    out.sampleSlots.clear();
    out.regions.assign(count, {});
    out.instruments.clear();
    out.changes = 0;
    std::vector<SampleSettings> settings;

    // Every slot once, in the order the instruments first name them.
    for (uint32_t i = 0; i < count; ++i)
        for (uint32_t s = 0; s < sources[i].sampleCount; ++s) {
            const InstrumentSample& sample = sources[i].samples[s];
            if (std::find(out.sampleSlots.begin(), out.sampleSlots.end(), sample.slot) != out.sampleSlots.end()) continue;
            const SampleSettings own = settingsOf(sample.sample);
            // (The stored rate is the middle-C rate rounded, or for XM worked out
            // from the same tuning: the root key stays near middle C.)
            const SamplerPitch pitch = samplerPitch(middleCRate(own, rules), sample.sample.rate);
            out.sampleSlots.push_back(sample.slot);
            settings.push_back(own);
            out.samples.push_back(SamplerSample{sample.sample, pitch.rootKey, pitch.tuneCents, nullptr});
        }

    for (uint32_t i = 0; i < count; ++i) {
        const ModuleInstrument& instrument = *sources[i].instrument;
        const FittedEnvelope fit = volumeEnvelope(instrument, rules);
        if (fit.approximated) out.changes |= changeEnvelopeApproximated;
        const InstrumentSource& source = sources[i];
        std::vector<SamplerRegion>& regions = out.regions[i];
        regions = keymapRegions(instrument, rules.firstKey, rules.lastKey, [&](uint32_t slot) -> int64_t {
            if (!instrumentSampleNumber(source, slot)) return -1;  // a key that plays a sample the instrument does not hold
            const auto at = std::find(out.sampleSlots.begin(), out.sampleSlots.end(), slot);
            return at == out.sampleSlots.end() ? -1 : at - out.sampleSlots.begin();
        });
        for (SamplerRegion& region : regions) {
            const SampleSettings& own = settings[region.sample];
            region.gain = std::min<double>(own.volume, fullVolume) / fullVolume * std::min<double>(own.globalVolume, fullVolume) / fullVolume *
                          std::min<double>(instrument.globalVolume, fullInstrumentVolume) / fullInstrumentVolume * fit.peakLevel;
            region.pan = regionPan(own, instrument);
        }
        out.instruments.push_back(SamplerInstrument{instrument.slot, instrument.name, regions.data(), static_cast<uint32_t>(regions.size()), fit.envelope});
    }
    out.bank = SamplerBank{songName, toolName, out.samples.data(), static_cast<uint32_t>(out.samples.size()), out.instruments.data(),
                           static_cast<uint32_t>(out.instruments.size())};
}
