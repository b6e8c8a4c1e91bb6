// The sample decoder: one sample's stored bytes, in any of the storage forms
// a FormatCode names, turned into plain PCM.
#pragma once
#include <cstdint>

#include "scan/sampleTypes.h"

// How 8-bit points are written: signed (the decoded form), or unsigned with
// silence at 128 as WAVE stores them (the signed value with its top bit
// flipped). 16-bit points are always signed little-endian words.
enum class EightBitForm : uint8_t { signedBytes, unsignedBytes };

// What decoding a sample will give, settled before any output is taken.
struct DecodePlan {
    uint32_t points;           // points per channel that are decoded: the lowered length
    uint32_t secondChannelAt;  // split stereo: offset of the second channel's values in the stored bytes
    uint64_t outputBytes;      // points x bytes per point x channels
};

// Rewrites bits 0 (16-bit) and 6 (stereo) of the descriptor's `flags` from
// its `formatCode` (always, first) and lowers `length` to the most points
// the `available` stored bytes can supply for the sample's form:
// - plain, unsigned and delta forms: the whole frames stored; a split-stereo
//   frame needs its value in both channel blocks, and the second block
//   starts after `length` values of the first, as the module stores it;
// - 4-bit ADPCM: two points per byte after the 16-byte table;
// - Impulse Tracker compressed forms: at most eight points per byte, and
//   none from fewer than 4 bytes.
// A damaged header can so never ask for more output than its module could
// fill. Nothing is read: the plan follows from the counts alone.
DecodePlan planDecode(SampleDescriptor& descriptor, uint32_t available);

// Decodes a planned sample into exactly `plan.outputBytes` bytes at
// `output`, which must be zero-filled (compressed points a cut stream does
// not reach stay silent). No byte at or beyond `available` of `source` is read.
void decodePlanned(const SampleDescriptor& descriptor, const DecodePlan& plan, const uint8_t* source,
                   uint32_t available, uint8_t* output, EightBitForm form);

// planDecode and decodePlanned in one, into signed PCM: signed bytes or
// signed little-endian words, stereo as left-right frames. `output` must
// hold 4 x `length` zero bytes (the length from before the call). For an odd
// ADPCM length one byte more than the sample is written, the point its last
// index byte's high nibble makes.
void decodeSample(SampleDescriptor& descriptor, const uint8_t* source, uint32_t available, uint8_t* output);
