// What the instrument file writers share: an instrument and the decoded
// samples its keys play.
#pragma once
#include <cstdint>

#include "sampleFiles/decodedSample.h"
#include "scan/moduleInstrument.h"

// One sample of an instrument: the module's slot its keys name, and the
// sample decoded with its settings (`sample.settings` set).
struct InstrumentSample {
    uint32_t slot;
    DecodedSample sample;
};

// The instrument and its samples in the order the file stores them. Keys
// naming a slot that is not among them play nothing.
struct InstrumentSource {
    const ModuleInstrument* instrument;
    const InstrumentSample* samples;
    uint32_t sampleCount;
};

// The place among the source's samples of `slot`, from 1; 0 for none.
uint32_t instrumentSampleNumber(const InstrumentSource& source, uint32_t slot);

// XM's tuning of a sample played at `rate` for middle C: the transpose in
// semitones and the finetune in 1/128 semitone. A sample that holds XM's
// own keeps them as stored.
struct XmTuning {
    int8_t relativeNote;
    int8_t finetune;
};
XmTuning xmTuning(const SampleSettings& settings, uint32_t rate);
