// XM's and IT's instrument headers read into the instrument model, every
// count and index checked against the format's limits.
#pragma once
#include <cstdint>

#include "scan/moduleInstrument.h"

// IT's instrument header: 554 bytes (the 64-byte head, the 240-byte note
// and sample table, three envelopes), in the layout of IT 2 or, for a
// module made for an older version, of IT 1 (one volume envelope).
constexpr uint32_t itInstrumentBytes = 554;

// Reads the IT instrument at `at` of the module (`size` bytes) as instrument
// `slot` of a module of `sampleSlots` sample slots. False when no "IMPI"
// header starts there; a header cut by the end of the file is read as far
// as it goes.
bool readItInstrument(const uint8_t* bytes, uint32_t size, uint64_t at, bool oldLayout, uint32_t slot, uint32_t sampleSlots,
                      ModuleInstrument& instrument);

// XM's instrument header up to its reserved bytes: 33 bytes of head, then,
// in an instrument with samples, 208 bytes of keymap, envelopes and vibrato.
constexpr uint32_t xmInstrumentHeadBytes = 33;
constexpr uint32_t xmInstrumentBodyBytes = 208;

// Reads the XM instrument whose header (`headerSize` as stored) starts at
// `at`, as instrument `slot` holding sample slots `firstSample` on,
// `samples` of them. A header shorter than its fields has no keymap,
// envelope or vibrato (every key plays the first sample).
void readXmInstrument(const uint8_t* bytes, uint32_t size, uint64_t at, uint32_t slot, uint32_t firstSample, uint16_t samples,
                      ModuleInstrument& instrument);

// The vibrato of the XM instrument at `at`: none when its header holds none.
SampleVibrato xmInstrumentVibrato(const uint8_t* bytes, uint32_t size, uint64_t at);
