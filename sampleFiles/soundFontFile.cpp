// The SoundFont 2.04 writer: a RIFF "sfbk" form with its INFO list, the
// sample data list ("sdta": one "smpl" chunk of 16-bit points) and the
// preset data list ("pdta": the nine record chunks, each closed by its
// terminal record), laid out field by field from named sizes.
#include "sampleFiles/soundFontFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sampleFiles/fileWriter.h"
#include "sampleFiles/sampleFile.h"

namespace {

// Writes a whole bank as one SoundFont file in memory, in two passes. layOut first counts points,
// zones, generators and sample headers and derives the exact file size; buildSoundFontFile checks
// those counts against the format's index widths, obtains the memory and has the put functions
// fill it strictly front to back. Counting and writing walk the bank separately, so both must
// leave out the same samples and regions, which playable, regionZones and zoneGeneratorCount
// decide for them. A disagreement in total size shows at the end, and the file is then released.
constexpr uint32_t chunkHeadBytes = 8;
constexpr uint32_t listHeadBytes = 12;       // "LIST", size, list type
constexpr uint32_t riffFormBytes = 12;       // "RIFF", size, "sfbk"
constexpr uint32_t nameBytes = 20;           // preset, instrument and sample names
constexpr uint32_t presetHeaderBytes = 38;
constexpr uint32_t bagBytes = 4;
constexpr uint32_t modulatorBytes = 10;
constexpr uint32_t generatorBytes = 4;
constexpr uint32_t instrumentHeaderBytes = 22;
constexpr uint32_t sampleHeaderBytes = 46;
constexpr uint32_t trailingZeroPoints = 46;  // silence every sample is followed by
constexpr uint32_t infoTextLimit = 256;      // INFO texts, the zero byte included
constexpr uint32_t presetsPerBank = 128;
constexpr uint16_t versionMajor = 2, versionMinor = 4;
constexpr const char* soundEngine = "EMU8000";

// Generator operators.
constexpr uint16_t genPan = 17;
constexpr uint16_t genDelayVolEnv = 33;
constexpr uint16_t genAttackVolEnv = 34;
constexpr uint16_t genHoldVolEnv = 35;
constexpr uint16_t genDecayVolEnv = 36;
constexpr uint16_t genSustainVolEnv = 37;
constexpr uint16_t genReleaseVolEnv = 38;
constexpr uint16_t genInstrument = 41;
constexpr uint16_t genKeyRange = 43;
constexpr uint16_t genInitialAttenuation = 48;
constexpr uint16_t genCoarseTune = 51;
constexpr uint16_t genSampleId = 53;
constexpr uint16_t genSampleModes = 54;
// Must equal the number of generators putZone writes without the coarse tune; the igen chunk's
// size and the offsets in ibag are both reckoned from it.
constexpr uint32_t zoneGenerators = 11;      // every zone's, coarse tune aside

constexpr uint16_t modesNoLoop = 0, modesLoop = 1, modesSustainLoop = 3;
constexpr uint16_t sampleMono = 1, sampleRight = 2, sampleLeft = 4;

// Envelope times in timecents, 1200 x log2(seconds), within the ranges the
// format gives each stage; 0 seconds is the shortest time it has.
constexpr int32_t shortestTimecents = -12000;
constexpr int32_t longestDelayTimecents = 5000, longestHoldTimecents = 5000, longestTimecents = 8000;
constexpr double silentCentibels = 1440;     // the deepest attenuation
constexpr double fullScaleCentibels = 1000;  // the fall a decay or release time is given for

// One second is 0, two are 1200, half a second is -1200. The longest release, 100 seconds, comes
// to 7973 and so fits under 8000, while a delay of 20 seconds (5186) is cut to 5000. The test is
// written so that zero, negative and NaN times take the shortest value and stay away from the
// logarithm.
int16_t timecents(double seconds, int32_t longest)
{
    if (!(seconds > 0.001)) return static_cast<int16_t>(shortestTimecents);
    return static_cast<int16_t>(std::clamp<double>(std::round(1200.0 * std::log2(seconds)), shortestTimecents, longest));
}

// Attenuation in tenths of a decibel: level 1 gives 0, 0.5 about 60.2, 0.1 gives 200. A level
// above 1 also gives 0, since an attenuation can't make a sound louder.
double centibels(double level)
{
    if (!(level > 0)) return silentCentibels;
    return std::clamp(-200.0 * std::log10(level), 0.0, silentCentibels);
}

// One sample as the file stores it: the points it gives, the loop and how
// it plays.
struct StoredSample {
    uint32_t frames;     // the points of one channel, a ping-pong loop unrolled
    SampleLoop loop;     // in those points; kind loopForward or loopNone
    uint16_t modes;
    uint8_t changes;
};

// Depends on the sample alone, so layOut and the functions that write points, zones and headers
// can each call it again and get the same frame count and loop.
StoredSample storedSample(const DecodedSample& sound)
{
    StoredSample stored = {sound.frames, {0, 0, loopNone, {}}, modesNoLoop, 0};
    bool sustain = false;
    const SampleLoop loop = samplerLoop(sound, sustain);
    if (loop.kind == loopNone) return stored;
    if (!sustain && keptSustainLoop(sound).kind != loopNone) stored.changes |= changeSustainLoopDropped;
    // Mode 3 loops while the key is down and then plays the rest of the sample; mode 1 goes on
    // looping through the release.
    stored.modes = sustain ? modesSustainLoop : modesLoop;
    stored.loop = SampleLoop{loop.start, loop.end, loopForward, {}};
    if (loop.kind == loopPingPong) {
        // The loop's frames backwards follow its end; the loop then spans both.
        const uint32_t length = loop.end - loop.start;
        // With 300 frames and a loop of 100..200, the stored sample has 400 frames and a forward
        // loop of 100..300; the last 100 frames move behind it.
        stored.frames += length;
        stored.loop.end += length;
        stored.changes |= changePingPongUnrolled;
    }
    return stored;
}

int16_t wordAt(const DecodedSample& sound, uint32_t frame, uint32_t channel)
{
    // Channels are interleaved, so frame 10 of the second channel of a stereo sample is point 21.
    // The product is taken in 64 bits because frames times channels can pass 32.
    const int32_t point = decodedPoint(sound, static_cast<uint64_t>(frame) * sound.channels + channel);
    // Eight-bit points are spread over the 16-bit range: -128 becomes -32768 and 127 becomes
    // 32512.
    return static_cast<int16_t>(sound.bits == 8 ? point * 256 : point);
}

// Low byte first, whatever the machine's own order. The pointer is taken by reference, so
// successive calls fill successive words.
void putWord(uint8_t*& at, int16_t word)
{
    *at++ = static_cast<uint8_t>(word);
    *at++ = static_cast<uint8_t>(static_cast<uint16_t>(word) >> 8);
}

// One channel's points as the file stores them: up to the loop's end, then
// for an unrolled ping-pong loop its frames backwards, then the rest.
void putChannel(uint8_t* at, const DecodedSample& sound, const StoredSample& stored, uint32_t channel)
{
    // The source loop is asked for again because stored.loop already spans the unrolled copy and
    // no longer tells where the backward part begins.
    bool sustain = false;
    const SampleLoop loop = samplerLoop(sound, sustain);
    const bool unrolled = stored.frames != sound.frames;
    const uint32_t loopEnd = unrolled ? loop.end : sound.frames;
    for (uint32_t frame = 0; frame < loopEnd; ++frame) putWord(at, wordAt(sound, frame, channel));
    if (!unrolled) return;
    // Runs from the loop's last frame down to its first: a loop of 2..5 gives 4, 3, 2. Comparing
    // before the decrement lets the unsigned counter stop correctly at a loop start of 0.
    for (uint32_t frame = loop.end; frame-- > loop.start;) putWord(at, wordAt(sound, frame, channel));
    // The frames after the loop are kept for a sustain loop, which plays on into them at the
    // release. The three runs together make exactly stored.frames words.
    for (uint32_t frame = loop.end; frame < sound.frames; ++frame) putWord(at, wordAt(sound, frame, channel));
}

// Decides for every walk over the samples whether one is in the file; a walk with a test of its
// own would shift the point and header positions of all later samples.
bool playable(const SamplerSample& sample) { return sample.sound.frames > 0 && sample.sound.data; }

// The zones of a region: none for a sample without points, one per channel.
uint32_t regionZones(const SamplerBank& bank, const SamplerRegion& region)
{
    // The index is checked before it is used, so a region that names no sample of the bank simply
    // yields no zones.
    if (region.sample >= bank.sampleCount || !playable(bank.samples[region.sample])) return 0;
    return bank.samples[region.sample].sound.channels == 2 ? 2 : 1;
}

// A stereo region with a key shift thus counts 12 generators for each of its two zones, 24 in all.
// The condition has to match the one in putZone.
uint32_t zoneGeneratorCount(const SamplerRegion& region) { return zoneGenerators + (region.transpose ? 1 : 0); }

// Every count and offset the layout needs, worked out once.
struct Layout {
    // Counts both channels of stereo samples and the zero points that follow each channel.
    uint64_t points;          // the smpl chunk's 16-bit words
    uint32_t sampleHeaders;   // without the terminal one
    uint32_t zones;           // instrument zones
    uint32_t generators;      // instrument generators
    // Text lengths without the zero byte. Within this struct the name hides the 20-byte constant
    // nameBytes.
    uint32_t nameBytes, toolBytes;
    // Each list's size includes its own 12-byte head, so the three and the RIFF head add up to the
    // file.
    uint64_t infoBytes, sdtaBytes, pdtaBytes, fileBytes;
};

// A text of 7 bytes takes 16: the chunk head, the text and its zero byte. One of 8 takes 18, as
// the zero byte makes it odd and a pad follows.
uint32_t infoTextBytes(uint32_t length) { return static_cast<uint32_t>(chunkHeadBytes + paddedBytes(length + 1)); }

uint32_t clippedText(const char* text)
{
    // The longest text is 254 bytes: 255 with the zero byte, 256 with the pad, just at the limit.
    return std::min<uint32_t>(storedTextBytes(text), infoTextLimit - 2);  // room for the zero byte and the pad
}

Layout layOut(const SamplerBank& bank)
{
    Layout layout = {};
    for (uint32_t i = 0; i < bank.sampleCount; ++i) {
        if (!playable(bank.samples[i])) continue;
        // Anything but two channels is stored as one; putSampleData and regionZones choose the
        // same way.
        const uint32_t channels = bank.samples[i].sound.channels == 2 ? 2 : 1;
        layout.points += static_cast<uint64_t>(storedSample(bank.samples[i].sound).frames + trailingZeroPoints) * channels;
        layout.sampleHeaders += channels;
    }
    for (uint32_t i = 0; i < bank.instrumentCount; ++i) {
        const SamplerInstrument& instrument = bank.instruments[i];
        for (uint32_t r = 0; r < instrument.regionCount; ++r) {
            const uint32_t zones = regionZones(bank, instrument.regions[r]);
            layout.zones += zones;
            layout.generators += zones * zoneGeneratorCount(instrument.regions[r]);
        }
    }
    layout.nameBytes = clippedText(bank.name);
    layout.toolBytes = clippedText(bank.toolName);
    // Follows putInfo chunk by chunk. The 4 is the body of "ifil", the 8 the length of "Untitled",
    // and a bank without a tool name has no "ISFT" chunk at all.
    layout.infoBytes = listHeadBytes + chunkHeadBytes + 4 + infoTextBytes(static_cast<uint32_t>(std::strlen(soundEngine))) +
                       infoTextBytes(layout.nameBytes ? layout.nameBytes : 8) + (layout.toolBytes ? infoTextBytes(layout.toolBytes) : 0);
    layout.sdtaBytes = listHeadBytes + chunkHeadBytes + 2 * layout.points;
    const uint64_t presets = bank.instrumentCount;
    // Each record chunk has one record more than its content, the terminal one, and the two
    // modulator chunks have nothing else. One instrument with one mono region and no key shift
    // comes to 388 bytes. All record sizes are even, so no chunk needs a pad.
    layout.pdtaBytes = listHeadBytes + 9 * chunkHeadBytes + (presets + 1) * presetHeaderBytes + (presets + 1) * bagBytes +
                       modulatorBytes + (presets + 1) * generatorBytes + (bank.instrumentCount + 1) * instrumentHeaderBytes +
                       (static_cast<uint64_t>(layout.zones) + 1) * bagBytes + modulatorBytes +
                       (static_cast<uint64_t>(layout.generators) + 1) * generatorBytes +
                       (static_cast<uint64_t>(layout.sampleHeaders) + 1) * sampleHeaderBytes;
    layout.fileBytes = riffFormBytes + layout.infoBytes + layout.sdtaBytes + layout.pdtaBytes;
    return layout;
}

// The field is always 20 bytes. At most 19 come from the name, so at least one zero closes it.
void putName(FileWriter& writer, const std::string& name)
{
    const uint32_t length = std::min<uint32_t>(static_cast<uint32_t>(name.size()), nameBytes - 1);
    putBytes(writer, name.data(), length);
    putZeros(writer, nameBytes - length);
}

// A stored name, or `fallback` and the number for an empty one.
std::string nameOr(const char* text, const char* fallback, uint32_t number)
{
    const uint32_t length = storedTextBytes(text);
    if (length) return std::string(text, length);
    return std::string(fallback) + " " + std::to_string(number);
}

void putInfoText(FileWriter& writer, const char* tag, const char* text, uint32_t length)
{
    putTag(writer, tag);
    // The size written counts the zero byte and the pad as part of the text, which keeps it even:
    // 8 for "EMU8000", 10 for "Untitled".
    putU32le(writer, static_cast<uint32_t>(paddedBytes(length + 1)));
    putBytes(writer, text, length);
    putZeros(writer, static_cast<uint32_t>(paddedBytes(length + 1) - length));
}

// Takes the whole list's size, head included, and writes it less the tag and size field.
// putChunkHead, by contrast, takes the body's size alone.
void putList(FileWriter& writer, const char* type, uint64_t bytes)
{
    putTag(writer, "LIST");
    putU32le(writer, static_cast<uint32_t>(bytes - chunkHeadBytes));
    putTag(writer, type);
}

void putChunkHead(FileWriter& writer, const char* tag, uint64_t bodyBytes)
{
    putTag(writer, tag);
    putU32le(writer, static_cast<uint32_t>(bodyBytes));
}

// Signed amounts arrive cast to unsigned, which keeps their two's complement bits: a pan of -500
// is passed as 65036.
void putGenerator(FileWriter& writer, uint16_t operation, uint16_t amount)
{
    putU16le(writer, operation);
    putU16le(writer, amount);
}

void putRange(FileWriter& writer, uint16_t operation, uint8_t low, uint8_t high)
{
    putU16le(writer, operation);
    putU8(writer, low);
    putU8(writer, high);
}

void putInfo(FileWriter& writer, const SamplerBank& bank, const Layout& layout)
{
    putList(writer, "INFO", layout.infoBytes);
    putChunkHead(writer, "ifil", 4);
    putU16le(writer, versionMajor);
    putU16le(writer, versionMinor);
    putInfoText(writer, "isng", soundEngine, static_cast<uint32_t>(std::strlen(soundEngine)));
    if (layout.nameBytes)
        putInfoText(writer, "INAM", bank.name, layout.nameBytes);
    else
        putInfoText(writer, "INAM", "Untitled", 8);
    if (layout.toolBytes) putInfoText(writer, "ISFT", bank.toolName, layout.toolBytes);
}

void putSampleData(FileWriter& writer, const SamplerBank& bank, const Layout& layout)
{
    putList(writer, "sdta", layout.sdtaBytes);
    putChunkHead(writer, "smpl", 2 * layout.points);
    for (uint32_t i = 0; i < bank.sampleCount; ++i) {
        if (!playable(bank.samples[i])) continue;
        const DecodedSample& sound = bank.samples[i].sound;
        const StoredSample stored = storedSample(sound);
        const uint32_t channels = sound.channels == 2 ? 2 : 1;
        for (uint32_t channel = 0; channel < channels; ++channel) {
            // Space for the points and the closing zeros is taken in one piece. If the writer has
            // no room the function just returns, and buildSoundFontFile notices by the writer's
            // state at the end.
            uint8_t* at = takeBytes(writer, 2 * (stored.frames + trailingZeroPoints));
            if (!at) return;
            // A stereo sample's left points are all written before its right ones, the order in
            // which putSampleHeaders advances its positions.
            putChannel(at, sound, stored, channel);
            std::memset(at + 2 * stored.frames, 0, 2 * trailingZeroPoints);
        }
    }
}

// The instrument's own number, or its place from 1 when it has none.
uint32_t instrumentNumber(const SamplerBank& bank, uint32_t index)
{
    const uint32_t number = bank.instruments[index].number;
    return number ? number : index + 1;
}

void putPresets(FileWriter& writer, const SamplerBank& bank)
{
    const uint32_t presets = bank.instrumentCount;
    putChunkHead(writer, "phdr", (presets + 1) * presetHeaderBytes);
    // One turn past the last instrument writes the terminal record, whose bag index marks where
    // the last preset's zones end.
    for (uint32_t i = 0; i <= presets; ++i) {
        const uint32_t number = i < presets ? instrumentNumber(bank, i) : 0;
        putName(writer, i < presets ? nameOr(bank.instruments[i].name, "Instrument", number) : std::string("EOP"));
        // Numbers count from 1 and presets from 0: instrument 1 is preset 0 of bank 0, instrument
        // 128 preset 127, instrument 129 preset 0 of bank 1.
        putU16le(writer, static_cast<uint16_t>(i < presets ? (number - 1) % presetsPerBank : 0));  // preset number
        putU16le(writer, static_cast<uint16_t>(i < presets ? (number - 1) / presetsPerBank : 0));  // bank
        putU16le(writer, static_cast<uint16_t>(i));                                    // its first bag
        putZeros(writer, 12);                                                          // library, genre, morphology
    }
    putChunkHead(writer, "pbag", (presets + 1) * bagBytes);
    for (uint32_t i = 0; i <= presets; ++i) {
        putU16le(writer, static_cast<uint16_t>(i));  // one generator a preset zone
        putU16le(writer, 0);                         // no modulators
    }
    putChunkHead(writer, "pmod", modulatorBytes);
    putZeros(writer, modulatorBytes);
    putChunkHead(writer, "pgen", (presets + 1) * generatorBytes);
    // Preset i has one zone with one generator, which names instrument i, so the same index serves
    // the headers, bags and generators.
    for (uint32_t i = 0; i < presets; ++i) putGenerator(writer, genInstrument, static_cast<uint16_t>(i));
    putZeros(writer, generatorBytes);
}

// The first sample header of each sample, in the order the headers are written.
std::vector<uint32_t> firstSampleHeaders(const SamplerBank& bank)
{
    // With a stereo sample followed by two mono ones the result is 0, 2, 3. A sample that isn't
    // playable gets the next one's index, which goes unused because its regions have no zones.
    std::vector<uint32_t> first(bank.sampleCount, 0);
    uint32_t next = 0;
    for (uint32_t i = 0; i < bank.sampleCount; ++i) {
        first[i] = next;
        if (playable(bank.samples[i])) next += bank.samples[i].sound.channels == 2 ? 2 : 1;
    }
    return first;
}

void putZone(FileWriter& writer, const SamplerInstrument& instrument, const SamplerRegion& region, const StoredSample& stored,
             uint32_t sampleHeader, int16_t pan)
{
    const SamplerEnvelope& envelope = instrument.envelope;
    // At a sustain level of 0.5, 60.2 centibels down, a decay of 0.1 seconds is written as about
    // 1.66, the time the same slope needs for 1000. At a level of 0 the time stands as it is, and
    // at full level there is no decay.
    const double sustainCb = centibels(envelope.sustainLevel);
    // The format times a decay for the whole fall to silence: the time to
    // the sustain level is that share of it.
    const double decaySeconds = sustainCb > 0 ? envelope.decaySeconds * fullScaleCentibels / std::min(sustainCb, fullScaleCentibels) : 0;
    // The format wants the key range as a zone's first generator and the sample as its last; the
    // ones between may stand in another order.
    putRange(writer, genKeyRange, region.lowKey, region.highKey);
    putGenerator(writer, genInitialAttenuation, static_cast<uint16_t>(std::lround(centibels(region.gain))));
    putGenerator(writer, genPan, static_cast<uint16_t>(pan));
    putGenerator(writer, genDelayVolEnv, static_cast<uint16_t>(timecents(envelope.delaySeconds, longestDelayTimecents)));
    putGenerator(writer, genAttackVolEnv, static_cast<uint16_t>(timecents(envelope.attackSeconds, longestTimecents)));
    putGenerator(writer, genHoldVolEnv, static_cast<uint16_t>(timecents(envelope.holdSeconds, longestHoldTimecents)));
    putGenerator(writer, genDecayVolEnv, static_cast<uint16_t>(timecents(decaySeconds, longestTimecents)));
    putGenerator(writer, genSustainVolEnv, static_cast<uint16_t>(std::lround(std::min(sustainCb, fullScaleCentibels))));
    putGenerator(writer, genReleaseVolEnv, static_cast<uint16_t>(timecents(envelope.releaseSeconds, longestTimecents)));
    // Left out for a shift of 0, the format's default, just as zoneGeneratorCount leaves it out of
    // the count.
    if (region.transpose) putGenerator(writer, genCoarseTune, static_cast<uint16_t>(static_cast<int16_t>(region.transpose)));
    putGenerator(writer, genSampleModes, stored.modes);
    putGenerator(writer, genSampleId, static_cast<uint16_t>(sampleHeader));  // the last generator of a zone
}

void putInstruments(FileWriter& writer, const SamplerBank& bank, const Layout& layout)
{
    putChunkHead(writer, "inst", (bank.instrumentCount + 1) * instrumentHeaderBytes);
    // Each header holds the index of its first zone, and the next header's index ends its range.
    // An instrument without playable regions repeats the index of the one after it and so has no
    // zones.
    uint32_t zone = 0;
    for (uint32_t i = 0; i <= bank.instrumentCount; ++i) {
        putName(writer, i < bank.instrumentCount ? nameOr(bank.instruments[i].name, "Instrument", instrumentNumber(bank, i)) : std::string("EOI"));
        putU16le(writer, static_cast<uint16_t>(zone));
        if (i < bank.instrumentCount)
            for (uint32_t r = 0; r < bank.instruments[i].regionCount; ++r) zone += regionZones(bank, bank.instruments[i].regions[r]);
    }
    putChunkHead(writer, "ibag", (static_cast<uint64_t>(layout.zones) + 1) * bagBytes);
    // Counts along with the igen chunk written below: zones of 11 and 12 generators start at 0 and
    // 11, and the terminal bag holds 23. The order of instruments, regions and zones must be the
    // same in both loops.
    uint32_t generator = 0;
    for (uint32_t i = 0; i < bank.instrumentCount; ++i)
        for (uint32_t r = 0; r < bank.instruments[i].regionCount; ++r)
            for (uint32_t z = 0; z < regionZones(bank, bank.instruments[i].regions[r]); ++z) {
                putU16le(writer, static_cast<uint16_t>(generator));
                putU16le(writer, 0);
                generator += zoneGeneratorCount(bank.instruments[i].regions[r]);
            }
    putU16le(writer, static_cast<uint16_t>(generator));
    putU16le(writer, 0);
    putChunkHead(writer, "imod", modulatorBytes);
    putZeros(writer, modulatorBytes);

    putChunkHead(writer, "igen", (static_cast<uint64_t>(layout.generators) + 1) * generatorBytes);
    const std::vector<uint32_t> first = firstSampleHeaders(bank);
    for (uint32_t i = 0; i < bank.instrumentCount; ++i)
        for (uint32_t r = 0; r < bank.instruments[i].regionCount; ++r) {
            const SamplerRegion& region = bank.instruments[i].regions[r];
            const uint32_t zones = regionZones(bank, region);
            if (!zones) continue;
            const StoredSample stored = storedSample(bank.samples[region.sample].sound);
            if (zones == 1) {
                // The format's pan is in tenths of a percent, -500 to 500, so a pan of 0.25
                // becomes 125.
                const int16_t pan = static_cast<int16_t>(std::lround(std::clamp(region.pan, -1.0, 1.0) * 500));
                putZone(writer, bank.instruments[i], region, stored, first[region.sample], pan);
            } else {  // a stereo sample's channels, hard left and right
                // Both zones cover the same keys, so one note sounds the two channels together.
                // The left channel's header comes first and the right one's directly after it.
                putZone(writer, bank.instruments[i], region, stored, first[region.sample], -500);
                putZone(writer, bank.instruments[i], region, stored, first[region.sample] + 1, 500);
            }
        }
    putZeros(writer, generatorBytes);
}

void putSampleHeaders(FileWriter& writer, const SamplerBank& bank, const Layout& layout)
{
    putChunkHead(writer, "shdr", (static_cast<uint64_t>(layout.sampleHeaders) + 1) * sampleHeaderBytes);
    // Positions are counted in 16-bit points from the start of the "smpl" chunk and must advance
    // exactly as putSampleData writes.
    uint32_t point = 0, header = 0;
    for (uint32_t i = 0; i < bank.sampleCount; ++i) {
        const SamplerSample& sample = bank.samples[i];
        if (!playable(sample)) continue;
        const StoredSample stored = storedSample(sample.sound);
        const bool stereo = sample.sound.channels == 2;
        // For a stereo sample the name is cut to 17 bytes below, so that its two-letter ending
        // still fits the 19 putName keeps.
        const std::string name = nameOr(sample.sound.name, "Sample", i + 1);
        for (uint32_t channel = 0; channel < (stereo ? 2u : 1u); ++channel) {
            // A stereo pair's names differ in their last letter, as the format's readers expect.
            putName(writer, stereo ? name.substr(0, nameBytes - 3) + (channel ? "-R" : "-L") : name);
            putU32le(writer, point);
            // The end is the position after the last point, with the closing zeros outside it. The
            // loop's end is likewise one past its last frame.
            putU32le(writer, point + stored.frames);
            // A sample without a loop still names one, inside its points.
            putU32le(writer, point + (stored.loop.kind != loopNone ? stored.loop.start : 0));
            putU32le(writer, point + (stored.loop.kind != loopNone ? stored.loop.end : stored.frames));
            // The rate the points are stored at; the root key and cents that follow carry the
            // difference to the pitch the tracker plays.
            putU32le(writer, sample.sound.rate);
            putU8(writer, sample.rootKey);
            putU8(writer, static_cast<uint8_t>(sample.tuneCents));
            // A pair in headers 4 and 5 refers to each other: the left one holds 5, the right one
            // 4. A mono sample holds 0.
            putU16le(writer, static_cast<uint16_t>(stereo ? (channel ? header - 1 : header + 1) : 0));  // the other channel's header
            putU16le(writer, stereo ? (channel ? sampleRight : sampleLeft) : sampleMono);
            point += stored.frames + trailingZeroPoints;
            ++header;
        }
    }
    putName(writer, "EOS");
    putZeros(writer, sampleHeaderBytes - nameBytes);
}

} // namespace

