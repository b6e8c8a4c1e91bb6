// A module's instruments as a sampler sees them, the record the SoundFont
// and SFZ writers take: samples with their pitch, instruments made of key
// regions, and one volume envelope of the delay-attack-hold-decay-sustain-
// release shape per instrument. The record points at data and text its
// caller owns.
#pragma once
#include <cstdint>

#include "sampleFiles/decodedSample.h"

constexpr uint8_t samplerHighestKey = 127;  // MIDI keys 0..127; middle C is 60
constexpr uint8_t samplerMiddleC = 60;

// A sampler's volume envelope. Times in seconds, each 0 for "none"; the
// sustain level is a fraction of the peak, 0..1. The release is the time a
// released note takes to fall from full level to silence.
struct SamplerEnvelope {
    double delaySeconds;
    double attackSeconds;
    double holdSeconds;
    double decaySeconds;   // from the end of the hold to the sustain level
    double sustainLevel;
    double releaseSeconds;
};

// One sample: its points as decoded (8-bit or 16-bit, mono or stereo, the
// loop and the sustain loop as the tracker plays them) and the key that
// plays it at `sound.rate`, finer by `tuneCents`.
struct SamplerSample {
    DecodedSample sound;
    uint8_t rootKey;       // 0..127
    int8_t tuneCents;      // -50..50: how much higher the root key plays it
    const char* fileName;  // the WAVE file an SFZ region names, relative to the .sfz file
};

// Keys lowKey..highKey play one sample. A region plays the key `transpose`
// semitones higher than struck (a tracker's keymap may shift notes).
struct SamplerRegion {
    uint32_t sample;       // index into SamplerBank::samples
    uint8_t lowKey;
    uint8_t highKey;
    int8_t transpose;
    double gain;           // linear, 0..1: the volumes the tracker multiplies
    double pan;            // -1 left .. 0 centre .. +1 right
};

struct SamplerInstrument {
    uint32_t number;       // the module's number for it, from 1: the preset is number - 1 (bank 0, then 1 past 128)
    const char* name;      // 8-bit text, zero-terminated (may be empty)
    const SamplerRegion* regions;
    uint32_t regionCount;
    SamplerEnvelope envelope;
};

struct SamplerBank {
    const char* name;      // the bank's name: the module's title
    const char* toolName;  // the program that writes the file
    const SamplerSample* samples;
    uint32_t sampleCount;
    const SamplerInstrument* instruments;
    uint32_t instrumentCount;
};

// The one loop a sampler keeps of a tracker sample: the loop when there is
// one, else the sustain loop (played only while the key is held). Sets
// `sustain` when it is the sustain loop.
SampleLoop samplerLoop(const DecodedSample& sound, bool& sustain);
