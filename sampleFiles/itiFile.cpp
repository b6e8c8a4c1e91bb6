// The ITI writer: the instrument header field by field as IT lays it out,
// then the sample headers, then the points.
#include "sampleFiles/itiFile.h"

#include "sampleFiles/fileWriter.h"
#include "sampleFiles/itsFile.h"
#include "sampleFiles/sampleFile.h"

namespace {

// Lays out an instrument file in one forward pass: the total size is added up first and a block of
// exactly that size obtained, then the instrument header, a header for each sample and last the
// points are written in order. Keys refer to samples by their place in the source, so the headers
// and the points must follow that same order. The closing check compares the bytes written with
// the size worked out, so a change to a field's width must also reach the header size constants.
constexpr uint32_t itiNameBytes = 26;
constexpr uint32_t itiFileNameBytes = 12;
constexpr uint16_t itiTrackerVersion = 0x0214;
constexpr uint32_t itiFadeOutUnit = 32;    // one of IT's fade-out units is 32 of the model's
constexpr uint32_t itiFadeOutMax = UINT16_MAX;
constexpr uint8_t itiPanOff = 0x80;
constexpr uint8_t itEnvelopeOn = 0x01, itEnvelopeLoop = 0x02, itEnvelopeSustain = 0x04, itEnvelopeCarry = 0x08,
                  itEnvelopeFilter = 0x80;
constexpr uint32_t itiPadBytes = 4;        // IT writes the header out to 554 bytes

// One byte of the field is held back, so the text ends in a zero: the 26-byte name keeps at most
// 25 characters.
void putText(FileWriter& writer, const char* text, uint32_t fieldBytes)
{
    uint32_t length = storedTextBytes(text);
    if (length > fieldBytes - 1) length = fieldBytes - 1;
    putBytes(writer, text, length);
    putZeros(writer, fieldBytes - length);
}

// Takes the same room however many points are in use: with 25 points, 6 + 25 * 3 + 1 = 82 bytes.
// Unused points are written as zeros, which keeps the fields after the envelope in place.
void putEnvelope(FileWriter& writer, const InstrumentEnvelope& envelope, int kind)
{
    const uint8_t flags = envelope.flags;
    putU8(writer, static_cast<uint8_t>(((flags & envelopeOn) ? itEnvelopeOn : 0) | ((flags & envelopeLoop) ? itEnvelopeLoop : 0) |
                                       ((flags & envelopeSustain) ? itEnvelopeSustain : 0) |
                                       ((flags & envelopeCarry) ? itEnvelopeCarry : 0) |
                                       ((kind == envelopePitch && (flags & envelopeFilter)) ? itEnvelopeFilter : 0)));
    const uint8_t points = envelope.points > envelopePointsMax ? static_cast<uint8_t>(envelopePointsMax) : envelope.points;
    putU8(writer, points);
    putU8(writer, envelope.loopStart);
    putU8(writer, envelope.loopEnd);
    putU8(writer, envelope.sustainStart);
    putU8(writer, envelope.sustainEnd);
    for (int i = 0; i < envelopePointsMax; ++i) {
        const EnvelopePoint point = i < points ? envelope.point[i] : EnvelopePoint{0, 0, 0};
        putU8(writer, static_cast<uint8_t>(point.value));
        putU16le(writer, point.tick);
    }
    putU8(writer, 0);
}

} // namespace

SampleFileResult buildItiFile(const InstrumentSource& source, const char* fileName, SampleFile& file, uint32_t& droppedSamples)
{
    const ModuleInstrument& instrument = *source.instrument;
    const uint32_t count = source.sampleCount < itiSamplesMax ? source.sampleCount : itiSamplesMax;
    // Set before the block is asked for, so the caller has the count even when building fails.
    droppedSamples = source.sampleCount - count;
    uint64_t size = itiHeaderBytes + static_cast<uint64_t>(count) * itsHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) size += decodedBytes(source.samples[i].sample);
    const SampleFileStatus status = obtainSampleFile(size, file);
    if (status != sampleFileBuilt) return {status, 0};

    FileWriter writer = makeWriter(file.bytes, file.size);
    putTag(writer, "IMPI");
    putText(writer, fileName, itiFileNameBytes + 1);  // the file name and its zero byte
    putU8(writer, instrument.newNoteAction);
    putU8(writer, instrument.duplicateCheck);
    putU8(writer, instrument.duplicateAction);
    // Rounded to the nearest unit: 1024 gives (1024 + 16) / 32 = 32, and 15 gives 0.
    const uint32_t fade = (instrument.fadeOut + itiFadeOutUnit / 2) / itiFadeOutUnit;
    putU16le(writer, static_cast<uint16_t>(fade > itiFadeOutMax ? itiFadeOutMax : fade));
    putU8(writer, static_cast<uint8_t>(instrument.pitchPanSeparation));
    putU8(writer, instrument.pitchPanCentre);
    putU8(writer, instrument.globalVolume);
    // The top bit means the pan is off, the reverse of the sample header's bit: a pan of 32 that
    // is off is stored as 0xA0.
    putU8(writer, static_cast<uint8_t>(instrument.defaultPan | (instrument.defaultPanOn ? 0 : itiPanOff)));
    putU8(writer, instrument.randomVolume);
    putU8(writer, instrument.randomPan);
    putU16le(writer, itiTrackerVersion);
    putU8(writer, static_cast<uint8_t>(count));
    putU8(writer, 0);
    putText(writer, instrument.name, itiNameBytes);
    putU8(writer, instrument.filterCutoff);
    putU8(writer, instrument.filterResonance);
    putU8(writer, instrument.midiChannel);
    putU8(writer, instrument.midiProgram);
    putU16le(writer, instrument.midiBank);
    for (int key = 0; key < instrumentNotes; ++key) {
        const InstrumentKey& entry = instrument.keymap[key];
        const uint32_t number = instrumentSampleNumber(source, entry.sample);
        // A note outside the table falls back to the key itself, so the key plays untransposed.
        putU8(writer, entry.note < instrumentNotes ? entry.note : static_cast<uint8_t>(key));
        // Numbers count from 1 and 0 means no sample, so a key whose sample is the 100th is stored
        // as 0 and stays silent.
        putU8(writer, static_cast<uint8_t>(number <= count ? number : 0));
    }
    for (int kind = envelopeVolume; kind <= envelopePitch; ++kind) putEnvelope(writer, instrument.envelopes[kind], kind);
    putZeros(writer, itiPadBytes);

    // Offsets count from the start of the file: with two samples the first points lie at 554 + 2 *
    // 80 = 714. The cast to 32 bits below loses nothing, as a larger file was refused above.
    uint64_t dataAt = itiHeaderBytes + static_cast<uint64_t>(count) * itsHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        const DecodedSample& sample = source.samples[i].sample;
        putItsHeader(writer, sample, nullptr, static_cast<uint32_t>(dataAt));
        dataAt += decodedBytes(sample);
    }
    for (uint32_t i = 0; i < count; ++i) putItsPoints(writer, source.samples[i].sample);
    return finishedFile(writer, file, 0);  // ITI holds all that the model does
}
