// The listing's instruments and sample settings: IT's and XM's instrument
// headers read into the model field by field, each format's sample settings,
// and damaged headers mended within the format's limits, never read outside
// the image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/byteImage.h"
#include "fixtures/modBuilder.h"
#include "fixtures/s3mBuilder.h"
#include "scan/sampleListing.h"

namespace {

// ------------------------------------------------------------------ IT

struct ItEnvelopePlan {
    // A count of 0 makes the builder write the number of points, so a plan sets it only to store a
    // number that disagrees with them. The loop and sustain fields are indices into the points,
    // not ticks.
    uint8_t flags = 0, count = 0, loopStart = 0, loopEnd = 0, sustainStart = 0, sustainEnd = 0;
    std::vector<std::pair<int8_t, uint16_t>> points;  // value, tick
};

struct ItInstrumentPlan {
    std::string name = "instrument";
    // Bit 7 of dfp switches the default pan off, so 0x80 | 32 is a centre pan that is not in use.
    // A sample's pan byte uses the same bit the other way round: there, set means on.
    uint8_t nna = 0, dct = 0, dca = 0, pps = 0, ppc = 60, gbv = 128, dfp = 0x80 | 32, rv = 0, rp = 0, ifc = 0, ifr = 0;
    uint16_t fadeOut = 0;
    std::vector<std::pair<uint8_t, uint8_t>> keys;  // 120 pairs of note and sample; default: each key its own note, sample 1
    ItEnvelopePlan envelopes[3];
};

// The builder stores 8-bit mono data, so frames is also the number of data bytes. The four vibrato
// bytes go into the header in the order speed, depth, rate and wave.
struct ItSample {
    std::string name = "sample";
    uint8_t globalVolume = 64, volume = 64, pan = 32, vibrato[4] = {0, 0, 0, 0};
    uint32_t frames = 32, rate = 8363;
};

// Header, one order, the instrument and sample tables, the instruments, the
// sample headers, 8-bit data. `compatible` below 0x200 lays the instruments
// out as IT 1 does (the test writes those bytes itself).
ByteImage itModule(const std::vector<ItInstrumentPlan>& instruments, const std::vector<ItSample>& samples, uint16_t flags = 0x0d)
{
    ByteImage image;
    image.putText(0, "IMPM");
    image.putU16le(32, 1);
    image.putU16le(34, static_cast<uint16_t>(instruments.size()));
    image.putU16le(36, static_cast<uint16_t>(samples.size()));
    image.putU16le(40, 0x0214);
    // This word picks the instrument layout. The IT 1 test writes 0x0100 over it after the build
    // and then rearranges the header bytes to match.
    image.putU16le(42, 0x0214);
    // Bit 0x04 puts the module in instrument mode. The default 0x0d has it and 0x09 does not,
    // which is how a test asks for sample mode.
    image.putU16le(44, flags);
    image.putU8(192, 255);
    // The order list starts at 192 and holds a single byte, the end mark 255, so the pointer
    // tables begin at 193: first the instruments' 4-byte offsets, then the samples'.
    const size_t table = 193;
    size_t at = table + 4 * (instruments.size() + samples.size());
    for (size_t i = 0; i < instruments.size(); ++i, at += 554) {
        const ItInstrumentPlan& p = instruments[i];
        image.putU32le(table + 4 * i, static_cast<uint32_t>(at));
        image.putText(at, "IMPI");
        image.putText(at + 4, "INSTR.ITI");
        image.putU8(at + 17, p.nna);
        image.putU8(at + 18, p.dct);
        image.putU8(at + 19, p.dca);
        image.putU16le(at + 20, p.fadeOut);
        image.putU8(at + 22, p.pps);
        image.putU8(at + 23, p.ppc);
        image.putU8(at + 24, p.gbv);
        image.putU8(at + 25, p.dfp);
        image.putU8(at + 26, p.rv);
        image.putU8(at + 27, p.rp);
        image.putText(at + 32, p.name);
        image.putU8(at + 58, p.ifc);
        image.putU8(at + 59, p.ifr);
        for (int key = 0; key < 120; ++key) {
            // Keys beyond the plan's list fall back to their own note and sample 1, so a plan
            // without keys still refers to a sample and needs a module with at least one.
            const auto entry = key < static_cast<int>(p.keys.size()) ? p.keys[key] : std::make_pair(static_cast<uint8_t>(key), uint8_t{1});
            image.putU8(at + 64 + 2 * key, entry.first);
            image.putU8(at + 65 + 2 * key, entry.second);
        }
        for (int kind = 0; kind < 3; ++kind) {
            const ItEnvelopePlan& e = p.envelopes[kind];
            // The key table takes 240 bytes from 64 to 303. Each envelope then takes 82: 6 bytes
            // of settings, 25 points of 3 bytes and one spare. The three end at 304 + 246 = 550,
            // inside the 554 bytes of a header.
            const size_t envelope = at + 304 + 82 * kind;
            image.putU8(envelope, e.flags);
            // A planned count is stored unchecked, even when it is larger than the points written.
            // That is how a damaged envelope is made.
            image.putU8(envelope + 1, e.count ? e.count : static_cast<uint8_t>(e.points.size()));
            image.putU8(envelope + 2, e.loopStart);
            image.putU8(envelope + 3, e.loopEnd);
            image.putU8(envelope + 4, e.sustainStart);
            image.putU8(envelope + 5, e.sustainEnd);
            // The bound of 25 keeps a long list of points from running into the next envelope.
            for (size_t k = 0; k < e.points.size() && k < 25; ++k) {
                image.putU8(envelope + 6 + 3 * k, static_cast<uint8_t>(e.points[k].first));
                image.putU16le(envelope + 7 + 3 * k, e.points[k].second);
            }
        }
    }
    const size_t headers = at;
    // Sample data starts behind the last of the 80-byte headers, and each sample's block follows
    // the one before without a gap.
    size_t data = headers + 80 * samples.size();
    for (size_t i = 0; i < samples.size(); ++i) {
        const ItSample& s = samples[i];
        const size_t h = headers + 80 * i;
        image.putU32le(table + 4 * (instruments.size() + i), static_cast<uint32_t>(h));
        image.putText(h, "IMPS");
        image.putU8(h + 17, s.globalVolume);
        image.putU8(h + 18, 0x01);
        image.putU8(h + 19, s.volume);
        image.putText(h + 20, s.name);
        image.putU8(h + 46, 0x01);
        image.putU8(h + 47, s.pan);
        image.putU32le(h + 48, s.frames);
        image.putU32le(h + 60, s.rate);
        image.putU32le(h + 72, static_cast<uint32_t>(data));
        for (int k = 0; k < 4; ++k) image.putU8(h + 76 + k, s.vibrato[k]);
        // Data bytes are only reserved, not given values, since these tests look at headers.
        // Without the space the data offsets would point past the end of the image.
        image.ensure(data + s.frames);
        data += s.frames;
    }
    return image;
}

// Lists in two passes: a call with no room returns the number of instruments, and a second call
// fills a vector of that size. Both passes must agree on the number, so each test that uses this
// helper checks that as well.
std::vector<ModuleInstrument> instrumentsOf(const std::vector<uint8_t>& bytes)
{
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    std::vector<ModuleInstrument> out(listModuleInstruments(bytes.data(), size, nullptr, 0));
    EXPECT_EQ(listModuleInstruments(bytes.data(), size, out.data(), static_cast<uint32_t>(out.size())), out.size());
    return out;
}

// Works in two passes like instrumentsOf, but the number comes back in listing.found, not as the
// return value. The first call must therefore come before the vector is sized.
std::vector<ListedSample> samplesOf(const std::vector<uint8_t>& bytes)
{
    ModuleListing listing{};
    listModuleSamples(bytes.data(), static_cast<uint32_t>(bytes.size()), listing, nullptr, 0);
    std::vector<ListedSample> out(listing.found);
    listModuleSamples(bytes.data(), static_cast<uint32_t>(bytes.size()), listing, out.data(), listing.found);
    return out;
}

// A header with values inside IT's limits, expected to read with no repairs. Tests copy it and
// spoil one thing, so a repair they see comes from that change. Its keys use samples 1 and 2, so a
// module needs two samples for it to count as whole.
ItInstrumentPlan richItInstrument()
{
    ItInstrumentPlan p;
    p.name = "lead";
    // The separation is a signed byte: -5 is stored as 251 and must come back as -5.
    p.nna = 2, p.dct = 1, p.dca = 2, p.fadeOut = 200, p.pps = static_cast<uint8_t>(-5), p.ppc = 48, p.gbv = 100, p.dfp = 40;
    p.rv = 10, p.rp = 20, p.ifc = 0x80 | 90, p.ifr = 0x80 | 30;
    for (int key = 0; key < 120; ++key) p.keys.push_back({static_cast<uint8_t>(key), static_cast<uint8_t>(key < 60 ? 1 : 2)});
    p.keys[100] = {110, 2};  // a key that plays another note
    // The note 255 is out of range, yet it is expected to cause no repair because the key has
    // sample 0. The model gives the key its own note, 5. The same kind of note on a key that plays
    // a sample is reported as repairNote.
    p.keys[5] = {255, 0};    // a key that plays nothing, its note as trackers leave it
    // On, loop, sustain and carry are all set. The loop runs over points 0 to 1 and the sustain
    // over 1 to 2, so that mixing up the two pairs of indices would show.
    p.envelopes[0] = {0x01 | 0x02 | 0x04 | 0x08, 0, 0, 1, 1, 2, {{64, 0}, {32, 10}, {0, 20}}};
    p.envelopes[1] = {0x01, 0, 0, 0, 0, 0, {{-32, 0}, {32, 7}}};
    // Bit 0x80 turns the pitch envelope into a filter envelope, and the model reports it as
    // envelopeFilter.
    p.envelopes[2] = {0x01 | 0x80, 0, 0, 0, 0, 0, {{-32, 0}, {32, 5}}};
    return p;
}

} // namespace

