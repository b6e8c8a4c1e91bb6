// The instrument and tracker sample files, read back by libxmp: each XI
// file inside a minimal XM module, each ITI file inside a minimal IT
// module, each S3I file inside a minimal S3M module, and the ITS header's
// settings, so that what a tracker loads is what the instrument says.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cstring>
#include <string>
#include <vector>

#include "sampleFiles/itiFile.h"
#include "sampleFiles/itsFile.h"
#include "sampleFiles/s3iFile.h"
#include "sampleFiles/xiFile.h"
#include "scan/sampleListing.h"
#include "support/instrumentModules.h"

namespace {

// Points that climb and fall through their whole width.
std::vector<uint8_t> pointsOf(uint32_t frames, uint8_t channels, uint8_t bits, uint32_t seed)
{
    // The first factor is widened to size_t so the whole product is computed at that width. With
    // bits 16 and channels 2 a frame takes four bytes.
    std::vector<uint8_t> bytes(static_cast<size_t>(frames) * channels * (bits / 8));
    uint32_t state = seed;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Unsigned arithmetic wraps at 32 bits, which this generator relies on: the same seed
        // gives the same points on each run, and different seeds keep two samples of one test
        // distinguishable.
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after very short
        // periods.
        bytes[i] = static_cast<uint8_t>(state >> 16);
    }
    return bytes;
}

// A sample together with the storage its description refers to. `decoded.settings` holds the
// address of this object's own `settings`, so a Sample must stay where it was constructed while
// `decoded` is in use. In return, a test can change `settings` after construction and the builders
// see the change.
struct Sample {
    std::vector<uint8_t> points;
    SampleSettings settings;
    DecodedSample decoded;
    Sample(uint32_t frames, uint8_t channels, uint8_t bits, uint32_t rate, SampleLoop loop, SampleLoop sustainLoop, const char* name,
           uint32_t seed)
        : points(pointsOf(frames, channels, bits, seed)), settings(defaultSampleSettings(rate))
    {
        // `points` is declared before `decoded` and so is already filled when its address is taken
        // here; resizing it later would invalidate that address.
        decoded = DecodedSample{points.data(), frames, channels, bits, rate, loop, sustainLoop, name, "song", "tarnwick test"};
        decoded.settings = &settings;
    }
    // The signed value of one point, with channels interleaved and the low byte first. For 16-bit
    // stereo, frame 3 of channel 1 starts at byte (3 * 2 + 1) * 2 = 14, and the bytes 0x00, 0x80
    // there give -32768.
    int point(uint32_t frame, uint32_t channel = 0) const
    {
        const size_t at = (static_cast<size_t>(frame) * decoded.channels + channel) * (decoded.bits / 8);
        return decoded.bits == 8 ? static_cast<int8_t>(points[at]) : static_cast<int16_t>(points[at] | points[at + 1] << 8);
    }
};

const SampleLoop noLoop = {0, 0, loopNone, {}};

// Owns a libxmp context and the module loaded into it. `module` stays null when loading fails, so
// tests assert on it first. It points into data the context owns, and so do the instruments and
// samples reached through it: none of them may be used after this object is gone.
struct Loaded {
    xmp_context context = xmp_create_context();
    xmp_module* module = nullptr;
    explicit Loaded(std::vector<uint8_t> bytes)
    {
        if (xmp_load_module_from_memory(context, bytes.data(), static_cast<long>(bytes.size())) != 0) return;
        xmp_module_info info;
        xmp_get_module_info(context, &info);
        module = info.mod;
    }
    ~Loaded()
    {
        // The module is released only if one was loaded, and before its context is freed; the
        // context exists in both cases.
        if (module) xmp_release_module(context);
        xmp_free_context(context);
    }
};

// Copies a built file into a vector and gives the builder's buffer back, so tests need no release
// of their own. Call it once, after the status was checked, and do not read `file.bytes`
// afterwards.
std::vector<uint8_t> bytesOf(SampleFile& file)
{
    std::vector<uint8_t> bytes(file.bytes, file.bytes + file.size);
    releaseSampleFile(file);
    return bytes;
}

