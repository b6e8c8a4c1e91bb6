// A plain model of the sample decoder and of the WAVE sample data, written
// apart from the code it checks: one point at a time, in int arithmetic.
// The Impulse Tracker compressed forms are not modelled (the round trip
// through the test compressor checks those).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct ModelDecode {
    std::vector<uint8_t> output;  // the decoder's 4 x length output buffer, zeros where nothing is decoded
    uint32_t length;              // length as the decoder leaves it
    bool sixteenBit;              // flags bit 0 as the decoder leaves it
    bool stereo;                  // flags bit 6
};

// What decoding `stored` (all of it available) as `formatCode` with `length`
// points gives.
ModelDecode modelDecode(uint8_t formatCode, const std::vector<uint8_t>& stored, uint32_t length);

// The WAVE sample data for a decoded sample: unsigned bytes for 8-bit
// samples, the words unchanged for 16-bit ones.
std::vector<uint8_t> modelWaveData(const ModelDecode& decoded);