TEST(InstrumentListing, ItInstrumentHeadersGiveEveryField)
{
    const ByteImage image = itModule({richItInstrument()}, {ItSample{}, ItSample{}});
    const std::vector<ModuleInstrument> instruments = instrumentsOf(image.bytes);
    ASSERT_EQ(instruments.size(), 1u);
    const ModuleInstrument& i = instruments[0];
    EXPECT_EQ(i.slot, 1u);
    EXPECT_STREQ(i.name, "lead");
    EXPECT_STREQ(i.fileName, "INSTR.ITI");
    EXPECT_EQ(i.repairs, 0);
    EXPECT_EQ(i.newNoteAction, newNoteOff);
    EXPECT_EQ(i.duplicateCheck, duplicateNote);
    EXPECT_EQ(i.duplicateAction, duplicateFade);
    // The model keeps fade-out on XM's scale, where XM's own word passes unchanged. IT 2's unit is
    // 32 of those, so 200 becomes 6400; IT 1's is 64, so 100 gives the same 6400.
    EXPECT_EQ(i.fadeOut, 200 * 32);
    EXPECT_EQ(i.pitchPanSeparation, -5);
    EXPECT_EQ(i.pitchPanCentre, 48);
    EXPECT_EQ(i.globalVolume, 100);
    EXPECT_EQ(i.defaultPan, 40);
    EXPECT_TRUE(i.defaultPanOn);
    EXPECT_EQ(i.randomVolume, 10);
    EXPECT_EQ(i.randomPan, 20);
    EXPECT_EQ(i.filterCutoff, 0x80 | 90);
    EXPECT_EQ(i.filterResonance, 0x80 | 30);
    EXPECT_EQ(i.keymap[0].sample, 1);
    EXPECT_EQ(i.keymap[60].sample, 2);
    EXPECT_EQ(i.keymap[100].note, 110);
    EXPECT_EQ(i.keymap[5].sample, 0);
    EXPECT_EQ(i.keymap[5].note, 5);
    const InstrumentEnvelope& volume = i.envelopes[envelopeVolume];
    EXPECT_EQ(volume.flags, envelopeOn | envelopeLoop | envelopeSustain | envelopeCarry);
    // The count is asserted, not just expected, because the lines below index the points.
    ASSERT_EQ(volume.points, 3);
    EXPECT_EQ(volume.point[1].tick, 10);
    EXPECT_EQ(volume.point[1].value, 32);
    EXPECT_EQ(volume.loopEnd, 1);
    EXPECT_EQ(volume.sustainStart, 1);
    EXPECT_EQ(volume.sustainEnd, 2);
    EXPECT_EQ(i.envelopes[envelopePanning].point[0].value, -32);
    EXPECT_EQ(i.envelopes[envelopePitch].flags, envelopeOn | envelopeFilter);
    EXPECT_EQ(i.envelopes[envelopePitch].point[1].tick, 5);

    // In sample mode the same headers are not the module's instruments.
    const ByteImage sampleMode = itModule({richItInstrument()}, {ItSample{}}, 0x09);
    EXPECT_TRUE(instrumentsOf(sampleMode.bytes).empty());
}