// Gives the size without building anything, and without the limit checks, so a size here doesn't
// mean that the bank can be written.
uint64_t soundFontFileBytes(const SamplerBank& bank) { return layOut(bank).fileBytes; }

SampleFileResult buildSoundFontFile(const SamplerBank& bank, SampleFile& file)
{
    // The limits below are tested on the counts before memory is obtained, so a bank the format
    // can't index costs no allocation.
    const Layout layout = layOut(bank);
    // Zone, generator and sample header indices are 16-bit words; preset
    // numbers stay within 128 banks.
    for (uint32_t i = 0; i < bank.instrumentCount; ++i)
        if (instrumentNumber(bank, i) > presetsPerBank * presetsPerBank) return {sampleFileTooLarge, 0};
    // The bound itself is refused too, because the terminal records hold the full counts as
    // indices. Points may reach 32 bits, the width of the positions in the sample headers.
    if (layout.zones >= UINT16_MAX || layout.generators >= UINT16_MAX || layout.sampleHeaders >= UINT16_MAX ||
        bank.instrumentCount >= UINT16_MAX || layout.points > UINT32_MAX)
        return {sampleFileTooLarge, 0};
    const SampleFileStatus status = obtainSampleFile(layout.fileBytes, file);
    if (status != sampleFileBuilt) return {status, 0};

    uint8_t changes = 0;
    // Covers every sample that is written, including one no region plays.
    for (uint32_t i = 0; i < bank.sampleCount; ++i)
        if (playable(bank.samples[i])) changes |= storedSample(bank.samples[i].sound).changes;

    FileWriter writer = makeWriter(file.bytes, file.size);
    putTag(writer, "RIFF");
    // The RIFF size leaves out its own tag and size field, 8 bytes.
    putU32le(writer, file.size - chunkHeadBytes);
    putTag(writer, "sfbk");
    putInfo(writer, bank, layout);
    putSampleData(writer, bank, layout);
    // This list is opened here because three functions share its body; the other two lists open
    // their own.
    putList(writer, "pdta", layout.pdtaBytes);
    putPresets(writer, bank);
    putInstruments(writer, bank, layout);
    putSampleHeaders(writer, bank, layout);
    // The position must land exactly on the size layOut foresaw. Short or over, the sizes already
    // written would be wrong, so the memory is given back and the caller gets no half-built file.
    if (writer.failed || writer.position != file.size) {
        releaseSampleFile(file);
        return {sampleFileTooLarge, 0};
    }
    return {sampleFileBuilt, changes};
}
