// Impulse Tracker instrument files (ITI): IT 2's 554-byte instrument header
// (the note and sample table of 120 keys, volume, panning and pitch
// envelopes of 25 points with loops and sustain loops, new-note action,
// duplicate check, fade-out, pitch-pan, global volume, default pan, random
// variation, filter), then an ITS header for each sample it plays and the
// samples' points uncompressed.
#pragma once

#include "sampleFiles/instrumentFile.h"

constexpr uint32_t itiHeaderBytes = 554;
// IT numbers the samples of an instrument file 1 to 99.
constexpr uint32_t itiSamplesMax = 99;

// The whole file for `file`. `fileName` fills the DOS file name fields
// (cut to 12 bytes); null leaves them empty. Samples past the 99th are left
// out, with the keys that play them; `droppedSamples` counts them.
SampleFileResult buildItiFile(const InstrumentSource& source, const char* fileName, SampleFile& file, uint32_t& droppedSamples);
