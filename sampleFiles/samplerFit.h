// What a sampler needs of a tracker's pitch and volume envelope: the root
// key and fine tune that play a sample as the tracker does, and the closest
// delay-attack-hold-decay-sustain-release shape to an envelope of points.
#pragma once
#include <cstdint>

#include "sampleFiles/samplerBank.h"

// The tracker's middle C (XM's C-4, IT's and S3M's C-5) is MIDI key 60 and
// sounds the sample at its middle-C rate: the IT and S3M C5 speed as it
// stands, for XM 8363 Hz moved by the relative note and the finetune (128ths
// of a semitone), exactly, as linear frequency tables play it.
double xmMiddleCRate(int8_t relativeNote, int8_t finetune);

// The root key and cents that make points stored at `storedRate` sound at
// `middleCRate` on MIDI key 60. `inRange` is false when the key would fall
// outside 0..127 (a rate more than five octaves from the stored one); the
// key is then clamped.
struct SamplerPitch {
    uint8_t rootKey;
    int8_t tuneCents;  // -50..50
    bool inRange;
};
SamplerPitch samplerPitch(double middleCRate, uint32_t storedRate);

// A tracker's volume envelope: points of tick and level (0..64), the points
// held while the key is down (XM's sustain point has start = end; IT's
// sustain loop spans them), and the loop that repeats while it plays.
struct TrackerEnvelopePoint {
    uint16_t tick;
    uint8_t value;  // 0..64
};

constexpr int16_t noEnvelopePoint = -1;

struct TrackerEnvelope {
    const TrackerEnvelopePoint* points;
    uint8_t pointCount;
    bool enabled;
    int16_t sustainStart;  // point index, or noEnvelopePoint
    int16_t sustainEnd;
    int16_t loopStart;     // point index, or noEnvelopePoint
    int16_t loopEnd;
};

// The envelope with what else shapes a note's volume over time.
struct TrackerVolume {
    TrackerEnvelope envelope;
    double fadePerTick;   // share of full volume the fade-out takes each tick after the release; 0: none
    bool releaseCuts;     // without an envelope a release silences at once (XM)
    double tickSeconds;   // a tick at the module's initial speed
};

// A released note that never falls silent in the tracker (its envelope
// holds a level, no fade-out) rings this long in a sampler, the longest
// release a SoundFont holds.
constexpr double samplerLongestReleaseSeconds = 100.0;

// The fit: the level at the held point (or the mean over a held loop) as
// sustain, relative to the envelope's peak before it; the attack up to the
// first point at that peak after leading silence (the delay); the hold
// while the peak lasts; the decay down to the held point; the release the
// time to silence after it: the envelope's own fall to 0 or the fade-out's,
// whichever ends first. `peakLevel` (0..1) is the peak as a share of full
// volume, for the caller to fold into the region's gain. `approximated` is
// set when there was a shape to fit at all (an envelope, or a fade-out as
// the release): the stages are straight lines, attack in level, decay and
// release in decibels, where the tracker draws straight lines in level.
struct FittedEnvelope {
    SamplerEnvelope envelope;
    double peakLevel;
    bool approximated;
};
FittedEnvelope fitSamplerEnvelope(const TrackerVolume& volume);