// Counterpart of Sample::point for what libxmp loaded: it gives the same signed value, so the two
// compare directly. It takes no channel, as the samples compared here are mono once written.
int libxmpPoint(const xmp_sample& sample, uint32_t frame)
{
    return (sample.flg & XMP_SAMPLE_16BIT) ? static_cast<int16_t>(sample.data[2 * frame] | sample.data[2 * frame + 1] << 8)
                                           : static_cast<int8_t>(sample.data[frame]);
}

// Compares the first `points` points, which may be fewer than the envelope has when the format had
// to cut it. `offset` shifts the expected values: panning runs from -32 to 32 here but from 0 to
// 64 in libxmp, hence 32. A wrong count ends this helper only, not the calling test.
void expectEnvelope(const xmp_envelope& loaded, const InstrumentEnvelope& envelope, int points, int offset)
{
    ASSERT_EQ(loaded.npt, points);
    for (int i = 0; i < points; ++i) {
        EXPECT_EQ(loaded.data[2 * i], envelope.point[i].tick) << "point " << i;
        EXPECT_EQ(loaded.data[2 * i + 1], envelope.point[i].value + offset) << "point " << i;
    }
}

// Makes an envelope whose points are easy to tell apart. Ticks start 0, 8, 18, 25, 29, 35: the
// remainder changes by at most 4 against a step of 7, so they keep rising. Values stay within
// `low` and `high` inclusive; for 0 to 64 they run 0, 13, 26, 39, 52 and then start over.
InstrumentEnvelope envelopeOf(uint8_t flags, int points, int low, int high, uint8_t loopStart, uint8_t loopEnd, uint8_t sustainStart,
                              uint8_t sustainEnd)
{
    InstrumentEnvelope envelope{};
    envelope.flags = flags;
    envelope.points = static_cast<uint8_t>(points);
    envelope.loopStart = loopStart, envelope.loopEnd = loopEnd, envelope.sustainStart = sustainStart, envelope.sustainEnd = sustainEnd;
    for (int i = 0; i < points; ++i)
        envelope.point[i] = EnvelopePoint{static_cast<uint16_t>(i * 7 + (i * i) % 5), static_cast<int8_t>(low + (i * 13) % (high - low + 1)), 0};
    return envelope;
}

// An XM instrument of two samples: the low keys play the first, the rest the second.
ModuleInstrument xmInstrument()
{
    ModuleInstrument instrument = sampleInstrument(0, "xm lead");
    instrument.slot = 1;
    // The slots 10 and 11 must match those in the keymap below and those the tests give their
    // InstrumentSample entries.
    instrument.firstSample = 10;
    instrument.ownSamples = 2;
    for (int key = 0; key < instrumentNotes; ++key) {
        // Keys outside XM's keyboard get slot 0, which plays nothing; key 59 is the last to play
        // slot 10 and key 60 the first to play slot 11.
        const bool onKeyboard = key >= xmFirstNote && key < xmFirstNote + xmNotes;
        instrument.keymap[key] = InstrumentKey{static_cast<uint8_t>(key), 0, static_cast<uint16_t>(!onKeyboard ? 0 : key < 60 ? 10 : 11)};
    }
    // Twelve points are the most an XM envelope holds, and the sustain starts and ends at point 5
    // because XM has a single sustain point. The XI file can therefore keep this envelope whole.
    instrument.envelopes[envelopeVolume] = envelopeOf(envelopeOn | envelopeSustain | envelopeLoop, 12, 0, 64, 2, 9, 5, 5);
    instrument.envelopes[envelopePanning] = envelopeOf(envelopeOn, 5, -32, 32, 0, 0, 0, 0);
    // 0x0321 is 801, not a multiple of 32, so the conversion to IT's coarser unit has to round
    // while XI keeps the exact value.
    instrument.fadeOut = 0x0321;
    // After the waveform come speed, depth, XM's sweep and IT's rate. The rate is derived from
    // depth and sweep, so both ways of describing the fade-in agree.
    instrument.vibrato = SampleVibrato{vibratoRampUp, 30, 30, 22, vibratoRateOfSweep(30, 22), {}};
    return instrument;
}

} // namespace