// The first four plans each carry one fault, and the fifth has values that are merely out of
// range. Comparing repairs for equality, not testing a bit, also shows that nothing else in the
// header was reported.
TEST(InstrumentListing, DamagedInstrumentHeadersAreMendedAndSaySo)
{
    ItInstrumentPlan points = richItInstrument();
    points.envelopes[0].count = 200;                    // past 25 points
    ItInstrumentPlan indices = richItInstrument();
    indices.envelopes[0].loopEnd = 40;                  // past the last of 3 points, loop on
    ItInstrumentPlan missing = richItInstrument();
    missing.keys[0] = {0, 9};                           // sample 9 of a module of 2
    ItInstrumentPlan note = richItInstrument();
    note.keys[1] = {130, 1};                            // a note past B-9 that plays a sample
    ItInstrumentPlan ranges = richItInstrument();
    ranges.envelopes[1].points = {{100, 0}};            // a pan past the right
    ranges.gbv = 255;
    const ByteImage image = itModule({points, indices, missing, note, ranges}, {ItSample{}, ItSample{}});
    const std::vector<ModuleInstrument> instruments = instrumentsOf(image.bytes);
    ASSERT_EQ(instruments.size(), 5u);
    EXPECT_EQ(instruments[0].repairs, repairEnvelopePoints);
    EXPECT_EQ(instruments[0].envelopes[envelopeVolume].points, envelopePointsMax);
    EXPECT_EQ(instruments[1].repairs, repairEnvelopeIndices);
    // The loop end is pulled back to the last of the 3 points, index 2, and the loop is not
    // dropped.
    EXPECT_EQ(instruments[1].envelopes[envelopeVolume].loopEnd, 2);
    EXPECT_EQ(instruments[2].repairs, repairMissingSample);
    EXPECT_EQ(instruments[2].keymap[0].sample, 0);
    EXPECT_EQ(instruments[3].repairs, repairNote);
    // The mended key plays its own note, 1, where the header had 130.
    EXPECT_EQ(instruments[3].keymap[1].note, 1);
    // Values are held to their ranges without a word: the header is whole.
    EXPECT_EQ(instruments[4].repairs, 0);
    // Pan values run from -32 to 32, so 100 becomes 32. Likewise the global volume of 255 comes
    // down to its top value, 128.
    EXPECT_EQ(instruments[4].envelopes[envelopePanning].point[0].value, 32);
    EXPECT_EQ(instruments[4].globalVolume, 128);

    // A header cut by the end of the file is read as far as it goes; the
    // instrument of a pointer past the end is not there at all.
    const ByteImage whole = itModule({richItInstrument()}, {});
    std::vector<uint8_t> cut = whole.bytes;
    // The instrument starts at 197, behind one pointer, and 400 bytes of it remain. The name, the
    // key table and the volume envelope, which ends at 386, are whole; the cut falls in the
    // panning envelope.
    cut.resize(193 + 4 + 400);
    const std::vector<ModuleInstrument> read = instrumentsOf(cut);
    ASSERT_EQ(read.size(), 1u);
    // Only the cut bit is tested, because this module has no samples while the keys ask for
    // samples 1 and 2, so other repairs may be set too.
    EXPECT_EQ(read[0].repairs & repairCut, repairCut);
    EXPECT_STREQ(read[0].name, "lead");
    // Two bytes of the header remain, less than its four-byte IMPI mark. The pointer still lands
    // inside the file, but no instrument may be listed.
    cut.resize(193 + 4 + 2);
    EXPECT_TRUE(instrumentsOf(cut).empty());
}

