// The XI writer: the header field by field as FastTracker 2 lays it out,
// the sample headers, then each sample's delta-coded points.
#include "sampleFiles/xiFile.h"

#include "sampleFiles/fileWriter.h"
#include "sampleFiles/sampleFile.h"

namespace {

constexpr uint32_t xiNameBytes = 22;
constexpr uint32_t xiToolBytes = 20;
constexpr uint16_t xiVersion = 0x0102;
constexpr uint32_t xiReservedBytes = 22;
constexpr uint8_t xiEnvelopeOn = 0x01, xiEnvelopeSustain = 0x02, xiEnvelopeLoop = 0x04;
// The low bits hold the loop kind and 0x10 the point width, so one byte carries both: a 16-bit
// sample with a forward loop is 0x11.
constexpr uint8_t xiLoopForward = 0x01, xiLoopPingPong = 0x02, xiSample16Bit = 0x10;
constexpr uint16_t xiFadeOutMax = 0x0fff;

// Fills exactly `fieldBytes` whatever the text's length, since the fields that follow have fixed
// offsets. A longer text is cut, and one that fills the field has no terminator after it.
void putPaddedText(FileWriter& writer, const char* text, uint32_t fieldBytes, char pad)
{
    uint32_t length = storedTextBytes(text);
    if (length > fieldBytes) length = fieldBytes;
    putBytes(writer, text, length);
    for (uint32_t i = length; i < fieldBytes; ++i) putU8(writer, static_cast<uint8_t>(pad));
}

// Writes xmEnvelopePointsMax pairs of tick and value, however few the envelope has. `offset` moves
// values that may be negative into an unsigned range; unused slots stay 0 and do not get it.
void putEnvelopePoints(FileWriter& writer, const InstrumentEnvelope& envelope, int offset)
{
    for (int i = 0; i < xmEnvelopePointsMax; ++i) {
        const EnvelopePoint point = i < envelope.points ? envelope.point[i] : EnvelopePoint{0, 0, 0};
        putU16le(writer, point.tick);
        putU16le(writer, static_cast<uint16_t>(i < envelope.points ? point.value + offset : 0));
    }
}

uint8_t envelopePointCount(const InstrumentEnvelope& envelope)
{
    return envelope.points > xmEnvelopePointsMax ? static_cast<uint8_t>(xmEnvelopePointsMax) : envelope.points;
}

// XM's point indices must lie among its 12 points: those of an envelope
// of more (IT's) are held to them, the others kept as they are.
uint8_t heldIndex(uint8_t index, const InstrumentEnvelope& envelope)
{
    const uint8_t count = envelopePointCount(envelope);
    // With 25 points, 12 are kept, so index 20 becomes 11 and index 5 stays 5. An envelope that
    // fits keeps its index even when that lies past its last point.
    return envelope.points > count && index >= count ? static_cast<uint8_t>(count - 1) : index;
}

// Translates the module's flag bits one by one, so the two sets of bit values need not agree.
uint8_t envelopeType(const InstrumentEnvelope& envelope)
{
    return static_cast<uint8_t>(((envelope.flags & envelopeOn) ? xiEnvelopeOn : 0) | ((envelope.flags & envelopeSustain) ? xiEnvelopeSustain : 0) |
                                ((envelope.flags & envelopeLoop) ? xiEnvelopeLoop : 0));
}

// XM's waves: sine, square, ramp down, ramp up; random has none, and plays as a sine.
uint8_t xmWave(uint8_t wave)
{
    switch (wave) {
    case vibratoSquare: return 1;
    case vibratoRampDown: return 2;
    case vibratoRampUp: return 3;
    default: return 0;
    }
}

uint32_t pointBytesOf(const DecodedSample& sample) { return sample.bits / 8u; }

// Writes the xiSampleHeaderBytes of one sample. `changes` is only added to, so that one variable
// can gather the bits of a whole instrument.
void putSampleHeader(FileWriter& writer, const DecodedSample& sample, uint8_t& changes)
{
    const SampleSettings settings = settingsOf(sample);
    const SampleLoop loop = singleLoop(sample, false, changes);  // XM loops forward or ping-pong
    const uint32_t pointBytes = pointBytesOf(sample);
    if (sample.channels == 2) changes |= changeMixedToMono;
    const XmTuning tuning = xmTuning(settings, sample.rate);
    uint8_t type = static_cast<uint8_t>(loop.kind == loopForward ? xiLoopForward : loop.kind == loopPingPong ? xiLoopPingPong : 0);
    if (sample.bits == 16) type |= xiSample16Bit;
    // Lengths and loop positions are in bytes, and the loop is stored as start and length: frames
    // 100 to 300 of a 16-bit sample give 200 and 400. Channels do not count, as putDeltaPoints
    // writes one point per frame.
    putU32le(writer, sample.frames * pointBytes);
    putU32le(writer, loop.start * pointBytes);
    putU32le(writer, (loop.end - loop.start) * pointBytes);
    putU8(writer, settings.volume);
    putU8(writer, static_cast<uint8_t>(tuning.finetune));
    putU8(writer, type);
    // 128 is the centre, written when the sample sets no pan of its own.
    putU8(writer, static_cast<uint8_t>(settings.panOn ? (settings.pan > 255 ? 255 : settings.pan) : 128));
    putU8(writer, static_cast<uint8_t>(tuning.relativeNote));
    putU8(writer, 0);
    putPaddedText(writer, sample.name, xiNameBytes, '\0');
}

// The points, each the difference from the one before; stereo averaged.
void putDeltaPoints(FileWriter& writer, const DecodedSample& sample)
{
    const uint32_t pointBytes = pointBytesOf(sample);
    uint8_t* out = takeBytes(writer, sample.frames * pointBytes);
    if (!out) return;
    int32_t previous = 0;
    for (uint32_t frame = 0; frame < sample.frames; ++frame) {
        int32_t value = decodedPoint(sample, static_cast<uint64_t>(frame) * sample.channels);
        if (sample.channels == 2) {
            const int32_t sum = value + decodedPoint(sample, static_cast<uint64_t>(frame) * 2 + 1);
            // Rounds down for both signs, where a plain division would round towards zero: a sum
            // of 3 gives 1, a sum of -3 gives -2.
            value = sum >= 0 ? sum / 2 : -((-sum + 1) / 2);
        }
        // The delta may exceed the point's width; the casts below keep its low bits, and a
        // reader's sum wraps back to the right value. In 8 bits, -100 to 100 is 200, stored as
        // 0xC8 or -56, and -100 - 56 wraps to 100.
        const int32_t delta = value - previous;
        previous = value;
        if (pointBytes == 1) {
            out[frame] = static_cast<uint8_t>(delta);
        } else {
            // Low byte first, whatever the machine's byte order: a delta of -300 is 0xFED4, stored
            // as D4 FE.
            out[2 * frame] = static_cast<uint8_t>(delta);
            out[2 * frame + 1] = static_cast<uint8_t>(static_cast<uint16_t>(delta) >> 8);
        }
    }
}

} // namespace

