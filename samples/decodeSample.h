// The sample decoder: one sample's stored bytes, in any of the storage forms
// a FormatCode names, turned into plain signed PCM.
#pragma once
#include <cstdint>

#include "scan/sampleTypes.h"

// Rewrites bits 0 (16-bit) and 6 (stereo) of the descriptor's `flags` from
// its `formatCode` (always, first), then decodes the sample into `output`:
// signed bytes or signed little-endian words, stereo as left-right frames.
// `output` must hold 4 x `length` zero bytes; no byte at or beyond
// `available` of `source` is read. The plain copies (codes 0, 1, 5, 6 and the
// unknown codes) lower `length` to what is available; the other forms decode
// nothing when their input is short.
void decodeSample(SampleDescriptor& descriptor, const uint8_t* source, uint32_t available, uint8_t* output);
