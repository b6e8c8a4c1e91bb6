// What a module says about how its samples play, beyond their points: each
// sample's own settings, and the instruments of XM and IT modules, which
// pick a sample for each note and shape it with envelopes. One plain model
// for every format, in one set of scales, so that a writer of any
// instrument format takes the same record whatever the source.
#pragma once
#include <cstdint>

// Notes C-0 to B-9, as IT numbers them (C-5, the note a sample's rate
// plays, is 60). XM's 96 notes are 12 to 107 of these.
constexpr int instrumentNotes = 120;
constexpr uint8_t middleCNote = 60;
// XM's first note (its C-0) is IT's C-1.
constexpr uint8_t xmFirstNote = 12;
constexpr int xmNotes = 96;

// IT's envelopes hold up to 25 points, XM's up to 12.
constexpr int envelopePointsMax = 25;
constexpr int xmEnvelopePointsMax = 12;

constexpr int instrumentNameBytes = 27;   // IT stores 26 bytes, XM 22; always zero-terminated here
constexpr int instrumentFileNameBytes = 13;  // IT's DOS file name, 12 bytes, zero-terminated here

// How the sample's vibrato waves. XM knows sine, square and both ramps, IT
// sine, ramp down, square and random.
enum VibratoWave : uint8_t { vibratoSine = 0, vibratoRampDown = 1, vibratoSquare = 2, vibratoRandom = 3, vibratoRampUp = 4 };

// The automatic vibrato of a sample (IT keeps it in the sample, XM in the
// instrument, for all of its samples alike). Depth is in IT's unit, in
// which XM's depth counts twice (an XM depth of 8 is 16 here). How fast it
// sets in is held both ways, the source's field as stored and the other
// worked out from it: IT gains `rate` / 256 of a depth step per tick, XM
// reaches the full depth in `sweep` ticks.
struct SampleVibrato {
    uint8_t wave;    // a VibratoWave
    uint8_t speed;   // how fast it waves: IT's speed 0..64, XM's rate 0..63, the same unit
    uint8_t depth;   // how far, 0..64 (IT's unit)
    uint8_t sweep;   // ticks to the full depth (XM); 0 is at once
    uint8_t rate;    // depth gained per tick, in 1/256 (IT); 0 never sets in
    uint8_t unused[3];  // always 0
};

// IT's rate that reaches `depth` (IT's unit) in `sweep` ticks, and back.
constexpr uint8_t vibratoRateOfSweep(uint8_t depth, uint8_t sweep)
{
    if (sweep == 0 || depth == 0) return 255;
    const uint32_t rate = (256u * depth + sweep - 1) / sweep;
    return static_cast<uint8_t>(rate > 255 ? 255 : rate < 1 ? 1 : rate);
}
constexpr uint8_t vibratoSweepOfRate(uint8_t depth, uint8_t rate)
{
    if (rate == 0) return 255;  // never sets in: the slowest XM sweep
    const uint32_t sweep = 256u * depth / rate;
    return static_cast<uint8_t>(sweep > 255 ? 255 : sweep);
}

// A sample's own settings, as its header stores them. Formats without a
// field leave its default: volume 64, global volume 64, pan off at the
// centre, no vibrato, no finetune or relative note.
struct SampleSettings {
    uint8_t volume;          // default volume, 0..64
    uint8_t globalVolume;    // IT's sample global volume, 0..64
    uint16_t pan;            // 0 (left) .. 256 (right): IT's 0..64 times 4, XM's 0..255 as stored
    bool panOn;              // the pan is set for the sample (IT's bit 7; every XM sample has one)
    int8_t finetune;         // XM's finetune in 1/128 semitone; MOD's -8..7 times 16
    int8_t relativeNote;     // XM's transpose in semitones
    bool tuningStored;       // relativeNote and finetune are the source's own (XM; MOD's and MTM's finetune), not worked out from c5Speed
    uint32_t c5Speed;        // the rate that plays middle C (IT's C5 speed, S3M's C2 speed, XM's from note and finetune)
    SampleVibrato vibrato;
};

// The settings a format without them gives every sample.
constexpr SampleSettings defaultSampleSettings(uint32_t c5Speed)
{
    return SampleSettings{64, 64, 128, false, 0, 0, false, c5Speed, SampleVibrato{vibratoSine, 0, 0, 0, 0, {}}};
}

// One envelope point: its time in ticks from the note's start, its value.
struct EnvelopePoint {
    uint16_t tick;
    int8_t value;     // volume 0..64; pan -32 (left)..32 (right); pitch -32..32 half-semitones, or filter -32..32
    uint8_t unused;   // always 0
};

