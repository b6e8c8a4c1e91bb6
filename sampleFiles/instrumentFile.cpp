// The shared parts of the instrument writers.
#include "sampleFiles/instrumentFile.h"

#include <cmath>

uint32_t instrumentSampleNumber(const InstrumentSource& source, uint32_t slot)
{
    if (slot == 0) return 0;
    for (uint32_t i = 0; i < source.sampleCount; ++i)
        if (source.samples[i].slot == slot) return i + 1;
    return 0;
}

XmTuning xmTuning(const SampleSettings& settings, uint32_t rate)
{
    if (settings.tuningStored) return XmTuning{settings.relativeNote, settings.finetune};
    // XM plays middle C at 8363 Hz times 2^(steps / 1536), 128 steps a semitone.
    constexpr double xmMiddleC = 8363.0;
    long steps = rate ? std::lround(1536.0 * std::log2(rate / xmMiddleC)) : 0;
    const long lowest = -128 * 128 - 128, highest = 127 * 128 + 127;
    if (steps < lowest) steps = lowest;
    if (steps > highest) steps = highest;
    // The nearest semitone and what is left of it, -64..63.
    long note = (steps + 64) >= 0 ? (steps + 64) / 128 : -((-(steps + 64) + 127) / 128);
    long fine = steps - note * 128;
    if (note < -128) { note = -128; fine = steps - note * 128; }
    if (note > 127) { note = 127; fine = steps - note * 128; }
    if (fine > 127) fine = 127;
    if (fine < -128) fine = -128;
    return XmTuning{static_cast<int8_t>(note), static_cast<int8_t>(fine)};
}
