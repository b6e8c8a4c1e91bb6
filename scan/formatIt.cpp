// Impulse Tracker modules: the layout, the sample header's decoding, the
// plug-in's scanner (the "IMPS" headers found by searching the whole image,
// listed where the sample offset table points at them) and the ripper's walk
// (the module header's sample offset table).
#include <cstring>

#include "base/byteReader.h"
#include "scan/instrumentHeaders.h"
#include "scan/listingWalk.h"
#include "scan/moduleFormats.h"
#include "scan/sampleHeaders.h"
#include "scan/scanModule.h"

namespace {

// Module header.
constexpr uint32_t itMinimumImage = 60;
constexpr uint32_t itTitleAt = 4;               // 26 bytes
constexpr uint32_t itTitleBytes = 26;
constexpr uint32_t itTempoAt = 0x33;            // initial tempo, beats per minute
constexpr uint32_t itOrderCountAt = 32;         // u16
constexpr uint32_t itInstrumentCountAt = 34;    // u16
constexpr uint32_t itSampleCountAt = 36;        // u16
constexpr uint32_t itCompatibleVersionAt = 42;  // u16, the tracker version the file needs
constexpr uint32_t itFlagsAt = 44;              // u16, bit 2: the module plays its instruments
constexpr uint16_t itFlagInstruments = 0x04;
constexpr uint16_t itFirstNewInstrumentVersion = 0x0200;  // older modules keep IT 1's instrument layout
constexpr uint32_t itMessageLengthAt = 54;      // u16
constexpr uint32_t itMessageOffsetAt = 56;      // u32, from the start of the file
constexpr uint32_t itOrdersAt = 192;            // orders, then instrument and sample offsets (u32 each)
constexpr uint32_t itScheme215Version = 0x215;

// Sample header: 80 bytes, of which the first 76 are read. The search stops
// where a header's last 3 bytes would be missing, so every field read lies inside.
constexpr uint32_t itSampleHeaderBytes = 80;
constexpr uint32_t itSampleSearchSpan = 79;
constexpr uint32_t itSampleFlagsAt = 18;    // u8: bit 0 has data, 1 16-bit, 2 stereo, 3 compressed
constexpr uint32_t itSampleNameAt = 20;     // 26 bytes
constexpr uint32_t itSampleNameBytes = 26;
constexpr uint32_t itSampleConvertAt = 46;  // u8: bit 0 signed, bit 2 delta-coded compression
constexpr uint32_t itSampleLengthAt = 48;   // u32, in samples
constexpr uint32_t itSampleLoopAt = 52;     // u32 start, u32 end (exclusive), in samples
constexpr uint32_t itSampleRateAt = 60;     // u32, middle-C rate
constexpr uint32_t itSampleSustainAt = 64;  // u32 start, u32 end (exclusive), in samples
constexpr uint32_t itSampleDataAt = 72;     // u32, data offset from the start of the file

constexpr uint8_t itFlagHasData = 0x01;
constexpr uint8_t itFlag16Bit = 0x02;
constexpr uint8_t itFlagStereo = 0x04;
constexpr uint8_t itFlagCompressed = 0x08;
constexpr uint8_t itFlagLoop = 0x10;
constexpr uint8_t itFlagSustain = 0x20;
constexpr uint8_t itFlagPingPongLoop = 0x40;
constexpr uint8_t itFlagPingPongSustain = 0x80;
constexpr uint8_t itConvertSigned = 0x01;
constexpr uint8_t itConvertDelta = 0x04;

// The sample's settings.
constexpr uint32_t itSampleGlobalVolumeAt = 17;
constexpr uint32_t itSampleVolumeAt = 19;
constexpr uint32_t itSamplePanAt = 47;          // bits 0..6 the pan 0..64, bit 7 on
constexpr uint32_t itSampleVibratoAt = 76;      // speed, depth, rate, wave
constexpr uint8_t itSamplePanOn = 0x80;

// The instrument header: 554 bytes, in IT 2's layout (the 64-byte head,
// the 240-byte note and sample table, three envelopes) or, for a module
// made for an older version, IT 1's (one volume envelope).
constexpr uint32_t itInstrumentBytes = 554;
// IT 2's instrument header fields.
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

constexpr uint8_t lastNote = instrumentNotes - 1;

uint8_t volumeOf(uint8_t stored) { return stored > 64 ? 64 : stored; }

// A stored action or check past the last the format knows is its first (cut, off).
uint8_t withinOrZero(uint8_t stored, uint8_t last) { return stored <= last ? stored : 0; }

SampleSettings itSampleSettings(const uint8_t* header, uint32_t c5Speed)
{
    SampleSettings settings = defaultSampleSettings(c5Speed);
    settings.volume = volumeOf(header[itSampleVolumeAt]);
    settings.globalVolume = volumeOf(header[itSampleGlobalVolumeAt]);
    const uint8_t pan = header[itSamplePanAt] & 0x7f;
    settings.pan = static_cast<uint16_t>((pan > 64 ? 64 : pan) * 4);
    settings.panOn = (header[itSamplePanAt] & itSamplePanOn) != 0;
    SampleVibrato& vibrato = settings.vibrato;
    vibrato.speed = header[itSampleVibratoAt];
    vibrato.depth = header[itSampleVibratoAt + 1];
    vibrato.rate = header[itSampleVibratoAt + 2];
    vibrato.wave = header[itSampleVibratoAt + 3] & 3;
    vibrato.sweep = vibratoSweepOfRate(vibrato.depth, vibrato.rate);
    return settings;
}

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
        envelope.point[i].value = envelopeValue(static_cast<int8_t>(point[0]), kind);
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
    instrument.newNoteAction = withinOrZero(header[itNewNoteActionAt], newNoteFade);
    instrument.duplicateCheck = withinOrZero(header[itDuplicateCheckAt], duplicateInstrument);
    instrument.duplicateAction = withinOrZero(header[itDuplicateActionAt], duplicateFade);
    const uint32_t fade = peekU16le(header, itInstrumentBytes, itFadeOutAt) * itFadeOutUnit;
    instrument.fadeOut = static_cast<uint16_t>(fade > UINT16_MAX ? UINT16_MAX : fade);
    instrument.pitchPanSeparation = clampedValue(static_cast<int8_t>(header[itPitchPanSeparationAt]), -32, 32);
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
    instrument.newNoteAction = withinOrZero(header[oldNewNoteActionAt], newNoteFade);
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
        volume.point[points].value = clampedValue(header[oldPointsAt + 2 * points + 1], 0, 64);
        ++points;
    }
    volume.points = points;
    mendIndices(volume, instrument);
}