TEST(InstrumentListing, ModulesForImpulseTracker1KeepItsInstrumentLayout)
{
    // IT 1's header: envelope flags and loops at 17, fade-out at 24 (twice
    // IT 2's unit), new-note action and duplicate check at 26 and 27, the
    // volume envelope's points as tick and value bytes from 504, ended by
    // a tick of 255.
    ByteImage image = itModule({ItInstrumentPlan{}}, {ItSample{}});
    image.putU16le(42, 0x0100);
    // The table holds two pointers, one instrument and one sample, so the header starts 8 bytes
    // after it.
    const size_t at = 193 + 8;
    // The builder has filled this range in IT 2's layout, and those bytes would be read as IT 1
    // fields: the global volume 128 at 24, for one, would become part of the fade-out. Clearing
    // must come before the writes below, and it also removes the old name.
    for (size_t i = 17; i < 64; ++i) image.putU8(at + i, 0);
    // This clears IT 2's envelopes, whose range includes the IT 1 points at 504. The key table
    // from 64 to 303 stays because both layouts share it, which is why key 70 still plays sample
    // 1.
    for (size_t i = 304; i < 554; ++i) image.putU8(at + i, 0);
    image.putU8(at + 17, 0x01 | 0x02);
    image.putU8(at + 18, 0);
    image.putU8(at + 19, 2);
    image.putU16le(at + 24, 100);
    image.putU8(at + 26, 3);
    image.putU8(at + 27, 1);
    image.putText(at + 32, "old");
    // The pairs are (0, 64), (8, 40) and (30, 0), then the end mark. No count is stored, so the
    // reader has to find the 3 points by walking to the 255.
    const uint8_t points[] = {0, 64, 8, 40, 30, 0, 255};
    for (size_t i = 0; i < sizeof points; ++i) image.putU8(at + 504 + i, points[i]);
    const std::vector<ModuleInstrument> instruments = instrumentsOf(image.bytes);
    ASSERT_EQ(instruments.size(), 1u);
    const ModuleInstrument& i = instruments[0];
    EXPECT_STREQ(i.name, "old");
    EXPECT_EQ(i.repairs, 0);
    EXPECT_EQ(i.fadeOut, 100 * 64);
    EXPECT_EQ(i.newNoteAction, newNoteFade);
    EXPECT_EQ(i.duplicateCheck, duplicateNote);
    // The bytes cleared above hold neither a global volume nor a pan for IT 1, so the model must
    // supply full volume and no default pan.
    EXPECT_EQ(i.globalVolume, 128);
    EXPECT_FALSE(i.defaultPanOn);
    const InstrumentEnvelope& volume = i.envelopes[envelopeVolume];
    EXPECT_EQ(volume.flags, envelopeOn | envelopeLoop);
    ASSERT_EQ(volume.points, 3);
    EXPECT_EQ(volume.point[1].tick, 8);
    EXPECT_EQ(volume.point[1].value, 40);
    EXPECT_EQ(volume.loopEnd, 2);
    EXPECT_EQ(i.envelopes[envelopePanning].points, 0);
    EXPECT_EQ(i.keymap[70].sample, 1);
}