TEST(InstrumentFiles, XiKeepsAnXmInstrumentAsFastTrackerStoresIt)
{
    // Loop ends are exclusive: 3001 is the frame count, so this loop runs through the last frame.
    Sample low(3001, 1, 8, 8363, {100, 3001, loopPingPong, {}}, noLoop, "low", 1);
    low.settings.volume = 40, low.settings.pan = 30, low.settings.panOn = true;
    // Both samples have the rate 8363 yet are expected back with different notes, -3 and 12: with
    // `tuningStored` set, the stored tuning counts and not one worked out from the rate.
    low.settings.relativeNote = -3, low.settings.finetune = 77, low.settings.tuningStored = true;
    Sample high(1500, 1, 16, 8363, {10, 900, loopForward, {}}, noLoop, "high", 2);
    high.settings.volume = 64, high.settings.pan = 255, high.settings.panOn = true;
    high.settings.relativeNote = 12, high.settings.tuningStored = true;
    const ModuleInstrument instrument = xmInstrument();
    const InstrumentSample samples[2] = {{10, low.decoded}, {11, high.decoded}};
    SampleFile file{};
    // Starts at a value other than 0, so that the check below shows the builder wrote the count.
    uint32_t dropped = 9;
    const SampleFileResult result = buildXiFile(InstrumentSource{&instrument, samples, 2}, "tarnwick test", file, dropped);
    ASSERT_EQ(result.status, sampleFileBuilt);
    EXPECT_EQ(result.changes, 0);
    EXPECT_EQ(dropped, 0u);
    const std::vector<uint8_t> xi = bytesOf(file);
    // The low sample takes one byte a frame and the high one two: 3001 + 3000 bytes of points
    // after the headers.
    ASSERT_EQ(xi.size(), xiHeaderBytes + 2 * xiSampleHeaderBytes + 3001 + 2 * 1500);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(xi.data()), 21), "Extended Instrument: ");

    Loaded loaded(xmModuleAroundXi(xi.data(), xi.size()));
    ASSERT_NE(loaded.module, nullptr);
    ASSERT_EQ(loaded.module->ins, 1);
    const xmp_instrument& xi0 = loaded.module->xxi[0];
    EXPECT_STREQ(xi0.name, "xm lead");
    EXPECT_EQ(xi0.rls, 0x0321 * 2);
    EXPECT_EQ(xi0.aei.flg & (XMP_ENVELOPE_ON | XMP_ENVELOPE_SUS | XMP_ENVELOPE_LOOP), XMP_ENVELOPE_ON | XMP_ENVELOPE_SUS | XMP_ENVELOPE_LOOP);
    EXPECT_EQ(xi0.aei.sus, 5);
    EXPECT_EQ(xi0.aei.lps, 2);
    EXPECT_EQ(xi0.aei.lpe, 9);
    expectEnvelope(xi0.aei, instrument.envelopes[envelopeVolume], 12, 0);
    expectEnvelope(xi0.pei, instrument.envelopes[envelopePanning], 5, 32);
    ASSERT_EQ(xi0.nsm, 2);
    // The map holds positions within the instrument's own list, not the slots 10 and 11; `sub` at
    // that position then names the module's sample through `sid`.
    for (int key = xmFirstNote; key < xmFirstNote + xmNotes; ++key) EXPECT_EQ(xi0.map[key].ins, key < 60 ? 0 : 1) << "key " << key;
    const xmp_subinstrument& a = xi0.sub[0];
    const xmp_subinstrument& b = xi0.sub[1];
    EXPECT_EQ(a.vol, 40);
    EXPECT_EQ(a.pan, 30);
    EXPECT_EQ(a.xpo, -3);
    EXPECT_EQ(a.fin, 77);
    EXPECT_EQ(b.pan, 255);
    EXPECT_EQ(b.xpo, 12);
    // XM's ramp up is its wave 3; depth 30 in IT's unit is XM's 15.
    EXPECT_EQ(a.vwf, 3);
    // libxmp gives XM's depth shifted left by two, so 15 reads back as 60.
    EXPECT_EQ(a.vde, 15 << 2);
    EXPECT_EQ(a.vra, 30);
    EXPECT_EQ(a.vsw, 22);

    const xmp_sample& first = loaded.module->xxs[a.sid];
    const xmp_sample& second = loaded.module->xxs[b.sid];
    EXPECT_STREQ(first.name, "low");
    EXPECT_EQ(first.len, 3001);
    EXPECT_EQ(first.flg & (XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR), XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR);
    EXPECT_EQ(first.lps, 100);
    EXPECT_EQ(second.len, 1500);
    EXPECT_TRUE(second.flg & XMP_SAMPLE_16BIT);
    EXPECT_EQ(second.lps, 10);
    EXPECT_EQ(second.lpe, 900);
    // Before the loops, where libxmp keeps the frames as stored.
    for (uint32_t frame = 0; frame < 100; ++frame) ASSERT_EQ(libxmpPoint(first, frame), low.point(frame)) << frame;
    for (uint32_t frame = 0; frame < 900; ++frame) ASSERT_EQ(libxmpPoint(second, frame), high.point(frame)) << frame;
}