bool readItInstrument(const uint8_t* bytes, uint32_t size, uint64_t at, bool oldLayout, uint32_t slot, uint32_t sampleSlots,
                      ModuleInstrument& instrument)
{
    instrument = ModuleInstrument{};
    if (!tagAt(bytes, size, at, "IMPI", 4)) return false;
    uint8_t header[itInstrumentBytes];
    copyInstrumentHeader(bytes, size, at, header, itInstrumentBytes, instrument);
    instrument.slot = slot;
    copyInstrumentText(instrument.fileName, header + itFileNameAt, itFileNameBytes);
    copyInstrumentText(instrument.name, header + itNameAt, itNameBytes);
    readItKeymap(header + itKeymapAt, sampleSlots, instrument);
    if (oldLayout) readOldItInstrument(header, instrument);
    else readNewItInstrument(header, instrument);
    return true;
}


void copySongMessage(const uint8_t* bytes, uint32_t size, char* songMessage)
{
    if (!songMessage) return;
    uint32_t length = peekU16le(bytes, size, itMessageLengthAt);
    uint32_t offset = peekU32le(bytes, size, itMessageOffsetAt);
    if (length > songMessageBytes - 1) length = songMessageBytes - 1;
    // Nothing is copied unless every byte to be copied lies in the image.
    if (!spanInside(offset, length, size)) return;
    std::memcpy(songMessage, bytes + offset, length);
    songMessage[length] = '\0';
}

// How a compressed stereo sample is taken: as the plug-in's window does,
// its first stream alone, or as stored, a stream for each channel.
enum class CompressedStereo { firstStream, bothStreams };