TEST(InstrumentListing, ItSamplesKeepTheirSettings)
{
    ItSample s;
    s.globalVolume = 50, s.volume = 33, s.pan = 0x80 | 16;
    s.vibrato[0] = 20, s.vibrato[1] = 12, s.vibrato[2] = 64, s.vibrato[3] = 3;
    s.rate = 22050;
    ItSample plain;
    plain.pan = 48;  // a pan that is not switched on
    const ByteImage image = itModule({}, {s, plain}, 0x09);
    const std::vector<ListedSample> samples = samplesOf(image.bytes);
    ASSERT_EQ(samples.size(), 2u);
    const SampleSettings& a = samples[0].settings;
    EXPECT_EQ(a.globalVolume, 50);
    EXPECT_EQ(a.volume, 33);
    // IT's pan of 0 to 64 is multiplied by 4 to reach the model's scale: 16 becomes 64. The plain
    // sample's 48 becomes 192 and is kept even though its pan is off.
    EXPECT_EQ(a.pan, 64);
    EXPECT_TRUE(a.panOn);
    EXPECT_EQ(a.vibrato.speed, 20);
    EXPECT_EQ(a.vibrato.depth, 12);
    EXPECT_EQ(a.vibrato.rate, 64);
    // The sweep is turned into a number of ticks: 12 / (64 / 256) = 48. The stored rate of 64 is
    // kept beside it.
    EXPECT_EQ(a.vibrato.sweep, 48);   // 12 steps of depth at 64/256 a tick
    EXPECT_EQ(a.vibrato.wave, vibratoRandom);
    EXPECT_EQ(a.c5Speed, 22050u);
    EXPECT_FALSE(samples[1].settings.panOn);
    EXPECT_EQ(samples[1].settings.pan, 192);
}

// ------------------------------------------------------------------ XM