TEST(InstrumentFiles, XiOfAnItInstrumentFitsWhatXmHolds)
{
    // 25 points, a sustain loop, keys that play nothing, a stereo sample,
    // and more samples than XI holds.
    ModuleInstrument instrument = sampleInstrument(1, "it pad");
    instrument.envelopes[envelopeVolume] = envelopeOf(envelopeOn | envelopeSustain | envelopeLoop, 25, 0, 64, 3, 20, 14, 18);
    // XM has no pitch envelope. The changes expected below do not report its loss.
    instrument.envelopes[envelopePitch] = envelopeOf(envelopeOn, 3, -32, 32, 0, 0, 0, 0);
    std::vector<Sample> stored;
    // Growing the vector would move the samples and leave each `decoded.settings` pointing at the
    // old place, so room for all 20 is made first.
    stored.reserve(20);
    // The cases are spread over the samples: the first is stereo, the second has a sustain loop,
    // and each is one frame longer than the one before.
    for (uint32_t i = 0; i < 20; ++i)
        stored.emplace_back(200 + i, i == 0 ? 2 : 1, 8, 16726, noLoop, i == 1 ? SampleLoop{20, 100, loopForward, {}} : noLoop, "part", 10 + i);
    stored[0].settings.vibrato = SampleVibrato{vibratoSquare, 12, 40, 0, 64, {}};
    stored[1].decoded.loop = SampleLoop{5, 50, loopForward, {}};  // and a loop: the sustain loop must go
    std::vector<InstrumentSample> samples;
    for (uint32_t i = 0; i < 20; ++i) samples.push_back(InstrumentSample{i + 1, stored[i].decoded});
    // With slot 0 put in front, a sample's position in the list equals its slot, which the key
    // checks below depend on. The entry is a copy, so emptying it leaves stored[0] as it was.
    samples.insert(samples.begin(), InstrumentSample{0, stored[0].decoded});
    samples[0].sample.frames = 0;  // the silent sample a caller puts first, of no settings
    samples[0].sample.settings = nullptr;
    // Odd keys play nothing and even keys go round slots 1 to 20. Key 68 gives 1 + 34 % 20 = 15,
    // the last slot that is kept; key 70 gives 16, which is left out.
    for (int key = 0; key < instrumentNotes; ++key)
        instrument.keymap[key] = InstrumentKey{static_cast<uint8_t>(key), 0, static_cast<uint16_t>(key % 2 ? 0 : 1 + (key / 2) % 20)};

    SampleFile file{};
    uint32_t dropped = 0;
    const SampleFileResult result =
        buildXiFile(InstrumentSource{&instrument, samples.data(), static_cast<uint32_t>(samples.size())}, "tarnwick test", file, dropped);
    ASSERT_EQ(result.status, sampleFileBuilt);
    // The silent sample and the 20 others make 21, and XI holds 16, so slots 16 to 20 are dropped.
    EXPECT_EQ(dropped, 5u);
    EXPECT_EQ(result.changes, changeMixedToMono | changeSustainLoopDropped);
    const std::vector<uint8_t> xi = bytesOf(file);
    Loaded loaded(xmModuleAroundXi(xi.data(), xi.size()));
    ASSERT_NE(loaded.module, nullptr);
    const xmp_instrument& xi0 = loaded.module->xxi[0];
    EXPECT_EQ(xi0.nsm, 16);
    // Only the first 12 of the 25 points survive; the loop start at 3 is still among them, but the
    // loop end at 20 and the sustain start at 14 are not.
    expectEnvelope(xi0.aei, instrument.envelopes[envelopeVolume], 12, 0);
    EXPECT_EQ(xi0.aei.lpe, 11);   // the loop's end held to the last point kept
    EXPECT_EQ(xi0.aei.sus, 11);
    for (int key = xmFirstNote; key < xmFirstNote + xmNotes; ++key) {
        const int sample = key % 2 ? 0 : 1 + (key / 2) % 20;
        // Keys of nothing, and of the samples left out, play the silent first one.
        EXPECT_EQ(xi0.map[key].ins, sample == 0 || sample > 15 ? 0 : sample) << "key " << key;
    }
    EXPECT_EQ(loaded.module->xxs[xi0.sub[0].sid].len, 0);
    // Stereo averaged into one channel.
    const xmp_sample& mixed = loaded.module->xxs[xi0.sub[1].sid];
    ASSERT_EQ(mixed.len, 200);
    for (uint32_t frame = 0; frame < 200; ++frame) {
        // The average is rounded down, also below zero: a sum of 5 gives 2, and -3 gives -2 where
        // plain division would give -1.
        const int sum = stored[0].point(frame, 0) + stored[0].point(frame, 1);
        ASSERT_EQ(libxmpPoint(mixed, frame), sum >= 0 ? sum / 2 : -((-sum + 1) / 2)) << frame;
    }
    // The rate of 16726 Hz is an octave above XM's middle C; the vibrato of
    // the first sample with points plays for all, its depth held to XM's 15.
    EXPECT_EQ(xi0.sub[2].xpo, 12);
    EXPECT_EQ(xi0.sub[2].fin, 0);
    EXPECT_EQ(xi0.sub[2].vwf, 1);
    // The vibrato was set on stored[0] but is read here from the second sample with points. Its
    // depth of 40 would be 20 in XM's unit, above the limit of 15.
    EXPECT_EQ(xi0.sub[2].vde, 15 << 2);
    EXPECT_EQ(xi0.sub[2].vra, 12);
    EXPECT_TRUE(loaded.module->xxs[xi0.sub[2].sid].flg & XMP_SAMPLE_LOOP);
    // The start at 5 is the ordinary loop's; the dropped sustain loop began at 20.
    EXPECT_EQ(loaded.module->xxs[xi0.sub[2].sid].lps, 5);
}

