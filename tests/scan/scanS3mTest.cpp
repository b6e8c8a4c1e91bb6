// S3M scanner: recognition, the tag search, the length test, format codes,
// the parapointer and names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/s3mBuilder.h"
#include "support/scanHelpers.h"

namespace {

// Scans S3M images and checks which sample headers are listed and what their descriptors hold.
// Most tests turn a plan into an S3mLayout, whose image can then be bent at the header and data
// offsets it reports, while tests about exact image ends write the bytes themselves. A header is
// listed only if its "SCRS" tag lies in the image, an instrument parapointer names it and the low
// word of its length is not 0. Parapointers count paragraphs of 16 bytes, so each header placed by
// hand has to start on a multiple of 16.
S3mSamplePlan s3mSample(const std::string& name, uint32_t length, uint8_t flags = 0)
{
    S3mSamplePlan sample;
    sample.name = name;
    sample.length = length;
    sample.flags = flags;
    return sample;
}

// One row of the format table. The module's sampleFormat applies to all its samples, while flags
// and packing belong to the single sample header.
struct S3mFormatCase {
    const char* what;
    uint16_t sampleFormat;
    uint8_t flags;
    uint8_t packing;
    uint8_t formatCode;
    uint8_t descriptorFlags;
};

class S3mFormat : public ::testing::TestWithParam<S3mFormatCase> {};

TEST_P(S3mFormat, FollowsSampleFormatFlagsAndPacking)
{
    TestTable scanned;
    const S3mFormatCase& c = GetParam();
    S3mModulePlan plan;
    plan.sampleFormat = c.sampleFormat;
    S3mSamplePlan sample = s3mSample("s", 32, c.flags);
    sample.packing = c.packing;
    plan.samples = {sample};
    ASSERT_EQ(scanned.scan(buildS3mImage(plan)), 1) << c.what;
    EXPECT_EQ(scanned.listed(0).formatCode, c.formatCode) << c.what;
    EXPECT_EQ(scanned.listed(0).flags, c.descriptorFlags) << c.what;
    // The length stays 32 in every row, so neither 16-bit, stereo nor ADPCM samples have it
    // scaled.
    EXPECT_EQ(scanned.listed(0).length, 32u) << c.what;
}

// A sampleFormat of 1 means signed and the other values tested mean unsigned. Flag 0x02 is stereo
// and adds 8 to the code, 0x04 is 16-bit, and the loop bit 0x01 changes nothing here. Format 2
// with flags 0x06 therefore gives 6 + 8 = 14 and descriptor flags 0x40 + 0x01. Packing 4 overrides
// all of this, and packing 1 has no effect.
INSTANTIATE_TEST_SUITE_P(Table, S3mFormat, ::testing::Values(
    S3mFormatCase{"unsigned 16-bit mono", 2, 0x04, 0, 6, 0x01},
    S3mFormatCase{"unsigned 16-bit stereo", 2, 0x06, 0, 14, 0x41},
    S3mFormatCase{"unsigned 8-bit looped", 2, 0x01, 0, 1, 0x00},
    S3mFormatCase{"unsigned 8-bit stereo", 2, 0x02, 0, 9, 0x40},
    S3mFormatCase{"signed 16-bit mono", 1, 0x04, 0, 5, 0x01},
    S3mFormatCase{"signed 16-bit stereo", 1, 0x06, 0, 13, 0x41},
    S3mFormatCase{"signed 8-bit looped", 1, 0x01, 0, 0, 0x00},
    S3mFormatCase{"signed 8-bit stereo", 1, 0x02, 0, 8, 0x40},
    S3mFormatCase{"any other sample format is unsigned", 0, 0x00, 0, 1, 0x00},
    S3mFormatCase{"ADPCM packing", 2, 0x00, 4, 3, 0x00},
    S3mFormatCase{"ADPCM packing whatever the flags", 1, 0x06, 4, 3, 0x00},
    S3mFormatCase{"other packing values are plain", 1, 0x00, 1, 0, 0x00}));

TEST(S3mScan, DescribesFieldsAsStored)
{
    TestTable scanned;
    S3mModulePlan plan;
    S3mSamplePlan first = s3mSample("Snare", 1234);
    first.rate = 22050;
    // The length 70000 is 0x11170, so a scan that kept only the low word would report 4464.
    S3mSamplePlan second = s3mSample(std::string(28, 'N'), 70000);
    plan.samples = {first, second};
    S3mLayout layout = buildS3mLayout(plan);
    ASSERT_EQ(scanned.scan(layout.image), 2);
    EXPECT_STREQ(scanned.listed(0).name, "Snare");
    EXPECT_EQ(scanned.listed(0).rate, 22050u);
    EXPECT_EQ(scanned.listed(0).length, 1234u);
    EXPECT_EQ(scanned.listed(0).dataOffset, layout.dataOffsets[0]);
    // A full 28-byte name keeps its first 27 characters.
    EXPECT_EQ(std::string(scanned.listed(1).name), std::string(27, 'N'));
    EXPECT_EQ(scanned.listed(1).length, 70000u);
}

// The low word decides whether a sample is listed, but the whole field is reported. 65536 is
// 0x10000 with a low word of 0 and is skipped like an empty sample, while 65537 has a low word of
// 1 and keeps its full length.
TEST(S3mScan, OnlyTheLowWordOfTheLengthDecides)
{
    TestTable scanned;
    S3mModulePlan plan;
    plan.samples = {s3mSample("65536", 65536), s3mSample("65537", 65537), s3mSample("zero", 0), s3mSample("one", 1)};
    ASSERT_EQ(scanned.scan(buildS3mImage(plan)), 2);
    EXPECT_STREQ(scanned.listed(0).name, "65537");
    EXPECT_EQ(scanned.listed(0).length, 65537u);
    EXPECT_STREQ(scanned.listed(1).name, "one");
}

TEST(S3mScan, ParapointerLowWordGivesTheOffset)
{
    TestTable scanned;
    S3mModulePlan plan;
    plan.samples = {s3mSample("s", 8)};
    S3mLayout layout = buildS3mLayout(plan);
    uint32_t header = layout.headerOffsets[0];
    // Overwriting the pointer the builder stored shows that the offset comes from this field
    // alone: 100 paragraphs of 16 bytes are 1600.
    layout.image.putU16le(header + 14, 100);
    ASSERT_EQ(scanned.scan(layout.image), 1);
    EXPECT_EQ(scanned.listed(0).dataOffset, 1600u);
    // The high byte is left out.
    layout.image.putU8(header + 13, 0x12);
    layout.image.putU16le(header + 14, 0xFFFF);
    ASSERT_EQ(scanned.scan(layout.image), 1);
    // The result is 1048560. The product needs more than 16 bits, and the 0x12 in the byte at 13
    // must leave no trace in it.
    EXPECT_EQ(scanned.listed(0).dataOffset, 16u * 0xFFFF);
}

TEST(S3mScan, TagIsFoundUpToTheLastByte)
{
    TestTable scanned;
    // A header whose tag ends exactly at the image's end, and one cut by a byte.
    for (uint32_t extra : {0u, 1u}) {
        ByteImage image;
        // 208 is 13 * 16, so a parapointer can express it exactly.
        const uint32_t at = 208;
        image.ensure(at + 80);
        image.putText(44, "SCRM");
        image.putU16le(34, 1);
        // The order count is left unset, so the parapointer table starts right after the 96-byte
        // file header.
        image.putU16le(96, at / 16);
        image.putU32le(at + 16, 5);
        // The tag is the last field of the 80-byte header and fills bytes 284 to 287 of an image
        // of 288. Cutting one byte damages the tag itself, so nothing is found.
        image.putText(at + 76, "SCRS");
        if (extra) image.bytes.resize(image.size() - 1);
        EXPECT_EQ(scanned.scan(image), extra ? 0 : 1) << extra;
    }
}

// The search finds tags anywhere; only the headers the instrument
// parapointers point at are listed, in the order they lie in the file, each once.
TEST(S3mScan, OnlyHeadersTheParapointersNameAreListedInFileOrder)
{
    TestTable scanned;
    S3mModulePlan plan;
    plan.samples = {s3mSample("first", 300), s3mSample("second", 8), s3mSample("third", 8)};
    // A header inside the first sample's data, on a paragraph: its tag, a
    // length, a name.
    std::vector<uint8_t>& data = plan.samples[0].data;
    // The zeros leave the other fields of the false header empty, so only the length, name and tag
    // set below matter.
    data.assign(300, 0);
    // This is the low byte of the length at offset 16; left at 0 it would keep the header out of
    // the list even when a parapointer names it.
    data[96 + 16] = 7;
    std::memcpy(data.data() + 96 + 48, "inside data", 11);
    std::memcpy(data.data() + 96 + 76, "SCRS", 4);
    const S3mLayout layout = buildS3mLayout(plan);
    const uint32_t table = 96 + 2;  // after the fixture's two orders
    const uint16_t p0 = static_cast<uint16_t>(layout.headerOffsets[0] / 16), p1 = static_cast<uint16_t>(layout.headerOffsets[1] / 16),
                   p2 = static_cast<uint16_t>(layout.headerOffsets[2] / 16);
    // The data starts on a paragraph and 96 is six more, so the division leaves no remainder and
    // the parapointer hits the false header exactly.
    const uint16_t inside = static_cast<uint16_t>((layout.dataOffsets[0] + 96) / 16);

    struct Case {
        const char* what;
        std::vector<uint16_t> parapointers;  // at most the fixture's three
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"a header inside sample data is not listed", {p0, p1, p2}, {"first", "second", "third"}},
        {"the table's order does not matter", {p2, p0, p1}, {"first", "second", "third"}},
        {"a header no parapointer names is left out", {p0, p2}, {"first", "third"}},
        {"a header named twice is listed once", {p1, p1, p0}, {"first", "second"}},
        {"a parapointer where no header lies lists nothing", {0, 0xFFFF, p2}, {"third"}},
        {"a header in data that a parapointer names counts", {inside, p1}, {"second", "inside data"}},
    };
    for (const Case& c : cases) {
        ByteImage bent = layout.image;
        bent.putU16le(34, static_cast<uint16_t>(c.parapointers.size()));
        // Places the case does not use are set to 0, so none of the fixture's own parapointers
        // remain in the table.
        for (uint32_t i = 0; i < 3; ++i) bent.putU16le(table + 2 * i, i < c.parapointers.size() ? c.parapointers[i] : 0);
        const uint8_t count = scanned.scan(bent);
        std::vector<std::string> listed;
        for (int i = 0; i < count; ++i) listed.push_back(scanned.listed(i).name);
        EXPECT_EQ(listed, c.listed) << c.what;
    }
}

TEST(S3mScan, SmallImagesAreRecognisedOrRefused)
{
    TestTable scanned;
    ByteImage image;
    image.putText(44, "SCRM");
    // The tag occupies bytes 44 to 47, so an image of 47 bytes lacks its last letter.
    image.bytes.resize(47);
    EXPECT_EQ(scanned.scan(image), 0);
    for (size_t size : {48u, 60u, 79u}) {
        image.ensure(size);
        EXPECT_EQ(scanned.scan(image), 0) << size;
    }
    S3mModulePlan plan;
    plan.samples = {s3mSample("s", 8)};
    // This image is complete and has a sample that could be listed, so changing one letter of the
    // tag is the only cause of the 0.
    ByteImage wrong = buildS3mImage(plan);
    wrong.putText(44, "SCRN");
    EXPECT_EQ(scanned.scan(wrong), 0);
}

} // namespace