// Sizes the whole file first, obtains its block, then fills it front to back. The size sum and the
// writes below must agree, so a field added to one has to be added to the other.
SampleFileResult buildXiFile(const InstrumentSource& source, const char* toolName, SampleFile& file, uint32_t& droppedSamples)
{
    const ModuleInstrument& instrument = *source.instrument;
    const uint32_t count = source.sampleCount < xiSamplesMax ? source.sampleCount : xiSamplesMax;
    // Set before anything can fail, so the caller has it whatever the result: 20 samples keep 16
    // and drop 4.
    droppedSamples = source.sampleCount - count;
    uint64_t size = xiHeaderBytes + static_cast<uint64_t>(count) * xiSampleHeaderBytes;
    for (uint32_t i = 0; i < count; ++i) {
        const DecodedSample& sample = source.samples[i].sample;
        // Summed in 64 bits, so that many long samples cannot wrap the total before
        // obtainSampleFile judges it.
        size += static_cast<uint64_t>(sample.frames) * pointBytesOf(sample);
    }
    const SampleFileStatus status = obtainSampleFile(size, file);
    if (status != sampleFileBuilt) return {status, 0};

    // XI keeps one vibrato for the instrument: XM's own, else that of the
    // first sample with points.
    SampleVibrato vibrato = instrument.vibrato;
    // If no kept sample has points either, the instrument's vibrato stays.
    for (uint32_t i = 0; i < count && !instrument.ownSamples; ++i)
        if (source.samples[i].sample.frames) {
            vibrato = settingsOf(source.samples[i].sample).vibrato;
            break;
        }
    const InstrumentEnvelope& volume = instrument.envelopes[envelopeVolume];
    const InstrumentEnvelope& panning = instrument.envelopes[envelopePanning];

    FileWriter writer = makeWriter(file.bytes, file.size);
    // 21 characters, without the literal's zero byte.
    putBytes(writer, "Extended Instrument: ", 21);
    putPaddedText(writer, instrument.name, xiNameBytes, ' ');
    putU8(writer, 0x1a);
    putPaddedText(writer, toolName, xiToolBytes, ' ');
    putU16le(writer, xiVersion);
    for (int note = 0; note < xmNotes; ++note) {
        // Sample numbers count from 1, with 0 for none, while the file counts from 0: number 3 is
        // written as 2. A number beyond the kept samples is written as 0.
        const uint32_t number = instrumentSampleNumber(source, instrument.keymap[xmFirstNote + note].sample);
        putU8(writer, static_cast<uint8_t>(number && number <= count ? number - 1 : 0));
    }
    putEnvelopePoints(writer, volume, 0);
    // Panning values are centred on 0 in memory and on 32 in the file, so -32 to 32 becomes 0 to
    // 64.
    putEnvelopePoints(writer, panning, 32);
    putU8(writer, envelopePointCount(volume));
    putU8(writer, envelopePointCount(panning));
    putU8(writer, heldIndex(volume.sustainStart, volume));
    putU8(writer, heldIndex(volume.loopStart, volume));
    putU8(writer, heldIndex(volume.loopEnd, volume));
    putU8(writer, heldIndex(panning.sustainStart, panning));
    putU8(writer, heldIndex(panning.loopStart, panning));
    putU8(writer, heldIndex(panning.loopEnd, panning));
    putU8(writer, envelopeType(volume));
    putU8(writer, envelopeType(panning));
    putU8(writer, xmWave(vibrato.wave));
    putU8(writer, vibrato.sweep);
    // Halved, then held to 15: a depth of 20 gives 10, one of 64 gives 15.
    putU8(writer, static_cast<uint8_t>(vibrato.depth / 2 > 15 ? 15 : vibrato.depth / 2));
    putU8(writer, vibrato.speed > 63 ? 63 : vibrato.speed);
    putU16le(writer, instrument.fadeOut > xiFadeOutMax ? xiFadeOutMax : instrument.fadeOut);
    putZeros(writer, xiReservedBytes);
    putU16le(writer, static_cast<uint16_t>(count));

    uint8_t changes = 0;
    // The headers of all kept samples come before the first sample's points, hence two loops; both
    // must run in the same order, since only position ties points to their header.
    for (uint32_t i = 0; i < count; ++i) putSampleHeader(writer, source.samples[i].sample, changes);
    for (uint32_t i = 0; i < count; ++i) putDeltaPoints(writer, source.samples[i].sample);
    return finishedFile(writer, file, changes);
}