TEST(InstrumentFiles, ItiKeepsEveryFieldOfAnItInstrument)
{
    ModuleInstrument instrument = sampleInstrument(1, "it strings");
    instrument.envelopes[envelopeVolume] = envelopeOf(envelopeOn | envelopeLoop | envelopeSustain | envelopeCarry, 25, 0, 64, 3, 20, 14, 18);
    instrument.envelopes[envelopePanning] = envelopeOf(envelopeOn | envelopeSustain, 6, -32, 32, 0, 0, 2, 4);
    instrument.envelopes[envelopePitch] = envelopeOf(envelopeOn | envelopeFilter | envelopeLoop, 4, -32, 32, 1, 3, 0, 0);
    // IT's fade-out unit is 32 times coarser than the one used here, so this is 128 in the file,
    // and libxmp shifts it to 128 << 6.
    instrument.fadeOut = 128 * 32;
    instrument.newNoteAction = newNoteFade, instrument.duplicateCheck = duplicateSample, instrument.duplicateAction = duplicateNoteOff;
    instrument.pitchPanSeparation = -9, instrument.pitchPanCentre = 50, instrument.globalVolume = 90;
    instrument.defaultPan = 20, instrument.defaultPanOn = true, instrument.randomVolume = 25, instrument.randomPan = 12;
    instrument.filterCutoff = 0x80 | 70, instrument.filterResonance = 0x80 | 40;
    for (int key = 0; key < instrumentNotes; ++key) {
        // The slots 4 and 9 are neither adjacent nor counted from 1, so the keys come out right
        // only if the file renumbers them for its own two samples.
        const uint16_t slot = key < 30 ? 0 : key < 70 ? 4 : 9;
        // Keys from 100 up play a note 24 semitones lower, to show that the note in the keymap is
        // kept as well as the sample.
        instrument.keymap[key] = InstrumentKey{static_cast<uint8_t>(key < 100 ? key : key - 24), 0, slot};
    }
    Sample a(1000, 1, 16, 44100, {100, 1000, loopForward, {}}, {10, 90, loopPingPong, {}}, "bow", 3);
    // Pan is held at four times IT's scale: 4 * 50 is 50 in the file, and libxmp reads it back as
    // 200.
    a.settings.volume = 50, a.settings.globalVolume = 33, a.settings.pan = 4 * 50, a.settings.panOn = true;
    a.settings.vibrato = SampleVibrato{vibratoRandom, 20, 11, 0, 99, {}};
    Sample b(640, 1, 8, 22050, noLoop, noLoop, "pluck", 4);
    const InstrumentSample samples[2] = {{4, a.decoded}, {9, b.decoded}};

    SampleFile file{};
    uint32_t dropped = 0;
    ASSERT_EQ(buildItiFile(InstrumentSource{&instrument, samples, 2}, "STRINGS.ITI", file, dropped).status, sampleFileBuilt);
    const std::vector<uint8_t> iti = bytesOf(file);
    ASSERT_EQ(iti.size(), itiHeaderBytes + 2 * itsHeaderBytes + 2000 + 640);
    // The text starts at byte 4 and is read up to its first zero byte; eleven characters leave
    // room for one in IT's twelve-byte field.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(iti.data()) + 4), "STRINGS.ITI");
    // The sustain loop and the filter's on bits, which libxmp keeps elsewhere, from the bytes.
    EXPECT_EQ(iti[itiHeaderBytes + 18] & 0xf0, 0x10 | 0x20 | 0x80);
    // The top bit says the filter value is in use and the low seven bits hold the value, here 70
    // for the cutoff and 40 for the resonance.
    EXPECT_EQ(iti[58], 0x80 | 70);
    EXPECT_EQ(iti[59], 0x80 | 40);

    Loaded loaded(itModuleAroundIti(iti.data(), iti.size()));
    ASSERT_NE(loaded.module, nullptr);
    ASSERT_EQ(loaded.module->ins, 1);
    ASSERT_EQ(loaded.module->smp, 2);
    const xmp_instrument& ins = loaded.module->xxi[0];
    EXPECT_STREQ(ins.name, "it strings");
    EXPECT_EQ(ins.rls, 128 << 6);
    EXPECT_EQ(ins.vol, 90 >> 1);
    expectEnvelope(ins.aei, instrument.envelopes[envelopeVolume], 25, 0);
    EXPECT_TRUE(ins.aei.flg & XMP_ENVELOPE_CARRY);
    EXPECT_EQ(ins.aei.lps, 3);
    EXPECT_EQ(ins.aei.lpe, 20);
    EXPECT_EQ(ins.aei.sus, 14);
    EXPECT_EQ(ins.aei.sue, 18);
    expectEnvelope(ins.pei, instrument.envelopes[envelopePanning], 6, 32);
    EXPECT_TRUE(ins.fei.flg & XMP_ENVELOPE_FLT);
    ASSERT_EQ(ins.fei.npt, 4);
    // libxmp rescales a filter envelope from -32..32 to 0..256: the four values -32, -19, -6 and 7
    // become 0, 52, 104 and 156.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(ins.fei.data[2 * i + 1], (instrument.envelopes[envelopePitch].point[i].value + 32) * 4);
    for (int key = 0; key < instrumentNotes; ++key) {
        if (key < 30) {
            EXPECT_EQ(ins.map[key].ins, 0xff) << "key " << key;
            // 0xff marks a key that plays nothing and is no position in `sub`, so the lookups
            // below must not be reached with it.
            continue;
        }
        EXPECT_EQ(loaded.module->xxs[ins.sub[ins.map[key].ins].sid].len, key < 70 ? 1000 : 640) << "key " << key;
        EXPECT_EQ(ins.map[key].xpo, key < 100 ? 0 : -24) << "key " << key;
    }
    // Key 40 plays slot 4, so this is the sample "bow" with the instrument-wide settings merged
    // in.
    const xmp_subinstrument& sub = ins.sub[ins.map[40].ins];
    EXPECT_EQ(sub.nna, XMP_INST_NNA_FADE);
    EXPECT_EQ(sub.dct, XMP_INST_DCT_SMP);
    EXPECT_EQ(sub.dca, XMP_INST_DCA_OFF);
    EXPECT_EQ(sub.ifc, 0x80 | 70);
    EXPECT_EQ(sub.ifr, 0x80 | 40);
    // Two values share one number: the random pan in the high byte and the random volume in the
    // low one, 12 * 256 + 25 = 3097.
    EXPECT_EQ(sub.rvv, 12 << 8 | 25);
    EXPECT_EQ(sub.vol, 50);
    EXPECT_EQ(sub.gvl, 33);
    EXPECT_EQ(sub.pan, 200);
    EXPECT_EQ(sub.vwf, vibratoRandom);
    // libxmp doubles IT's vibrato depth, so 11 reads back as 22.
    EXPECT_EQ(sub.vde, 22);
    EXPECT_EQ(sub.vra, 20);
    const xmp_sample& bow = loaded.module->xxs[sub.sid];
    EXPECT_TRUE(bow.flg & XMP_SAMPLE_16BIT);
    EXPECT_EQ(bow.lps, 100);
    // The comparison stops where the loop starts, since libxmp may alter frames from there on.
    for (uint32_t frame = 0; frame < 100; ++frame) ASSERT_EQ(libxmpPoint(bow, frame), a.point(frame)) << frame;
    // A sample that does not set the pan leaves the instrument's.
    EXPECT_EQ(ins.sub[ins.map[80].ins].pan, 20 * 4);
}