uint8_t itFormatCode(uint8_t sampleFlags, uint8_t convertFlags, uint16_t compatibleVersion, CompressedStereo stereo)
{
    // Some writers set every flag bit on ADPCM samples.
    if (sampleFlags == 0xFF) return formatAdpcm4;
    uint8_t base = (convertFlags & itConvertSigned) ? 0 : 1;
    bool scheme215 = compatibleVersion >= itScheme215Version && (convertFlags & itConvertDelta);
    // Compressed stereo stores the left channel's stream, then the right's.
    const uint8_t compressedChannels =
        (stereo == CompressedStereo::bothStreams && (sampleFlags & itFlagStereo)) ? formatBitStereo : 0;
    if (sampleFlags & itFlag16Bit) {
        if (sampleFlags & itFlagCompressed)
            return static_cast<uint8_t>((scheme215 ? formatItCompressed16Scheme215 : formatItCompressed16) | compressedChannels);
        return static_cast<uint8_t>(base + 5 + ((sampleFlags & itFlagStereo) ? 8 : 0));
    }
    if (sampleFlags & itFlagCompressed)
        return static_cast<uint8_t>((scheme215 ? formatItCompressed8Scheme215 : formatItCompressed8) | compressedChannels);
    return static_cast<uint8_t>(base + ((sampleFlags & itFlagStereo) ? 8 : 0));
}

// An IT sample header of 80 bytes, in a module that needs tracker version
// `compatibleVersion`. The data offset is taken as stored.
void describeItSample(SampleDescriptor* descriptor, const uint8_t* header, uint16_t compatibleVersion, CompressedStereo stereo)
{
    const uint32_t span = itSampleSearchSpan;
    descriptor->length = peekU32le(header, span, itSampleLengthAt);
    descriptor->dataOffset = peekU32le(header, span, itSampleDataAt);
    descriptor->rate = peekU32le(header, span, itSampleRateAt);
    std::memcpy(descriptor->name, header + itSampleNameAt, itSampleNameBytes);
    std::memset(descriptor->name + itSampleNameBytes, 0, sampleNameBytes - itSampleNameBytes);
    descriptor->formatCode = itFormatCode(header[itSampleFlagsAt], header[itSampleConvertAt], compatibleVersion, stereo);
    descriptor->flags = flagsForFormat(descriptor->formatCode);

    // Flags 0xFF mark ADPCM storage, not loops.
    const uint8_t sampleFlags = header[itSampleFlagsAt];
    if (sampleFlags == 0xFF) return;
    const uint32_t length = descriptor->length;
    uint8_t kind = !(sampleFlags & itFlagLoop) ? loopNone : (sampleFlags & itFlagPingPongLoop) ? loopPingPong : loopForward;
    descriptor->loop = sampleLoop(kind, peekU32le(header, span, itSampleLoopAt), peekU32le(header, span, itSampleLoopAt + 4), length);
    kind = !(sampleFlags & itFlagSustain) ? loopNone : (sampleFlags & itFlagPingPongSustain) ? loopPingPong : loopForward;
    descriptor->sustainLoop =
        sampleLoop(kind, peekU32le(header, span, itSampleSustainAt), peekU32le(header, span, itSampleSustainAt + 4), length);
}