namespace {

struct XmSample {
    uint32_t bytes = 16;
    uint8_t volume = 64, type = 0, pan = 128;
    int8_t finetune = 0, relativeNote = 0;
    std::string name = "xm sample";
};

struct XmInstrument {
    std::string name = "xm instrument";
    // Entries count from 0 within the instrument's own samples, so the default 0 plays its first
    // sample. The model's keymap uses module-wide slots from 1, with 0 for no sample.
    std::vector<uint8_t> keymap = std::vector<uint8_t>(96, 0);
    std::vector<std::pair<uint16_t, uint16_t>> volume, pan;  // tick, value
    uint8_t volumeCount = 0, panCount = 0;                   // 0: the points' number
    uint8_t volumeSustain = 0, volumeLoop[2] = {0, 0}, panSustain = 0, panLoop[2] = {0, 0}, volumeType = 0, panType = 0;
    uint8_t vibrato[4] = {0, 0, 0, 0};                       // type, sweep, depth, rate
    uint16_t fadeOut = 0;
    std::vector<XmSample> samples;
};

// Header, one empty pattern, the instruments (1.04: each one's data behind its headers).
std::vector<uint8_t> xmModule(const std::vector<XmInstrument>& instruments)
{
    ByteImage image;
    image.putText(0, "Extended Module: ");
    image.putU8(37, 0x1a);
    image.putU16le(58, 0x0104);
    // The header size counts from offset 60, so the pattern begins at 60 + 276 = 336. Its 9-byte
    // header has no packed data behind it, which puts the first instrument at 345.
    image.putU32le(60, 276);
    image.putU16le(64, 1);
    image.putU16le(68, 2);
    image.putU16le(70, 1);
    image.putU16le(72, static_cast<uint16_t>(instruments.size()));
    image.putU32le(336, 9);
    image.putU16le(336 + 5, 64);
    size_t at = 345;
    for (const XmInstrument& p : instruments) {
        image.putU32le(at, 263);
        image.putText(at + 4, p.name);
        image.putU16le(at + 27, static_cast<uint16_t>(p.samples.size()));
        image.putU32le(at + 29, 40);
        image.putBytes(at + 33, p.keymap);
        // Each envelope has room for 12 points of 4 bytes: volume from 129 to 176, pan from 177 to
        // 224. The loop has no bound of its own, so a plan with more points would overwrite the
        // fields that follow.
        for (size_t k = 0; k < p.volume.size(); ++k) {
            image.putU16le(at + 129 + 4 * k, p.volume[k].first);
            image.putU16le(at + 131 + 4 * k, p.volume[k].second);
        }
        for (size_t k = 0; k < p.pan.size(); ++k) {
            image.putU16le(at + 177 + 4 * k, p.pan[k].first);
            image.putU16le(at + 179 + 4 * k, p.pan[k].second);
        }
        image.putU8(at + 225, p.volumeCount ? p.volumeCount : static_cast<uint8_t>(p.volume.size()));
        image.putU8(at + 226, p.panCount ? p.panCount : static_cast<uint8_t>(p.pan.size()));
        const uint8_t loops[6] = {p.volumeSustain, p.volumeLoop[0], p.volumeLoop[1], p.panSustain, p.panLoop[0], p.panLoop[1]};
        for (int k = 0; k < 6; ++k) image.putU8(at + 227 + k, loops[k]);
        image.putU8(at + 233, p.volumeType);
        image.putU8(at + 234, p.panType);
        for (int k = 0; k < 4; ++k) image.putU8(at + 235 + k, p.vibrato[k]);
        image.putU16le(at + 239, p.fadeOut);
        // Filling up to the declared 263 bytes keeps the next header where the size word says it
        // is, even when an instrument has no samples.
        image.ensure(at + 263);
        at += 263;
        for (const XmSample& s : p.samples) {
            image.putU32le(at, s.bytes);
            image.putU8(at + 12, s.volume);
            image.putU8(at + 13, static_cast<uint8_t>(s.finetune));
            image.putU8(at + 14, s.type);
            image.putU8(at + 15, s.pan);
            image.putU8(at + 16, static_cast<uint8_t>(s.relativeNote));
            image.putText(at + 18, s.name);
            at += 40;
        }
        // The data of an instrument's samples comes after the last of their headers, in the same
        // order, so this needs a second loop over the samples.
        for (const XmSample& s : p.samples) at += s.bytes;
        image.ensure(at);
    }
    return image.bytes;
}

} // namespace

