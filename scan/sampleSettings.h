// Each format's sample header read for the settings it stores besides the
// points (volume, pan, vibrato, tuning), in the model's one set of scales.
#pragma once
#include <cstdint>

#include "scan/moduleInstrument.h"

// An IT sample header of 80 bytes.
SampleSettings itSampleSettings(const uint8_t* header, uint32_t c5Speed);
// An XM sample header of 40 bytes, with the vibrato of the instrument that
// holds it.
SampleSettings xmSampleSettings(const uint8_t* header, const SampleVibrato& vibrato, uint32_t c5Speed);
// XM's instrument vibrato: its type, sweep, depth and rate bytes.
SampleVibrato xmVibrato(uint8_t type, uint8_t sweep, uint8_t depth, uint8_t rate);
// An S3M sample header of 80 bytes.
SampleSettings s3mSampleSettings(const uint8_t* header, uint32_t c5Speed);
// A MOD sample header of 30 bytes.
SampleSettings modSampleSettings(const uint8_t* header, uint32_t c5Speed);
// An MTM sample header of 37 bytes.
SampleSettings mtmSampleSettings(const uint8_t* header, uint32_t c5Speed);