TEST(InstrumentFiles, ItiOfAnXmInstrumentTurnsItsSustainPointIntoALoop)
{
    const ModuleInstrument instrument = xmInstrument();
    Sample low(300, 1, 8, 8363, noLoop, noLoop, "low", 5);
    low.settings.pan = 64, low.settings.panOn = true;
    Sample high(300, 1, 8, 16726, noLoop, noLoop, "high", 6);
    const InstrumentSample samples[2] = {{10, low.decoded}, {11, high.decoded}};
    SampleFile file{};
    uint32_t dropped = 0;
    // A null file name is accepted; the ITI is still built.
    ASSERT_EQ(buildItiFile(InstrumentSource{&instrument, samples, 2}, nullptr, file, dropped).status, sampleFileBuilt);
    const std::vector<uint8_t> iti = bytesOf(file);
    Loaded loaded(itModuleAroundIti(iti.data(), iti.size()));
    ASSERT_NE(loaded.module, nullptr);
    const xmp_instrument& ins = loaded.module->xxi[0];
    // IT stores a sustain loop, so XM's single point becomes one that starts and ends at point 5.
    EXPECT_EQ(ins.aei.sus, 5);
    EXPECT_EQ(ins.aei.sue, 5);
    expectEnvelope(ins.pei, instrument.envelopes[envelopePanning], 5, 32);
    // (801 + 16) / 32 is 25, and 25 << 6 is 1600, against the 1602 that the XI file keeps.
    EXPECT_EQ(ins.rls, (0x0321 + 16) / 32 << 6);  // XM's fade-out in IT's coarser unit, rounded
    EXPECT_EQ(ins.map[0].ins, 0xff);               // below XM's keyboard: nothing
    EXPECT_EQ(ins.sub[ins.map[40].ins].pan, 64);
    // The instrument's vibrato is the one each sample of it carries.
    EXPECT_EQ(loaded.module->xxs[ins.sub[ins.map[80].ins].sid].len, 300);
}