TEST(InstrumentListing, XmInstrumentsOwnTheirSamplesAndKeepTheirVibrato)
{
    XmInstrument lead;
    lead.name = "xm lead";
    lead.samples = {XmSample{}, XmSample{}};
    lead.samples[1].volume = 40, lead.samples[1].pan = 200, lead.samples[1].finetune = -16, lead.samples[1].relativeNote = 12;
    for (int note = 48; note < 96; ++note) lead.keymap[note] = 1;
    lead.volume = {{0, 64}, {16, 40}, {32, 0}};
    // XM's flag bits are on 0x01, sustain 0x02 and loop 0x04; IT has loop at 0x02 and sustain at
    // 0x04. The reader has to translate them for the model's shared flags.
    lead.volumeType = 0x01 | 0x02 | 0x04, lead.volumeSustain = 1, lead.volumeLoop[0] = 0, lead.volumeLoop[1] = 2;
    lead.pan = {{0, 0}, {8, 64}};
    lead.panType = 0x01;
    lead.vibrato[0] = 1, lead.vibrato[1] = 10, lead.vibrato[2] = 8, lead.vibrato[3] = 20;
    lead.fadeOut = 0x200;
    XmInstrument empty;  // no samples: a slot the tracker left empty
    XmInstrument damaged;
    damaged.samples = {XmSample{}};
    // The three faults sit in one instrument and touch separate fields, so its repairs must be
    // exactly the three bits joined.
    damaged.keymap[3] = 5;                         // the instrument's sample 5 of 1
    damaged.volume = {{0, 64}};
    damaged.volumeCount = 14;                      // past XM's 12 points
    damaged.vibrato[2] = 40;                       // past FastTracker 2's depth of 15
    const std::vector<uint8_t> bytes = xmModule({lead, empty, damaged});

    const std::vector<ModuleInstrument> instruments = instrumentsOf(bytes);
    ASSERT_EQ(instruments.size(), 3u);
    const ModuleInstrument& i = instruments[0];
    EXPECT_STREQ(i.name, "xm lead");
    EXPECT_EQ(i.repairs, 0);
    EXPECT_EQ(i.firstSample, 1u);
    EXPECT_EQ(i.ownSamples, 2);
    // The instrument's sample numbers are moved up by firstSample: entry 0 on key 47 becomes slot
    // 1, and entry 1 on key 48 becomes slot 2.
    EXPECT_EQ(i.keymap[xmFirstNote + 47].sample, 1);
    EXPECT_EQ(i.keymap[xmFirstNote + 48].sample, 2);
    EXPECT_EQ(i.keymap[xmFirstNote + 48].note, xmFirstNote + 48);
    EXPECT_EQ(i.keymap[0].sample, 0);  // below XM's keyboard
    const InstrumentEnvelope& volume = i.envelopes[envelopeVolume];
    EXPECT_EQ(volume.flags, envelopeOn | envelopeSustain | envelopeLoop);
    EXPECT_EQ(volume.points, 3);
    EXPECT_EQ(volume.sustainStart, 1);
    // XM stores a single sustain point, so the model's start and end are both that point.
    EXPECT_EQ(volume.sustainEnd, 1);
    EXPECT_EQ(volume.loopEnd, 2);
    EXPECT_EQ(volume.point[1].tick, 16);
    EXPECT_EQ(volume.point[1].value, 40);
    // XM's pan values run from 0 to 64 with 32 as the centre. The model subtracts 32, so 0 and 64
    // become -32 and 32.
    EXPECT_EQ(i.envelopes[envelopePanning].point[0].value, -32);
    EXPECT_EQ(i.envelopes[envelopePanning].point[1].value, 32);
    EXPECT_EQ(i.vibrato.wave, vibratoSquare);
    EXPECT_EQ(i.vibrato.sweep, 10);
    // XM's vibrato depth is doubled for the model: 8 becomes 16. The damaged instrument's 40 is
    // first held to 15 and then doubled, which gives 30.
    EXPECT_EQ(i.vibrato.depth, 16);
    EXPECT_EQ(i.vibrato.speed, 20);
    EXPECT_EQ(i.fadeOut, 0x200);

    EXPECT_EQ(instruments[1].ownSamples, 0);
    EXPECT_EQ(instruments[1].firstSample, 0u);
    EXPECT_EQ(instruments[2].firstSample, 3u);  // slots count every sample header
    EXPECT_EQ(instruments[2].repairs, repairMissingSample | repairEnvelopePoints | repairVibrato);
    EXPECT_EQ(instruments[2].envelopes[envelopeVolume].points, xmEnvelopePointsMax);
    EXPECT_EQ(instruments[2].vibrato.depth, 30);

    // An instrument owns only the sample headers the file holds: keys of the
    // ones the end of the file cuts off play nothing.
    XmInstrument cut;
    cut.samples = {XmSample{}, XmSample{}, XmSample{}};
    for (int note = 0; note < 96; ++note) cut.keymap[note] = static_cast<uint8_t>(note % 3);
    std::vector<uint8_t> cutBytes = xmModule({cut});
    // The headers start at 345 + 263 = 608. The first 40 bytes are whole and the second header is
    // cut in half, so of the three samples only one can be owned.
    cutBytes.resize(345 + 263 + 40 + 20);  // in the second sample header
    const std::vector<ModuleInstrument> cutInstruments = instrumentsOf(cutBytes);
    ASSERT_EQ(cutInstruments.size(), 1u);
    EXPECT_EQ(cutInstruments[0].ownSamples, 1);
    EXPECT_EQ(cutInstruments[0].repairs, repairCut | repairMissingSample);
    EXPECT_EQ(cutInstruments[0].keymap[xmFirstNote].sample, 1);
    // Key 1 asks for the second sample, whose header is cut, so it plays nothing. Key 0 keeps the
    // first sample, slot 1.
    EXPECT_EQ(cutInstruments[0].keymap[xmFirstNote + 1].sample, 0);

    // Each sample carries its own header's settings and its instrument's vibrato.
    const std::vector<ListedSample> samples = samplesOf(bytes);
    ASSERT_EQ(samples.size(), 3u);
    const SampleSettings& s = samples[1].settings;
    EXPECT_EQ(samples[1].slot, 2u);
    EXPECT_EQ(s.volume, 40);
    // XM's pan byte already has the model's scale and passes unchanged, unlike IT's.
    EXPECT_EQ(s.pan, 200);
    EXPECT_TRUE(s.panOn);
    EXPECT_EQ(s.finetune, -16);
    EXPECT_EQ(s.relativeNote, 12);
    EXPECT_TRUE(s.tuningStored);
    // XM keeps vibrato in the instrument header. Both samples of this instrument therefore carry
    // the same values, already doubled in depth.
    EXPECT_EQ(s.vibrato.depth, 16);
    EXPECT_EQ(s.vibrato.wave, vibratoSquare);
}

