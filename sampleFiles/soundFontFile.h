// SoundFont 2.04 banks: one preset per instrument (its number less 1, so
// that the module's instrument 1 is the first program; past 128 in bank
// 1 and on), one instrument zone per region (two, left and
// right, for a stereo sample), each sample's points as 16-bit words.
#pragma once
#include <cstdint>

#include "sampleFiles/samplerBank.h"

// What the format changes, as SampleFileChange bits: a ping-pong loop is
// written out (the loop's frames, then the same frames backwards, looped
// forwards: changePingPongUnrolled); of a sample with a loop and a sustain
// loop only the loop is kept (changeSustainLoopDropped); a sustain loop
// alone loops while the key is held, then plays on to the sample's end, as
// in the tracker. 8-bit points are widened, which loses nothing.
SampleFileResult buildSoundFontFile(const SamplerBank& bank, SampleFile& file);

// The sizes a bank's file would have, without building it.
uint64_t soundFontFileBytes(const SamplerBank& bank);
