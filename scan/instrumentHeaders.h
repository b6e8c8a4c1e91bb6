// What the instrument readers of XM and IT share: every count and point
// index held within the format's limits, every value within the model's
// range, and what was mended noted in the instrument.
#pragma once
#include <cstdint>

#include "scan/moduleInstrument.h"

// The header's `headerBytes` bytes from `at` into `header`, zeros past the
// end of the file (noted as repairCut).
void copyInstrumentHeader(const uint8_t* bytes, uint32_t size, uint64_t at, uint8_t* header, uint32_t headerBytes,
                          ModuleInstrument& instrument);

// `count` bytes of text, then a zero byte.
void copyInstrumentText(char* to, const uint8_t* from, uint32_t count);

// `value` held to the range of an envelope of `kind` (an EnvelopeKind).
int8_t envelopeValue(int value, int kind);
int8_t clampedValue(int value, int low, int high);

// The point count as stored, cut to `limit` (noted as repairEnvelopePoints).
void clipPointCount(InstrumentEnvelope& envelope, uint8_t stored, int limit, ModuleInstrument& instrument);

// A loop or sustain loop that is on held inside the envelope's points
// (noted as repairEnvelopeIndices); the indices of one that is off are kept
// as stored.
void mendIndices(InstrumentEnvelope& envelope, ModuleInstrument& instrument);
