// FastTracker 2 instrument files (XI): the instrument's keymap over XM's 96
// notes, its volume and panning envelopes (12 points each, one sustain
// point, a loop), vibrato and fade-out, then each sample's 40-byte header
// (volume, finetune, pan, transpose, loop, name) and its points, delta
// coded, 8 or 16 bits. XM knows neither stereo samples, nor sustain loops,
// nor more than 16 samples an instrument: what does not fit is changed as
// the result says.
#pragma once

#include "sampleFiles/instrumentFile.h"

constexpr uint32_t xiHeaderBytes = 298;
constexpr uint32_t xiSampleHeaderBytes = 40;

// The whole file for `file`. The source's samples past the 16th are left
// out, with the keys that play them; `droppedSamples` counts them.
SampleFileResult buildXiFile(const InstrumentSource& source, const char* toolName, SampleFile& file, uint32_t& droppedSamples);