TEST(InstrumentFiles, S3iHoldsVolumeLoopAndRateAndLoadsInAnS3mModule)
{
    // Stereo, a ping-pong loop and a sustain loop are three things the S3I written here does not
    // keep, and each must be reported in `changes`.
    Sample pad(900, 2, 16, 22050, {100, 800, loopPingPong, {}}, {10, 20, loopForward, {}}, "s3m pad", 7);
    pad.settings.volume = 45;
    SampleFile file{};
    const SampleFileResult result = buildS3iFile(pad.decoded, "PAD.S3I", file);
    ASSERT_EQ(result.status, sampleFileBuilt);
    EXPECT_EQ(result.changes, changeMixedToMono | changePingPongAsForward | changeSustainLoopDropped);
    const std::vector<uint8_t> s3i = bytesOf(file);
    // Mixing to mono leaves 900 frames of two bytes.
    ASSERT_EQ(s3i.size(), s3iHeaderBytes + 1800);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s3i.data()) + 76, 4), "SCRS");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s3i.data()) + 1, 7), "PAD.S3I");
    // The rate is put together from three bytes, lowest first: 22050 is 0x5622, so they are 0x22,
    // 0x56 and 0.
    EXPECT_EQ(s3i[32] | s3i[33] << 8 | s3i[34] << 16, 22050);

    Loaded loaded(s3mModuleAroundS3i(s3i.data(), s3i.size()));
    ASSERT_NE(loaded.module, nullptr);
    ASSERT_GE(loaded.module->smp, 1);
    const xmp_sample& sample = loaded.module->xxs[0];
    EXPECT_STREQ(loaded.module->xxi[0].name, "s3m pad");  // libxmp names the instrument
    EXPECT_EQ(sample.len, 900);
    EXPECT_TRUE(sample.flg & XMP_SAMPLE_16BIT);
    // The ping-pong bit must be gone while the loop keeps its start and end.
    EXPECT_EQ(sample.flg & (XMP_SAMPLE_LOOP | XMP_SAMPLE_LOOP_BIDIR), XMP_SAMPLE_LOOP);
    EXPECT_EQ(sample.lps, 100);
    EXPECT_EQ(sample.lpe, 800);
    EXPECT_EQ(loaded.module->xxi[0].sub[0].vol, 45);
    for (uint32_t frame = 0; frame < 100; ++frame) {
        const int sum = pad.point(frame, 0) + pad.point(frame, 1);
        ASSERT_EQ(libxmpPoint(sample, frame), sum >= 0 ? sum / 2 : -((-sum + 1) / 2)) << frame;
    }
}

