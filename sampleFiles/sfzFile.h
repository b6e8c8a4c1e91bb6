// SFZ instruments: a text file beside the WAVE files it names, one region
// per key range, the volume envelope as the sampler's ampeg_ stages.
#pragma once
#include <cstdint>

#include "sampleFiles/samplerBank.h"

// The .sfz text of instrument `instrument` of `bank`: a comment naming it,
// its song and the program, a <group> with the envelope (ampeg_delay,
// _attack, _hold, _decay, _sustain, _release, of SFZ version 1, which
// every SFZ player reads), then per region its sample (the WAVE file's
// name, which the region's loop matches: the WAVE's first "smpl" loop),
// lokey/hikey, pitch_keycenter and tune, transpose, the loop
// (loop_continuous, or loop_sustain for a sustain loop alone, with
// loop_type=alternate for a ping-pong loop), volume in dB and pan.
// sampleFileUnsafeName when a sample's file name holds what SFZ reads as
// syntax (a line break, '=', '<', '>', "//", '$', or blanks at its ends).
SampleFileResult buildSfzFile(const SamplerBank& bank, uint32_t instrument, SampleFile& file);

// True when SFZ reads `fileName` as the name it is.
bool sfzSafeFileName(const char* fileName);
