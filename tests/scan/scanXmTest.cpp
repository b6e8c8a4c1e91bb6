// XM scanner: the walk's fixed positions, lengths, format codes, rates and
// where the walk stops at the image's end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "fixtures/modBuilder.h"
#include "fixtures/xmBuilder.h"
#include "scan/moduleFormats.h"
#include "scan/sampleListing.h"
#include "support/scanHelpers.h"

namespace {

XmSamplePlan xmSample(const std::string& name, uint32_t lengthField, uint8_t type = 0, uint8_t reserved = 0)
{
    XmSamplePlan sample;
    sample.name = name;
    sample.lengthField = lengthField;
    sample.type = type;
    sample.reserved = reserved;
    return sample;
}

XmModulePlan oneInstrument(std::vector<XmSamplePlan> samples)
{
    XmModulePlan plan;
    XmInstrumentPlan instrument;
    instrument.samples = std::move(samples);
    plan.instruments.push_back(instrument);
    return plan;
}

struct XmFormatCase {
    const char* what;
    uint8_t type;
    uint8_t reserved;
    uint32_t lengthField;
    uint8_t formatCode;
    uint32_t length;
    uint8_t flags;
};

class XmFormat : public ::testing::TestWithParam<XmFormatCase> {};

TEST_P(XmFormat, CodeAndLengthFollowTypeAndReservedByte)
{
    TestTable scanned;
    const XmFormatCase& c = GetParam();
    ASSERT_EQ(scanned.scan(buildXmImage(oneInstrument({xmSample("s", c.lengthField, c.type, c.reserved)}))), 1) << c.what;
    EXPECT_EQ(scanned.listed(0).formatCode, c.formatCode) << c.what;
    EXPECT_EQ(scanned.listed(0).length, c.length) << c.what;
    EXPECT_EQ(scanned.listed(0).flags, c.flags) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, XmFormat, ::testing::Values(
    XmFormatCase{"8-bit mono", 0x00, 0x00, 1000, 2, 1000, 0x00},
    XmFormatCase{"16-bit mono", 0x10, 0x00, 1000, 4, 500, 0x01},
    XmFormatCase{"8-bit stereo", 0x20, 0x00, 1000, 10, 500, 0x40},
    XmFormatCase{"16-bit stereo", 0x30, 0x00, 1000, 12, 250, 0x41},
    XmFormatCase{"16-bit stereo, odd length rounds down", 0x30, 0x00, 1003, 12, 250, 0x41},
    XmFormatCase{"loop bits play no part", 0x13, 0x00, 10, 4, 5, 0x01},
    XmFormatCase{"ADPCM: L counts samples", 0x00, 0xAD, 1001, 3, 1001, 0x00},
    XmFormatCase{"0xAD with 16-bit is delta", 0x10, 0xAD, 1000, 4, 500, 0x01},
    XmFormatCase{"0xAD with stereo is delta", 0x20, 0xAD, 1000, 10, 500, 0x40}));

struct XmRateCase {
    int8_t relativeNote;
    int8_t finetune;
    uint32_t rate;
};

class XmRate : public ::testing::TestWithParam<XmRateCase> {};

TEST_P(XmRate, FollowsRelativeNoteAndFinetune)
{
    TestTable scanned;
    const XmRateCase& c = GetParam();
    XmSamplePlan sample = xmSample("s", 4);
    sample.relativeNote = c.relativeNote;
    sample.finetune = c.finetune;
    ASSERT_EQ(scanned.scan(buildXmImage(oneInstrument({sample}))), 1);
    EXPECT_EQ(scanned.listed(0).rate, c.rate) << "note " << int(c.relativeNote) << " finetune " << int(c.finetune);
}

INSTANTIATE_TEST_SUITE_P(Table, XmRate, ::testing::Values(
    XmRateCase{0, 0, 8363}, XmRateCase{12, 0, 16726}, XmRateCase{-12, 0, 4181}, XmRateCase{24, 0, 33452},
    XmRateCase{-24, 0, 2090}, XmRateCase{-48, 0, 522}, XmRateCase{0, 127, 8852}, XmRateCase{0, -128, 7893},
    XmRateCase{47, 127, 133684}, XmRateCase{49, 0, 0}, XmRateCase{127, 0, 0}, XmRateCase{-49, 0, 0},
    XmRateCase{-128, 0, 0}, XmRateCase{48, 0, 0}, XmRateCase{48, 127, 0}, XmRateCase{-48, -1, 0},
    XmRateCase{-48, -128, 0},
    // The two table entries that round up: 4 * 19819 and 4 * 31546 in the top octave.
    XmRateCase{39, -8, 79276}, XmRateCase{47, -2, 126184}));

// The top octave shows every table entry unshifted: 4 * entry. Compare each
// with 16726 * 2^(i/768) rounded down, or rounded up when less than 0.001 below.
TEST(XmRateTable, EveryEntryMatchesTheFormula)
{
    TestTable scanned;
    const int entries = 768;
    const int perScan = 192;
    for (int firstEntry = 0; firstEntry < entries; firstEntry += perScan) {
        std::vector<XmSamplePlan> samples;
        for (int i = firstEntry; i < firstEntry + perScan; ++i) {
            // x = 64 * ((r + 48) mod 256) + floor((f + 128) / 2) - 64 = 5376 + i
            int steps = 5440 + i;
            XmSamplePlan sample = xmSample("s", 2);
            sample.relativeNote = static_cast<int8_t>(steps / 64 - 48);
            sample.finetune = static_cast<int8_t>(2 * (steps % 64) - 128);
            samples.push_back(sample);
        }
        ASSERT_EQ(scanned.scan(buildXmImage(oneInstrument(samples))), perScan);
        for (int i = firstEntry; i < firstEntry + perScan; ++i) {
            long double exact = 16726.0L * std::exp2(static_cast<long double>(i) / 768.0L);
            uint32_t entry = static_cast<uint32_t>(std::floor(exact));
            if (std::ceil(exact) - exact < 0.001L) entry = static_cast<uint32_t>(std::ceil(exact));
            EXPECT_EQ(scanned.listed(i - firstEntry).rate, 4 * entry) << "entry " << i;
        }
    }
}

// The ripper's listing takes the rate over the whole range the format
// allows (relative notes -96..+95): the octave table halved below and
// doubled above, held against 8363 Hz x 2^(steps / 768) within what the
// table's truncation allows, and equal to the plug-in's rate wherever the
// plug-in's 16-bit period gives one.
TEST(XmListingRate, CoversTheWholeRelativeNoteRange)
{
    TestTable scanned;
    const int finetunes[] = {-128, -77, -1, 0, 1, 64, 127};
    std::vector<XmSamplePlan> samples;
    for (int note = -96; note <= 95; ++note) {
        for (int finetune : finetunes) {
            XmSamplePlan sample = xmSample("s", 2);
            sample.relativeNote = static_cast<int8_t>(note);
            sample.finetune = static_cast<int8_t>(finetune);
            samples.push_back(sample);
        }
    }
    const std::vector<uint8_t> image = buildXmImage(oneInstrument(samples)).bytes;
    ModuleListing listing{};
    std::vector<ListedSample> listed(samples.size());
    ASSERT_TRUE(listModuleSamples(image.data(), uint32_t(image.size()), listing, listed.data(), uint32_t(listed.size())));
    ASSERT_EQ(listing.found, samples.size());
    scanned.scan(image);
    ASSERT_EQ(scanned.table.entries, samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const int note = samples[i].relativeNote, finetune = samples[i].finetune;
        const int steps = 64 * note + (finetune + 128) / 2 - 64;
        const long double exact = 8363.0L * std::exp2(static_cast<long double>(steps) / 768.0L);
        const uint32_t rate = listed[i].descriptor.rate;
        EXPECT_LE(std::fabs(static_cast<long double>(rate) - exact), 1.0L + exact * 1.2e-4L)
            << "note " << note << " finetune " << finetune;
        const uint32_t plugin = scanned.listed(uint32_t(i)).rate;
        if (plugin != 0) EXPECT_EQ(rate, plugin) << "note " << note << " finetune " << finetune;
    }
    EXPECT_EQ(scanned.listed(0).rate, 0u) << "the plug-in keeps its rate of 0 at -96";
}

TEST(XmScan, DataFollowsEachInstrumentsHeadersAndSkipsEmptySamples)
{
    TestTable scanned;
    XmModulePlan plan;
    plan.patterns = {XmPatternPlan{9, 100}, XmPatternPlan{12, 0}, XmPatternPlan{9, 7}};
    XmInstrumentPlan first;
    first.samples = {xmSample("one", 100), xmSample("empty", 0), xmSample("two", 30, 0x10)};
    XmInstrumentPlan second;
    second.samples = {xmSample("three", 9, 0x00, 0xAD), xmSample("four", 5)};
    plan.instruments = {first, second};
    std::vector<uint32_t> offsets;
    ByteImage image = buildXmImage(plan, &offsets);

    ASSERT_EQ(scanned.scan(image), 4);
    const char* names[] = {"one", "two", "three", "four"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(scanned.listed(i).name, names[i]);
        EXPECT_EQ(scanned.listed(i).dataOffset, offsets[i]) << names[i];
    }
    // Patterns: 336 + 109 + 12 + 16; first instrument's data behind 3 headers.
    EXPECT_EQ(scanned.listed(0).dataOffset, 336u + 109 + 12 + 16 + 263 + 3 * 40);
    EXPECT_EQ(scanned.listed(1).dataOffset, scanned.listed(0).dataOffset + 100);
    // ADPCM data of 9 samples takes 16 + 5 bytes.
    EXPECT_EQ(scanned.listed(3).dataOffset, scanned.listed(2).dataOffset + 21);
}

TEST(XmScan, InstrumentHeaderSizeDecidesWhereSamplesAre)
{
    TestTable scanned;
    // 262: no samples, whatever S says; the next instrument starts 262 bytes on.
    XmModulePlan plan;
    XmInstrumentPlan small;
    small.headerSize = 262;
    small.sampleCountOverride = true;
    small.sampleCount = 3;
    XmInstrumentPlan normal;
    normal.samples = {xmSample("after small", 8)};
    plan.instruments = {small, normal};
    ASSERT_EQ(scanned.scan(buildXmImage(plan)), 1);
    EXPECT_STREQ(scanned.listed(0).name, "after small");
    EXPECT_EQ(scanned.listed(0).dataOffset, 336u + 73 + 262 + 263 + 40);

    // 300: sample headers still 263 bytes in, and H itself moves nothing.
    XmModulePlan large = oneInstrument({xmSample("at 263", 8)});
    large.instruments[0].headerSize = 300;
    ASSERT_EQ(scanned.scan(buildXmImage(large)), 1);
    EXPECT_STREQ(scanned.listed(0).name, "at 263");
    EXPECT_EQ(scanned.listed(0).dataOffset, 336u + 73 + 263 + 40);
}

TEST(XmScan, NameIsCutAtTwentyTwoBytes)
{
    TestTable scanned;
    XmSamplePlan sample = xmSample(std::string(22, 'x'), 4);
    ByteImage image = buildXmImage(oneInstrument({sample}));
    ASSERT_EQ(scanned.scan(image), 1);
    EXPECT_EQ(std::string(scanned.listed(0).name), std::string(22, 'x'));
}

TEST(XmScan, RecognisedWithoutSamples)
{
    TestTable scanned;
    XmModulePlan none;
    EXPECT_EQ(scanned.scan(buildXmImage(none)), 0);
    EXPECT_EQ(scanned.scan(buildXmImage(oneInstrument({xmSample("a", 0), xmSample("b", 0)}))), 0);
    EXPECT_EQ(scanned.table.descriptors, nullptr);
    // The next good module still lists its samples.
    EXPECT_EQ(scanned.scan(buildXmImage(oneInstrument({xmSample("good", 4)}))), 1);

    // Only the signature at the start decides.
    ByteImage shortImage;
    shortImage.putText(0, "Extended Module");
    EXPECT_EQ(scanned.scan(shortImage), 0);
    ByteImage notXm = buildXmImage(oneInstrument({xmSample("a", 4)}));
    notXm.bytes[14] = 'E';
    EXPECT_EQ(scanned.scan(notXm), 0);
}

TEST(XmScan, ManySamplesAreAllListed)
{
    TestTable scanned;
    // 128 instruments of 16 samples: far more than a small fixed list holds.
    XmModulePlan plan;
    for (int i = 0; i < 128; ++i) {
        XmInstrumentPlan instrument;
        for (int s = 0; s < 16; ++s) instrument.samples.push_back(xmSample("i" + std::to_string(i) + "s" + std::to_string(s), 2));
        plan.instruments.push_back(instrument);
    }
    std::vector<uint32_t> offsets;
    ByteImage image = buildXmImage(plan, &offsets);
    EXPECT_EQ(scanned.scan(image), 2048 % 256);
    for (int n : {0, 99, 100, 101, 2047}) {
        EXPECT_EQ(scanned.table.descriptors[n].dataOffset, offsets[n]) << n;
        EXPECT_EQ(std::string(scanned.table.descriptors[n].name), "i" + std::to_string(n / 16) + "s" + std::to_string(n % 16));
    }
}

TEST(XmScan, WalkEndsWhereTheNextHeaderLeavesTheImage)
{
    TestTable scanned;
    XmModulePlan plan;
    XmInstrumentPlan first;
    first.samples = {xmSample("a", 10), xmSample("b", 20)};
    XmInstrumentPlan second;
    second.samples = {xmSample("c", 10), xmSample("d", 10), xmSample("e", 10)};
    plan.instruments = {first, second};
    std::vector<uint32_t> offsets;
    ByteImage whole = buildXmImage(plan, &offsets);
    const uint32_t secondAt = offsets[1] + 20;
    const uint32_t secondHeaders = secondAt + 263;

    struct Cut {
        uint32_t size;
        int count;
    };
    const Cut cuts[] = {
        {73, 0},                          // module header incomplete
        {336 + 8, 0},                     // pattern header incomplete
        {secondAt + 28, 2},               // second instrument header incomplete
        {secondAt + 29, 2},               // its first 29 bytes are enough; no sample header yet
        {secondHeaders + 40 + 39, 1 + 2}, // one whole sample header, the second cut
        {secondHeaders + 80, 4},          // two whole headers, the third missing
        {static_cast<uint32_t>(whole.size()), 5},
    };
    for (const Cut& cut : cuts) {
        ByteImage image = whole;
        image.bytes.resize(cut.size);
        EXPECT_EQ(scanned.scan(image), cut.count) << "size " << cut.size;
    }
    // Cut inside the third header: the two counted samples still get their
    // data placed behind the headers read, without reading anything there.
    ByteImage image = whole;
    image.bytes.resize(secondHeaders + 80 + 10);
    ASSERT_EQ(scanned.scan(image), 4);
    EXPECT_EQ(scanned.listed(2).dataOffset, secondHeaders + 80);
    EXPECT_EQ(scanned.listed(3).dataOffset, secondHeaders + 90);
}

TEST(XmScan, HugeSizeFieldsNeitherWrapNorReadOutside)
{
    TestTable scanned;
    // A pattern header length near 4 GiB moves the cursor past the image.
    XmModulePlan plan = oneInstrument({xmSample("a", 4)});
    ByteImage image = buildXmImage(plan);
    image.putU32le(336, 0xFFFFFFF0u);
    EXPECT_EQ(scanned.scan(image), 0);

    // A sample of almost 4 GiB: the next sample's offset cannot wrap into the image.
    ByteImage big = buildXmImage(oneInstrument({xmSample("huge", 4), xmSample("next", 4)}));
    big.putU32le(336 + 73 + 263, 0xFFFFFFF0u);  // the first sample header's L
    ASSERT_EQ(scanned.scan(big), 2);
    EXPECT_GE(scanned.listed(1).dataOffset, scanned.listed(0).dataOffset);
    EXPECT_GT(static_cast<uint64_t>(scanned.listed(1).dataOffset), big.size());
}

TEST(ScanOrder, ExtendedModuleWithModTagIsXmOnly)
{
    TestTable scanned;
    ByteImage image = buildXmImage(oneInstrument({xmSample("xm sample", 4)}));
    image.ensure(1200);
    image.putText(1080, "M.K.");
    ASSERT_EQ(scanned.scan(image), 1);
    EXPECT_STREQ(scanned.listed(0).name, "xm sample");
    EXPECT_EQ(scanned.listed(0).formatCode, 2);

    // The driver asks the XM scanner alone, though the image is a MOD by its tag as well.
    const uint32_t size = static_cast<uint32_t>(image.size());
    EXPECT_EQ(scannerFor(image.bytes.data(), size), &scanXm);
    EXPECT_NE(modImageChannels(image.bytes.data(), size), 0u);
    ScanPass count = {};
    EXPECT_EQ(scanXm(image.bytes.data(), size, count), 1);
}

} // namespace
