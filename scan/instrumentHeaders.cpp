// The instrument readers of XM and IT: each field decoded into the model's
// scales, each count and point index held within the format's limits.
#include "scan/instrumentHeaders.h"

#include <cstring>

#include "base/byteReader.h"
#include "scan/sampleSettings.h"

namespace {

// IT 2's instrument header.
constexpr uint32_t itFileNameAt = 4;
constexpr uint32_t itFileNameBytes = 12;
constexpr uint32_t itNewNoteActionAt = 17;
constexpr uint32_t itDuplicateCheckAt = 18;
constexpr uint32_t itDuplicateActionAt = 19;
constexpr uint32_t itFadeOutAt = 20;           // u16, 0..256 in IT's units of 1/1024
constexpr uint32_t itPitchPanSeparationAt = 22;
constexpr uint32_t itPitchPanCentreAt = 23;
constexpr uint32_t itGlobalVolumeAt = 24;
constexpr uint32_t itDefaultPanAt = 25;        // bit 7 set: the instrument does not set the pan
constexpr uint32_t itRandomVolumeAt = 26;
constexpr uint32_t itRandomPanAt = 27;
constexpr uint32_t itNameAt = 32;
constexpr uint32_t itNameBytes = 26;
constexpr uint32_t itFilterCutoffAt = 58;
constexpr uint32_t itFilterResonanceAt = 59;
constexpr uint32_t itMidiChannelAt = 60;
constexpr uint32_t itMidiProgramAt = 61;
constexpr uint32_t itMidiBankAt = 62;          // u16
constexpr uint32_t itKeymapAt = 64;            // 120 pairs: note, sample
constexpr uint32_t itEnvelopesAt = 304;        // volume, panning, pitch
constexpr uint32_t itEnvelopeBytes = 82;       // flags, count, loop, sustain loop, 25 points of 3 bytes, a pad
constexpr uint32_t itEnvelopePointsAt = 6;
constexpr uint8_t itDefaultPanOff = 0x80;

// IT's envelope flags.
constexpr uint8_t itEnvelopeOn = 0x01, itEnvelopeLoop = 0x02, itEnvelopeSustain = 0x04, itEnvelopeCarry = 0x08,
                  itEnvelopeFilter = 0x80;
// IT's fade-out counts 32 of the model's units (XM's).
constexpr uint32_t itFadeOutUnit = 32;

// IT 1's instrument header: one volume envelope, its points as ticks and
// values of a byte each, ended by a tick of 255.
constexpr uint32_t oldEnvelopeFlagsAt = 17;
constexpr uint32_t oldLoopAt = 18;             // loop start, end, sustain start, end
constexpr uint32_t oldFadeOutAt = 24;          // u16, counts twice IT 2's unit
constexpr uint32_t oldNewNoteActionAt = 26;
constexpr uint32_t oldDuplicateCheckAt = 27;   // 0 off, else on for the same note
constexpr uint32_t oldPointsAt = 504;          // 25 pairs: tick, value
constexpr uint8_t oldPointsEnd = 0xff;
constexpr uint32_t oldFadeOutUnit = 64;

// XM's instrument header (offsets from its start).
constexpr uint32_t xmNameAt = 4;
constexpr uint32_t xmNameBytes = 22;
constexpr uint32_t xmSizeAt = 0;
constexpr uint32_t xmKeymapAt = 33;            // 96 sample numbers, of the instrument's own samples
constexpr uint32_t xmVolumePointsAt = 129;     // 12 points of tick, value (u16 each)
constexpr uint32_t xmPanPointsAt = 177;
constexpr uint32_t xmPointCountsAt = 225;      // volume, pan
constexpr uint32_t xmVolumeSustainAt = 227;    // sustain point, loop start, loop end; then the same for pan
constexpr uint32_t xmPanSustainAt = 230;
constexpr uint32_t xmEnvelopeTypesAt = 233;    // volume, pan: bit 0 on, bit 1 sustain, bit 2 loop
constexpr uint32_t xmVibratoAt = 235;          // type, sweep, depth, rate
constexpr uint32_t xmFadeOutAt = 239;          // u16
constexpr uint8_t xmEnvelopeOn = 0x01, xmEnvelopeSustain = 0x02, xmEnvelopeLoop = 0x04;
constexpr uint8_t xmVibratoDepthMax = 15, xmVibratoRateMax = 63;

constexpr uint8_t lastNote = instrumentNotes - 1;

int8_t clamped(int value, int low, int high) { return static_cast<int8_t>(value < low ? low : value > high ? high : value); }

// The header's bytes, zeros past the end of the file.
void copyHeader(const uint8_t* bytes, uint32_t size, uint64_t at, uint8_t* header, uint32_t headerBytes, ModuleInstrument& instrument)
{
    std::memset(header, 0, headerBytes);
    const uint64_t available = at < size ? size - at : 0;
    const uint32_t taken = available < headerBytes ? static_cast<uint32_t>(available) : headerBytes;
    if (taken) std::memcpy(header, bytes + at, taken);
    if (taken < headerBytes) instrument.repairs |= repairCut;
}

void copyText(char* to, const uint8_t* from, uint32_t count)
{
    std::memcpy(to, from, count);
    to[count] = '\0';
}

// A loop or sustain loop that is on held inside the envelope's points; the
// indices of one that is off are kept as stored.
void mendLoop(uint8_t& start, uint8_t& end, uint8_t last, ModuleInstrument& instrument)
{
    const uint8_t stored[2] = {start, end};
    if (end > last) end = last;
    if (start > end) start = end;
    if (start != stored[0] || end != stored[1]) instrument.repairs |= repairEnvelopeIndices;
}

void mendIndices(InstrumentEnvelope& envelope, ModuleInstrument& instrument)
{
    const uint8_t last = envelope.points ? static_cast<uint8_t>(envelope.points - 1) : 0;
    if (envelope.flags & envelopeLoop) mendLoop(envelope.loopStart, envelope.loopEnd, last, instrument);
    if (envelope.flags & envelopeSustain) mendLoop(envelope.sustainStart, envelope.sustainEnd, last, instrument);
}

void clipPointCount(InstrumentEnvelope& envelope, uint8_t stored, int limit, ModuleInstrument& instrument)
{
    envelope.points = stored;
    if (stored > limit) {
        envelope.points = static_cast<uint8_t>(limit);
        instrument.repairs |= repairEnvelopePoints;
    }
}

int valueLow(int kind) { return kind == envelopeVolume ? 0 : -32; }
int valueHigh(int kind) { return kind == envelopeVolume ? 64 : 32; }

void readItEnvelope(const uint8_t* at, int kind, InstrumentEnvelope& envelope, ModuleInstrument& instrument)
{
    const uint8_t flags = at[0];
    envelope.flags = static_cast<uint8_t>(((flags & itEnvelopeOn) ? envelopeOn : 0) | ((flags & itEnvelopeLoop) ? envelopeLoop : 0) |
                                          ((flags & itEnvelopeSustain) ? envelopeSustain : 0) |
                                          ((flags & itEnvelopeCarry) ? envelopeCarry : 0) |
                                          ((kind == envelopePitch && (flags & itEnvelopeFilter)) ? envelopeFilter : 0));
    clipPointCount(envelope, at[1], envelopePointsMax, instrument);
    envelope.loopStart = at[2];
    envelope.loopEnd = at[3];
    envelope.sustainStart = at[4];
    envelope.sustainEnd = at[5];
    for (int i = 0; i < envelope.points; ++i) {
        const uint8_t* point = at + itEnvelopePointsAt + 3 * i;
        envelope.point[i].value = clamped(static_cast<int8_t>(point[0]), valueLow(kind), valueHigh(kind));
        envelope.point[i].tick = static_cast<uint16_t>(point[1] | point[2] << 8);
    }
    mendIndices(envelope, instrument);
}

// The note and sample table: a note past B-9 plays the key's own, a sample
// past the module's slots none.
void readItKeymap(const uint8_t* at, uint32_t sampleSlots, ModuleInstrument& instrument)
{
    for (int key = 0; key < instrumentNotes; ++key) {
        uint8_t note = at[2 * key];
        uint16_t sample = at[2 * key + 1];
        // A key that plays no sample may hold any note (trackers write 253 or
        // 255 there); one that plays a sample past B-9 is damaged.
        if (note > lastNote) {
            note = static_cast<uint8_t>(key);
            if (sample) instrument.repairs |= repairNote;
        }
        if (sample > sampleSlots) {
            sample = 0;
            instrument.repairs |= repairMissingSample;
        }
        instrument.keymap[key] = InstrumentKey{note, 0, sample};
    }
}

void readNewItInstrument(const uint8_t* header, ModuleInstrument& instrument)
{
    instrument.newNoteAction = header[itNewNoteActionAt] <= newNoteFade ? header[itNewNoteActionAt] : newNoteCut;
    instrument.duplicateCheck = header[itDuplicateCheckAt] <= duplicateInstrument ? header[itDuplicateCheckAt] : duplicateOff;
    instrument.duplicateAction = header[itDuplicateActionAt] <= duplicateFade ? header[itDuplicateActionAt] : duplicateCut;
    const uint32_t fade = peekU16le(header, itInstrumentBytes, itFadeOutAt) * itFadeOutUnit;
    instrument.fadeOut = static_cast<uint16_t>(fade > UINT16_MAX ? UINT16_MAX : fade);
    instrument.pitchPanSeparation = clamped(static_cast<int8_t>(header[itPitchPanSeparationAt]), -32, 32);
    instrument.pitchPanCentre = header[itPitchPanCentreAt] <= lastNote ? header[itPitchPanCentreAt] : middleCNote;
    instrument.globalVolume = header[itGlobalVolumeAt] <= 128 ? header[itGlobalVolumeAt] : 128;
    const uint8_t pan = header[itDefaultPanAt] & 0x7f;
    instrument.defaultPan = pan <= 64 ? pan : 64;
    instrument.defaultPanOn = !(header[itDefaultPanAt] & itDefaultPanOff);
    instrument.randomVolume = header[itRandomVolumeAt] <= 100 ? header[itRandomVolumeAt] : 100;
    instrument.randomPan = header[itRandomPanAt] <= 64 ? header[itRandomPanAt] : 64;
    instrument.filterCutoff = header[itFilterCutoffAt];
    instrument.filterResonance = header[itFilterResonanceAt];
    instrument.midiChannel = header[itMidiChannelAt];
    instrument.midiProgram = header[itMidiProgramAt];
    instrument.midiBank = peekU16le(header, itInstrumentBytes, itMidiBankAt);
    for (int kind = envelopeVolume; kind <= envelopePitch; ++kind)
        readItEnvelope(header + itEnvelopesAt + kind * itEnvelopeBytes, kind, instrument.envelopes[kind], instrument);
}

void readOldItInstrument(const uint8_t* header, ModuleInstrument& instrument)
{
    instrument.newNoteAction = header[oldNewNoteActionAt] <= newNoteFade ? header[oldNewNoteActionAt] : newNoteCut;
    instrument.duplicateCheck = header[oldDuplicateCheckAt] ? duplicateNote : duplicateOff;
    instrument.duplicateAction = duplicateCut;
    const uint32_t fade = peekU16le(header, itInstrumentBytes, oldFadeOutAt) * oldFadeOutUnit;
    instrument.fadeOut = static_cast<uint16_t>(fade > UINT16_MAX ? UINT16_MAX : fade);
    instrument.pitchPanCentre = middleCNote;
    instrument.globalVolume = 128;
    instrument.defaultPan = 32;
    InstrumentEnvelope& volume = instrument.envelopes[envelopeVolume];
    const uint8_t flags = header[oldEnvelopeFlagsAt];
    volume.flags = static_cast<uint8_t>(((flags & itEnvelopeOn) ? envelopeOn : 0) | ((flags & itEnvelopeLoop) ? envelopeLoop : 0) |
                                        ((flags & itEnvelopeSustain) ? envelopeSustain : 0));
    volume.loopStart = header[oldLoopAt];
    volume.loopEnd = header[oldLoopAt + 1];
    volume.sustainStart = header[oldLoopAt + 2];
    volume.sustainEnd = header[oldLoopAt + 3];
    uint8_t points = 0;
    while (points < envelopePointsMax && header[oldPointsAt + 2 * points] != oldPointsEnd) {
        volume.point[points].tick = header[oldPointsAt + 2 * points];
        volume.point[points].value = clamped(header[oldPointsAt + 2 * points + 1], 0, 64);
        ++points;
    }
    volume.points = points;
    mendIndices(volume, instrument);
}

void readXmEnvelope(const uint8_t* header, uint32_t pointsAt, uint8_t count, const uint8_t* loop, uint8_t type, int kind,
                    InstrumentEnvelope& envelope, ModuleInstrument& instrument)
{
    envelope.flags = static_cast<uint8_t>(((type & xmEnvelopeOn) ? envelopeOn : 0) | ((type & xmEnvelopeSustain) ? envelopeSustain : 0) |
                                          ((type & xmEnvelopeLoop) ? envelopeLoop : 0));
    clipPointCount(envelope, count, xmEnvelopePointsMax, instrument);
    envelope.sustainStart = envelope.sustainEnd = loop[0];
    envelope.loopStart = loop[1];
    envelope.loopEnd = loop[2];
    const int offset = kind == envelopePanning ? 32 : 0;
    for (int i = 0; i < envelope.points; ++i) {
        const uint8_t* point = header + pointsAt + 4 * i;
        envelope.point[i].tick = static_cast<uint16_t>(point[0] | point[1] << 8);
        envelope.point[i].value = clamped(static_cast<int>(point[2] | point[3] << 8) - offset, valueLow(kind), valueHigh(kind));
    }
    mendIndices(envelope, instrument);
}

} // namespace

