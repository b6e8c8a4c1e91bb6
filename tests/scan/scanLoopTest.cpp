// Loop points as the four scanners read them from each format's own fields:
// units (bytes, words, samples) turned into frames, the loop kinds, and the
// loops that the formats' fields make meaningless.
#include <gtest/gtest.h>

#include "fixtures/itBuilder.h"
#include "fixtures/modBuilder.h"
#include "fixtures/s3mBuilder.h"
#include "fixtures/xmBuilder.h"
#include "support/scanHelpers.h"

namespace {

// Checks how loop points stored in IT, XM, S3M and MOD headers become a kind, a start and an end
// in frames. Each test builds a module with one sample, overwrites the loop fields in the finished
// image, scans it and passes the descriptor's loop to expectLoop. The same rules hold across the
// formats: an end past the sample is cut to its length, and a loop that is switched off or empty
// is reported as loopNone with both points 0. What differs is the unit of the stored values and
// whether the second field is an end or a length.
struct LoopCase {
    const char* what;
    uint8_t kind;
    uint32_t start, end;
};

// Uses EXPECT rather than ASSERT, so one bad row reports kind, start and end together and the
// remaining rows still run.
void expectLoop(const SampleLoop& loop, const LoopCase& expected)
{
    EXPECT_EQ(loop.kind, expected.kind) << expected.what;
    EXPECT_EQ(loop.start, expected.start) << expected.what;
    EXPECT_EQ(loop.end, expected.end) << expected.what;
}

TEST(ScanLoops, ItLoopAndSustainLoopWithTheirKinds)
{
    TestTable scanned;
    // flags, loop start/end, sustain start/end -> loop, sustain loop
    const struct {
        uint8_t flags;
        uint32_t loopStart, loopEnd, sustainStart, sustainEnd;
        LoopCase loop, sustain;
    } cases[] = {
        {0x01, 10, 20, 30, 40, {"no loop flags", loopNone, 0, 0}, {"no sustain flags", loopNone, 0, 0}},
        {0x11, 10, 90, 30, 40, {"forward", loopForward, 10, 90}, {"sustain off", loopNone, 0, 0}},
        {0x51, 10, 90, 30, 40, {"ping-pong", loopPingPong, 10, 90}, {"sustain off", loopNone, 0, 0}},
        {0x21, 10, 90, 30, 40, {"loop off", loopNone, 0, 0}, {"sustain forward", loopForward, 30, 40}},
        {0xF1, 10, 90, 30, 40, {"both ping-pong", loopPingPong, 10, 90}, {"sustain ping-pong", loopPingPong, 30, 40}},
        {0x11, 10, 500, 0, 0, {"end past the sample", loopForward, 10, 100}, {"-", loopNone, 0, 0}},
        {0x31, 50, 50, 60, 20, {"empty loop", loopNone, 0, 0}, {"reversed sustain", loopNone, 0, 0}},
        {0xFF, 10, 90, 30, 40, {"0xFF marks ADPCM", loopNone, 0, 0}, {"0xFF marks ADPCM", loopNone, 0, 0}},
    };
    for (const auto& c : cases) {
        ItModulePlan plan;
        ItSamplePlan sample;
        // All rows share this length, which is why the stored end of 500 comes out as 100.
        sample.length = 100;
        sample.flags = c.flags;
        plan.samples.push_back(sample);
        ByteImage image = buildItImage(plan);
        const uint32_t header = itSampleHeaderOffset(plan.samples.size(), 0);
        // The loop points sit at 52 and 56 and the sustain points at 64 and 68; the four bytes
        // between them at 60 hold the rate and must stay untouched.
        image.putU32le(header + 52, c.loopStart);
        image.putU32le(header + 56, c.loopEnd);
        image.putU32le(header + 64, c.sustainStart);
        image.putU32le(header + 68, c.sustainEnd);
        ASSERT_EQ(scanned.scan(image), 1) << c.loop.what;
        expectLoop(scanned.listed(0).loop, c.loop);
        expectLoop(scanned.listed(0).sustainLoop, c.sustain);
    }
}

TEST(ScanLoops, XmLoopInBytesBecomesFrames)
{
    TestTable scanned;
    // Type bits 0x01 and 0x02 choose forward and ping-pong, 0x10 means 16-bit and 0x20 stereo. The
    // end is start plus length, divided by the bytes in a frame: for type 0x31 that is 40 / 4 = 10
    // and (40 + 80) / 4 = 30. In the last row 60 + 0xFFFFFFF0 would wrap to 44 in 32 bits and fall
    // before the start, so the sum must not wrap if the end is to be cut to 100.
    const struct {
        uint8_t type;
        uint32_t lengthField, loopStart, loopLength;
        LoopCase loop;
    } cases[] = {
        {0x00, 100, 10, 20, {"8-bit forward loop off", loopNone, 0, 0}},
        {0x01, 100, 10, 20, {"8-bit forward", loopForward, 10, 30}},
        {0x02, 100, 10, 20, {"8-bit ping-pong", loopPingPong, 10, 30}},
        {0x03, 100, 10, 20, {"both bits: ping-pong", loopPingPong, 10, 30}},
        {0x11, 200, 20, 40, {"16-bit: bytes halved", loopForward, 10, 30}},
        {0x31, 400, 40, 80, {"16-bit stereo: bytes quartered", loopForward, 10, 30}},
        {0x01, 100, 10, 0, {"length 0", loopNone, 0, 0}},
        {0x01, 100, 60, 0xFFFFFFF0u, {"length past 4 GiB", loopForward, 60, 100}},
    };
    for (const auto& c : cases) {
        XmModulePlan plan;
        XmInstrumentPlan instrument;
        XmSamplePlan sample;
        sample.lengthField = c.lengthField;
        sample.type = c.type;
        instrument.samples.push_back(sample);
        plan.instruments.push_back(instrument);
        ByteImage image = buildXmImage(plan);
        // This address depends on what the fixture writes ahead of the instrument; if the
        // builder's pattern changes size, the sum has to change with it.
        const uint32_t header = xmFirstPatternOffset + 9 + 64 + xmSampleHeadersAt;
        image.putU32le(header + 4, c.loopStart);
        image.putU32le(header + 8, c.loopLength);
        ASSERT_EQ(scanned.scan(image), 1) << c.loop.what;
        expectLoop(scanned.listed(0).loop, c.loop);
        expectLoop(scanned.listed(0).sustainLoop, {"XM has no sustain loop", loopNone, 0, 0});
    }
}

TEST(ScanLoops, S3mLoopByItsFlag)
{
    TestTable scanned;
    // Only bit 0x01 turns the loop on. The row with 0x05 adds the 16-bit bit and expects the same
    // 4 to 60, since S3M counts in frames and nothing is halved.
    const struct {
        uint8_t flags;
        uint32_t loopStart, loopEnd;
        LoopCase loop;
    } cases[] = {
        {0x00, 4, 60, {"flag clear", loopNone, 0, 0}},
        {0x01, 4, 60, {"forward", loopForward, 4, 60}},
        {0x05, 4, 60, {"16-bit: frames as stored", loopForward, 4, 60}},
        {0x01, 4, 1000, {"end past the sample", loopForward, 4, 64}},
    };
    for (const auto& c : cases) {
        S3mModulePlan plan;
        S3mSamplePlan sample;
        sample.length = 64;
        sample.flags = c.flags;
        plan.samples.push_back(sample);
        S3mLayout layout = buildS3mLayout(plan);
        layout.image.putU32le(layout.headerOffsets[0] + 20, c.loopStart);
        layout.image.putU32le(layout.headerOffsets[0] + 24, c.loopEnd);
        ASSERT_EQ(scanned.scan(layout.image), 1) << c.loop.what;
        expectLoop(scanned.listed(0).loop, c.loop);
    }
}

TEST(ScanLoops, ModRepeatInWords)
{
    TestTable scanned;
    // Both fields count words of two bytes, and the end is start plus length: 4 and 10 give 4 * 2
    // = 8 and (4 + 10) * 2 = 28. In the last row (40 + 100) * 2 = 280 is cut to the 128 bytes of
    // the 64-word sample. A length of 0 or 1 means no loop.
    const struct {
        uint16_t repeatStart, repeatLength;
        LoopCase loop;
    } cases[] = {
        {0, 1, {"one word: no loop", loopNone, 0, 0}},
        {0, 0, {"no words: no loop", loopNone, 0, 0}},
        {4, 10, {"words doubled", loopForward, 8, 28}},
        {40, 100, {"end past the sample", loopForward, 80, 128}},
    };
    for (const auto& c : cases) {
        ModModulePlan plan;
        ModSamplePlan sample;
        sample.lengthWords = 64;
        plan.samples.push_back(sample);
        ByteImage image = buildModImage(plan);
        // MOD stores its words high byte first, unlike the three other formats, so these writes
        // need the big-endian call.
        image.putU16be(modSampleHeaderOffset(0) + 26, c.repeatStart);
        image.putU16be(modSampleHeaderOffset(0) + 28, c.repeatLength);
        ASSERT_EQ(scanned.scan(image), 1) << c.loop.what;
        expectLoop(scanned.listed(0).loop, c.loop);
    }
}

} // namespace