// Bits of InstrumentEnvelope::flags.
enum EnvelopeFlag : uint8_t {
    envelopeOn = 0x01,
    envelopeLoop = 0x02,
    envelopeSustain = 0x04,   // a sustain loop (XM: one sustain point, sustainStart == sustainEnd)
    envelopeCarry = 0x08,     // a new note carries on from the old one's position (IT)
    envelopeFilter = 0x10,    // the pitch envelope drives the filter instead (IT)
};

enum EnvelopeKind : uint8_t { envelopeVolume = 0, envelopePanning = 1, envelopePitch = 2 };

struct InstrumentEnvelope {
    uint8_t flags;           // EnvelopeFlag bits
    uint8_t points;          // points used, at most envelopePointsMax
    uint8_t loopStart;       // point indices: among the points when their flag is on, else as stored
    uint8_t loopEnd;
    uint8_t sustainStart;
    uint8_t sustainEnd;
    EnvelopePoint point[envelopePointsMax];
};

// What a note does to the one still playing on its channel (IT).
enum NewNoteAction : uint8_t { newNoteCut = 0, newNoteContinue = 1, newNoteOff = 2, newNoteFade = 3 };
// What counts as a duplicate of a note still playing, and what is done to it (IT).
enum DuplicateCheck : uint8_t { duplicateOff = 0, duplicateNote = 1, duplicateSample = 2, duplicateInstrument = 3 };
enum DuplicateAction : uint8_t { duplicateCut = 0, duplicateNoteOff = 1, duplicateFade = 2 };

// One key of the keyboard: the sample it plays and the note it plays it at.
struct InstrumentKey {
    uint8_t note;     // 0..119; the key's own note unless the instrument transposes it (IT)
    uint8_t unused;   // always 0
    uint16_t sample;  // the module's sample slot, from 1 (the listing's numbers); 0 for none
};

// What the reading of a damaged instrument header mended, so that nothing
// outside the model's bounds is ever written. Bits of ModuleInstrument::repairs.
enum InstrumentRepair : uint8_t {
    repairEnvelopePoints = 0x01,   // a point count past the format's limit cut to it
    repairEnvelopeIndices = 0x02,  // a loop or sustain point past the last point: that loop left off
    repairMissingSample = 0x04,    // keys pointing at a sample the module does not hold play nothing
    repairNote = 0x08,             // keys playing a note past B-9 play their own note
    repairCut = 0x10,              // the header is cut by the end of the file: the rest read as zeros
    repairVibrato = 0x20,          // a vibrato depth or speed past the format's range held to it
};

// One instrument of a module, or the instrument a module without them gives
// each sample (that sample over the whole keyboard).
struct ModuleInstrument {
    uint32_t slot;                         // the module's instrument number, from 1
    char name[instrumentNameBytes];        // as stored, zero-terminated
    char fileName[instrumentFileNameBytes];// IT's DOS file name, zero-terminated; empty elsewhere
    InstrumentKey keymap[instrumentNotes];
    InstrumentEnvelope envelopes[3];       // by EnvelopeKind
    uint16_t fadeOut;                      // volume lost per tick after note off, in 1/32768 of full (XM's unit; IT's counts 32)
    uint8_t newNoteAction;                 // a NewNoteAction
    uint8_t duplicateCheck;                // a DuplicateCheck
    uint8_t duplicateAction;               // a DuplicateAction
    int8_t pitchPanSeparation;             // -32..32: pan moves this much per note away from the centre note
    uint8_t pitchPanCentre;                // the centre note, 0..119
    uint8_t globalVolume;                  // 0..128
    uint8_t defaultPan;                    // 0..64
    bool defaultPanOn;                     // the instrument sets the pan
    uint8_t randomVolume;                  // 0..100: per cent the volume varies at random
    uint8_t randomPan;                     // 0..64: how far the pan varies at random
    uint8_t filterCutoff;                  // 0..127; bit 7 set when the instrument sets it
    uint8_t filterResonance;               // 0..127; bit 7 set when the instrument sets it
    uint8_t midiChannel;                   // IT's MIDI channel, program and bank, kept as stored
    uint8_t midiProgram;
    uint16_t midiBank;
    SampleVibrato vibrato;                 // XM's vibrato, the same for each of its samples; none for IT
    uint32_t firstSample;                  // XM: the slot of the instrument's first own sample; 0 for IT
    uint16_t ownSamples;                   // XM: how many sample headers the instrument holds (IT: 0)
    uint8_t repairs;                       // InstrumentRepair bits: what the reading mended
    uint8_t unused;                        // always 0
};

// How many samples an XI file holds at most.
constexpr int xiSamplesMax = 16;