bool readItInstrument(const uint8_t* bytes, uint32_t size, uint64_t at, bool oldLayout, uint32_t slot, uint32_t sampleSlots,
                      ModuleInstrument& instrument)
{
    instrument = ModuleInstrument{};
    if (!tagAt(bytes, size, at, "IMPI", 4)) return false;
    uint8_t header[itInstrumentBytes];
    copyHeader(bytes, size, at, header, itInstrumentBytes, instrument);
    instrument.slot = slot;
    copyText(instrument.fileName, header + itFileNameAt, itFileNameBytes);
    copyText(instrument.name, header + itNameAt, itNameBytes);
    readItKeymap(header + itKeymapAt, sampleSlots, instrument);
    if (oldLayout) readOldItInstrument(header, instrument);
    else readNewItInstrument(header, instrument);
    return true;
}

void readXmInstrument(const uint8_t* bytes, uint32_t size, uint64_t at, uint32_t slot, uint32_t firstSample, uint16_t samples,
                      ModuleInstrument& instrument)
{
    instrument = ModuleInstrument{};
    constexpr uint32_t fields = xmInstrumentHeadBytes + xmInstrumentBodyBytes;
    uint8_t header[fields];
    copyHeader(bytes, size, at, header, fields, instrument);
    instrument.slot = slot;
    copyText(instrument.name, header + xmNameAt, xmNameBytes);
    instrument.firstSample = samples ? firstSample : 0;
    instrument.ownSamples = samples;
    instrument.globalVolume = 128;
    instrument.defaultPan = 32;
    instrument.pitchPanCentre = middleCNote;
    // A header too short for its fields (trackers that strip instruments
    // write one) holds only the head: the body reads as zeros.
    const uint32_t stored = peekU32le(header, fields, xmSizeAt);
    if (stored < fields) {
        std::memset(header + xmInstrumentHeadBytes, 0, xmInstrumentBodyBytes);
        instrument.repairs &= static_cast<uint8_t>(~repairCut);
        if (!spanInside(at, stored < xmInstrumentHeadBytes ? stored : xmInstrumentHeadBytes, size)) instrument.repairs |= repairCut;
    }
    for (int note = 0; note < xmNotes; ++note) {
        const uint8_t own = header[xmKeymapAt + note];
        uint16_t sample = 0;
        if (samples && own < samples) sample = static_cast<uint16_t>(firstSample + own);
        else if (samples) instrument.repairs |= repairMissingSample;
        const uint8_t key = static_cast<uint8_t>(xmFirstNote + note);
        instrument.keymap[key] = InstrumentKey{key, 0, sample};
    }
    for (int key = 0; key < instrumentNotes; ++key)
        if (key < xmFirstNote || key >= xmFirstNote + xmNotes) instrument.keymap[key] = InstrumentKey{static_cast<uint8_t>(key), 0, 0};
    readXmEnvelope(header, xmVolumePointsAt, header[xmPointCountsAt], header + xmVolumeSustainAt, header[xmEnvelopeTypesAt],
                   envelopeVolume, instrument.envelopes[envelopeVolume], instrument);
    readXmEnvelope(header, xmPanPointsAt, header[xmPointCountsAt + 1], header + xmPanSustainAt, header[xmEnvelopeTypesAt + 1],
                   envelopePanning, instrument.envelopes[envelopePanning], instrument);
    // FastTracker 2's vibrato depth goes to 15, its rate to 63.
    uint8_t depth = header[xmVibratoAt + 2], rate = header[xmVibratoAt + 3];
    if (depth > xmVibratoDepthMax || rate > xmVibratoRateMax) instrument.repairs |= repairVibrato;
    if (depth > xmVibratoDepthMax) depth = xmVibratoDepthMax;
    if (rate > xmVibratoRateMax) rate = xmVibratoRateMax;
    instrument.vibrato = xmVibrato(header[xmVibratoAt], header[xmVibratoAt + 1], depth, rate);
    instrument.fadeOut = peekU16le(header, fields, xmFadeOutAt);
}

SampleVibrato xmInstrumentVibrato(const uint8_t* bytes, uint32_t size, uint64_t at)
{
    const uint32_t stored = peekU32le(bytes, size, at + xmSizeAt);
    if (stored < xmInstrumentHeadBytes + xmInstrumentBodyBytes || !spanInside(at + xmVibratoAt, 4, size)) return SampleVibrato{};
    const uint8_t* vibrato = bytes + at + xmVibratoAt;
    return xmVibrato(vibrato[0], vibrato[1], vibrato[2] > xmVibratoDepthMax ? xmVibratoDepthMax : vibrato[2],
                     vibrato[3] > xmVibratoRateMax ? xmVibratoRateMax : vibrato[3]);
}