TEST(InstrumentFiles, ItsHeadersCarryTheSamplesSettings)
{
    struct Case {
        const char* what;
        SampleSettings settings;
        // The four vibrato bytes are in file order: speed, depth, rate, waveform. SampleVibrato
        // has the waveform first and XM's sweep before the rate.
        uint8_t globalVolume, volume, pan, vibrato[4];
    };
    SampleSettings it = defaultSampleSettings(8363);
    it.globalVolume = 12, it.volume = 34, it.pan = 4 * 56, it.panOn = true, it.vibrato = SampleVibrato{vibratoSquare, 7, 8, 0, 9, {}};
    // A pan of 255 must round up to 64 on IT's scale; cutting 255 / 4 would give 63. The top bit
    // of the pan byte says the sample sets its pan, so the defaults case expects a plain 32.
    SampleSettings xm = defaultSampleSettings(8363);
    xm.volume = 20, xm.pan = 255, xm.panOn = true, xm.vibrato = SampleVibrato{vibratoRampUp, 5, 16, 3, vibratoRateOfSweep(16, 3), {}};
    const Case cases[] = {
        {"IT's own fields, as stored", it, 12, 34, 0x80 | 56, {7, 8, 9, vibratoSquare}},
        {"XM's pan to IT's scale, its ramp up as IT's ramp down", xm, 64, 20, 0x80 | 64, {5, 16, 255, vibratoRampDown}},
        {"a format without them: IT's defaults", defaultSampleSettings(8363), 64, 64, 32, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        Sample sample(64, 1, 8, 8363, noLoop, noLoop, "s", 8);
        // Replaces the values the constructor set; `decoded` still points at this same member, so
        // the builder reads the case's settings.
        sample.settings = c.settings;
        SampleFile file{};
        ASSERT_EQ(buildItsFile(sample.decoded, nullptr, file).status, sampleFileBuilt) << c.what;
        const std::vector<uint8_t> its = bytesOf(file);
        EXPECT_EQ(its[17], c.globalVolume) << c.what;
        EXPECT_EQ(its[19], c.volume) << c.what;
        EXPECT_EQ(its[47], c.pan) << c.what;
        EXPECT_EQ(std::vector<uint8_t>(its.begin() + 76, its.begin() + 80), std::vector<uint8_t>(c.vibrato, c.vibrato + 4)) << c.what;
    }
}