// The ripper's walk: the sample offset table behind the orders and the
// instrument offsets, one slot per entry.
uint32_t listItSamples(const uint8_t* bytes, uint32_t size, ListingSink& sink)
{
    const uint32_t orders = peekU16le(bytes, size, itOrderCountAt);
    const uint32_t instruments = peekU16le(bytes, size, itInstrumentCountAt);
    const uint32_t slots = peekU16le(bytes, size, itSampleCountAt);
    const uint16_t compatibleVersion = peekU16le(bytes, size, itCompatibleVersionAt);
    const uint64_t table = itOrdersAt + static_cast<uint64_t>(orders) + 4ull * instruments;

    for (uint32_t slot = 1; slot <= slots; ++slot) {
        const uint64_t entry = table + 4ull * (slot - 1);
        if (!spanInside(entry, 4, size)) {  // the table itself is cut: no slot after this one is known
            sink.tablesCut = true;
            break;
        }
        const uint32_t at = peekU32le(bytes, size, entry);
        // A slot whose header is missing or says it holds no data is empty;
        // one whose header the file ends before lies past the end.
        if (at != 0 && !spanInside(at, itSampleHeaderBytes, size)) {
            listSlotPastEnd(sink, slot);
            continue;
        }
        if (!spanInside(at, itSampleHeaderBytes, size) || !tagAt(bytes, size, at, "IMPS", 4)) continue;
        const uint8_t* header = bytes + at;
        if (!(header[itSampleFlagsAt] & itFlagHasData)) continue;
        SampleDescriptor descriptor{};
        describeItSample(&descriptor, header, compatibleVersion, CompressedStereo::bothStreams);
        listSample(sink, slot, descriptor, itSampleSettings(header, descriptor.rate), size);
    }
    if (!sink.instrumentsWanted || !(peekU16le(bytes, size, itFlagsAt) & itFlagInstruments)) return slots;
    // The instruments, in instrument mode only: in sample mode the module
    // plays its samples by number and its instrument headers are unused.
    const uint64_t instrumentTable = itOrdersAt + static_cast<uint64_t>(orders);
    const bool oldLayout = compatibleVersion < itFirstNewInstrumentVersion;
    for (uint32_t slot = 1; slot <= instruments; ++slot) {
        const uint64_t entry = instrumentTable + 4ull * (slot - 1);
        if (!spanInside(entry, 4, size)) break;
        ModuleInstrument instrument;
        if (readItInstrument(bytes, size, peekU32le(bytes, size, entry), oldLayout, slot, slots, instrument))
            listInstrument(sink, instrument);
    }
    return slots;
}

const char* const itExtensions[] = {"it", nullptr};
const char* const itPackedExtensions[] = {"itz", "it.gz", "itgz", nullptr};

} // namespace

bool isItImage(const uint8_t* bytes, uint32_t size)
{
    return size >= itMinimumImage && tagAt(bytes, size, 0, "IMPM", 4);
}

int32_t scanIt(const uint8_t* bytes, uint32_t size, ScanPass& pass)
{
    if (!isItImage(bytes, size)) return 0;

    copySongMessage(bytes, size, pass.songMessage);
    uint16_t compatibleVersion = peekU16le(bytes, size, itCompatibleVersionAt);

    if (size < itSampleSearchSpan) return 0;
    const uint64_t sampleTableAt = itOrdersAt + static_cast<uint64_t>(peekU16le(bytes, size, itOrderCountAt)) +
                                   4ull * peekU16le(bytes, size, itInstrumentCountAt);
    TablePlaces samples;
    if (!readTablePlaces(samples, bytes, size, sampleTableAt, peekU16le(bytes, size, itSampleCountAt), 4, 1)) return 0;
    if (samples.count == 0) return 0;  // no header can count
    int32_t count = 0;
    // Offsets o with o + 79 <= size. findSampleTag visits exactly the offsets whose
    // four bytes are "IMPS", as a comparison at every offset would (the fill
    // pass is handed the places the count pass found).
    const uint8_t* lastHeader = bytes + (size - itSampleSearchSpan);
    const uint8_t* from = bytes;
    while (const uint8_t* header = findSampleTag(pass, from, lastHeader, "IMPS")) {
        from = header + 1;
        if (!tablePointsAt(samples, static_cast<uint32_t>(header - bytes))) continue;
        if (peekU32le(header, itSampleSearchSpan, itSampleLengthAt) == 0) continue;
        if (SampleDescriptor* descriptor = describeSample(pass, count)) describeItSample(descriptor, header, compatibleVersion, CompressedStereo::firstStream);
        ++count;
    }
    releaseTablePlaces(samples);
    return count;
}

extern const ModuleFormat itModuleFormat = {
    listedIt, "it", "IT", "IT", itExtensions, itPackedExtensions, isItImage, itMinimumImage, listItSamples, true,
    {itTitleAt, itTitleBytes}, {itMessageLengthAt, itMessageOffsetAt}, isItImage, scanIt, {itTempoAt, 1},
};