TEST(InstrumentListing, ModulesWithoutInstrumentsGiveNoneAndTheirSamplesSettings)
{
    ModModulePlan mod;
    mod.samples.resize(2);
    mod.samples[0].volume = 20;
    mod.samples[1].finetune = 0x0f;  // -1
    const ByteImage modImage = buildModImage(mod);
    EXPECT_TRUE(instrumentsOf(modImage.bytes).empty());
    const std::vector<ListedSample> modSamples = samplesOf(modImage.bytes);
    ASSERT_EQ(modSamples.size(), 2u);
    EXPECT_EQ(modSamples[0].settings.volume, 20);
    // The low four bits are a signed number, so 0x0f is -1. One MOD step is an eighth of a
    // semitone, or 16 of XM's 128ths, which gives -16.
    EXPECT_EQ(modSamples[1].settings.finetune, -16);
    EXPECT_TRUE(modSamples[1].settings.tuningStored);  // XM's own unit: FastTracker 2 loads a MOD so
    EXPECT_FALSE(modSamples[1].settings.panOn);

    S3mModulePlan s3m;
    s3m.samples.resize(1);
    s3m.samples[0].volume = 48;
    const ByteImage s3mImage = buildS3mImage(s3m);
    EXPECT_TRUE(instrumentsOf(s3mImage.bytes).empty());
    const std::vector<ListedSample> s3mSamples = samplesOf(s3mImage.bytes);
    ASSERT_EQ(s3mSamples.size(), 1u);
    EXPECT_EQ(s3mSamples[0].settings.volume, 48);
    // S3M sample headers have no global volume, so the setting must be the full 64, which leaves
    // the sample's volume as it is.
    EXPECT_EQ(s3mSamples[0].settings.globalVolume, 64);

    // A bare sample gets an instrument of its own: each key plays its own note on that one sample,
    // here slot 7.
    const ModuleInstrument own = sampleInstrument(7, "kick");
    EXPECT_STREQ(own.name, "kick");
    for (int key = 0; key < instrumentNotes; ++key) {
        EXPECT_EQ(own.keymap[key].sample, 7);
        EXPECT_EQ(own.keymap[key].note, key);
    }
}
