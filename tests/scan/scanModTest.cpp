// MOD scanner: tags and channels, the pattern count, the layout of the data,
// rates, ADPCM names; and the driver across formats.
#include <gtest/gtest.h>

#include <string>

#include "fixtures/itBuilder.h"
#include "fixtures/modBuilder.h"
#include "fixtures/s3mBuilder.h"
#include "fixtures/xmBuilder.h"
#include "support/scanHelpers.h"
#include "support/testFiles.h"

namespace {

// Tests the MOD scanner mostly through the data offset, because a MOD stores no sample addresses:
// they follow from the channel count, the pattern count and the lengths of the samples before.
// Plans made by modSample and oneSampleMod go through buildModImage and into the scan, and the
// expected offsets are worked out by hand or taken from the builder. The last two tests turn to
// the driver, which must pick one format when several signatures are present and must not keep an
// IT message for a module of another format.
ModSamplePlan modSample(const std::string& name, uint16_t lengthWords, uint8_t finetune = 0)
{
    ModSamplePlan sample;
    sample.name = name;
    sample.lengthWords = lengthWords;
    sample.finetune = finetune;
    return sample;
}

// The sample has 4 words so that it is not empty and gets listed. The channel count tells the
// builder how large to make a pattern and has to agree with the tag for the offsets to match.
ModModulePlan oneSampleMod(const std::string& tag, uint32_t channels)
{
    ModModulePlan plan;
    plan.tag = tag;
    plan.channels = channels;
    plan.samples = {modSample("s", 4)};
    return plan;
}

struct TagCase {
    const char* tag;
    uint32_t channels;  // 0: not a MOD
};

class ModTag : public ::testing::TestWithParam<TagCase> {};

TEST_P(ModTag, GivesTheChannelsThatPlaceTheData)
{
    TestTable scanned;
    const TagCase& c = GetParam();
    // Rejected tags still get a complete four-channel image, so the tag is the only reason for a
    // result of 0.
    ByteImage image = buildModImage(oneSampleMod(c.tag, c.channels ? c.channels : 4));
    if (c.channels == 0) {
        EXPECT_EQ(scanned.scan(image), 0) << c.tag;
        return;
    }
    ASSERT_EQ(scanned.scan(image), 1) << c.tag;
    // The headers end at 1084, right after the tag at 1080. One pattern has 64 rows of 4 bytes for
    // each channel, which is 256 bytes a channel, so "6CHN" puts the data at 1084 + 1536 = 2620.
    EXPECT_EQ(scanned.listed(0).dataOffset, 1084 + 256 * c.channels) << c.tag;
}

// The rows test the limits from both sides: "2CHN" and "32CH" are taken, "1CHN" and "33CH" are
// not. A leading zero as in "09CH" is refused rather than read as 9, and a lower-case "m.k." does
// not match the first-byte rule.
INSTANTIATE_TEST_SUITE_P(Table, ModTag, ::testing::Values(
    TagCase{"M.K.", 4}, TagCase{"M!K!", 4}, TagCase{"M&K!", 4}, TagCase{"6CHN", 6}, TagCase{"8CHN", 8},
    TagCase{"CD81", 8}, TagCase{"OKTA", 8}, TagCase{"OCTA", 8},
    // The first byte alone decides for the classic tags.
    TagCase{"Mxyz", 4}, TagCase{"Cabc", 8},
    // Digit tags of later trackers.
    TagCase{"2CHN", 2}, TagCase{"5CHN", 5}, TagCase{"9CHN", 9}, TagCase{"10CH", 10}, TagCase{"16CH", 16},
    TagCase{"32CH", 32}, TagCase{"12CN", 12}, TagCase{"FLT4", 4}, TagCase{"FLT8", 8},
    // Not MOD tags.
    TagCase{"1CHN", 0}, TagCase{"33CH", 0}, TagCase{"09CH", 0}, TagCase{"FLT6", 0}, TagCase{"2CHX", 0},
    TagCase{"m.k.", 0}, TagCase{"\0\0\0\0", 0}, TagCase{"TDZ4", 0}));

// The patterns field is the highest order that counts plus one, as patterns are numbered from 0.
struct OrderCase {
    const char* what;
    std::vector<uint8_t> orders;
    uint32_t patterns;
};

class ModOrders : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ModOrders, HighestEntryBelow128GivesThePatternCount)
{
    TestTable scanned;
    const OrderCase& c = GetParam();
    ModModulePlan plan = oneSampleMod("M.K.", 4);
    plan.orders = c.orders;
    ByteImage image = buildModImage(plan);
    // The order table has 128 entries from 952 up to the tag at 1080.
    for (size_t i = 0; i < c.orders.size(); ++i) image.putU8(952 + i, c.orders[i]);  // as given, markers included
    image.putU8(950, 1);  // the song length plays no part
    ASSERT_EQ(scanned.scan(image), 1) << c.what;
    // Four channels make a pattern 1024 bytes. Orders 3, 200, 10 and 7 give 11 patterns, since 200
    // is passed over, and so 1084 + 11264 = 12348.
    EXPECT_EQ(scanned.listed(0).dataOffset, 1084 + c.patterns * 1024) << c.what;
}

// Fills the table with 1 and puts the value in the very last place. With 40 there the count is 41;
// a scan that stopped after the song length of 1 would find only 2.
std::vector<uint8_t> ordersWithLast(uint8_t value)
{
    std::vector<uint8_t> orders(128, 1);
    orders[127] = value;
    return orders;
}

INSTANTIATE_TEST_SUITE_P(Table, ModOrders, ::testing::Values(
    OrderCase{"highest 63", {0, 63, 5}, 64},
    OrderCase{"only 0", {0}, 1},
    OrderCase{"200 beside entries up to 10", {3, 200, 10, 7}, 11},
    OrderCase{"128 and 255 are ignored", {128, 255, 2}, 3},
    OrderCase{"127 counts", {127}, 128},
    OrderCase{"the last of 128 entries counts, whatever the song length", ordersWithLast(40), 41}));

// The 64 patterns take 64 * 1024 = 65536 bytes, which is just too much for 16 bits, so the offset
// must be computed in a wider type to reach 1084 + 65536.
TEST(ModScan, HighestOrder63PutsDataAt66620)
{
    TestTable scanned;
    ModModulePlan plan = oneSampleMod("M.K.", 4);
    plan.orders = {0, 63};
    ASSERT_EQ(scanned.scan(buildModImage(plan)), 1);
    EXPECT_EQ(scanned.listed(0).dataOffset, 66620u);
}

TEST(ModScan, SamplesAreLaidEndToEndSkippingEmptyOnes)
{
    TestTable scanned;
    ModModulePlan plan;
    // Lengths are in words, so 0x0100 means 256 words or 512 bytes; read with its bytes swapped it
    // would be 1 word.
    plan.samples = {modSample("first", 0x0100), modSample("empty", 0), modSample("second", 3), modSample("ADPCM third", 9),
                    modSample("fourth", 2)};
    std::vector<uint32_t> offsets;
    ByteImage image = buildModImage(plan, &offsets);
    const std::vector<uint8_t> before = image.bytes;
    ASSERT_EQ(scanned.scan(image), 4);
    EXPECT_EQ(scanned.listed(0).length, 512u);  // length bytes 01 00
    EXPECT_EQ(scanned.listed(1).dataOffset, scanned.listed(0).dataOffset + 512);
    EXPECT_STREQ(scanned.listed(1).name, "second");
    // ADPCM: 18 samples stored as a 16-byte table and 9 bytes.
    EXPECT_EQ(scanned.listed(2).formatCode, 3);
    EXPECT_EQ(scanned.listed(2).length, 18u);
    // The 9 words count 18 samples, but two samples share a byte, so with the table only 25 bytes
    // lie in the file. Stepping on by the length of 18 would misplace every sample after this one.
    EXPECT_EQ(scanned.listed(3).dataOffset, scanned.listed(2).dataOffset + 16 + 9);
    // The builder's offsets follow the listed samples and have no entry for the empty one, so the
    // same index fits both.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(scanned.listed(i).dataOffset, offsets[i]) << i;
    // The scan leaves the image as it was.
    EXPECT_EQ(std::vector<uint8_t>(scanned.table.image.bytes, scanned.table.image.bytes + scanned.table.image.size), before);
}

TEST(ModScan, AdpcmOnlyWithTheUpperCaseName)
{
    TestTable scanned;
    ModModulePlan plan;
    // The name has to begin with all five letters in upper case, as "ADPC" and "adpcm" give the
    // plain code 0. The name of 22 letters fills its field, so the descriptor must add the
    // terminator.
    plan.samples = {modSample("ADPCM", 4), modSample("adpcm", 4), modSample("ADPC", 4), modSample(std::string(22, 'n'), 4)};
    ASSERT_EQ(scanned.scan(buildModImage(plan)), 4);
    EXPECT_EQ(scanned.listed(0).formatCode, 3);
    EXPECT_EQ(scanned.listed(1).formatCode, 0);
    EXPECT_EQ(scanned.listed(2).formatCode, 0);
    EXPECT_EQ(std::string(scanned.listed(3).name), std::string(22, 'n'));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(scanned.listed(i).flags, 0);
}

TEST(ModScan, RateFollowsTheFinetuneNibble)
{
    TestTable scanned;
    const struct {
        uint8_t finetune;
        uint32_t rate;
    } cases[] = {{0, 8287}, {7, 8714}, {8, 7829}, {15, 8229}, {0x10, 8287}, {0x17, 8714}, {0xFF, 8229}};
    ModModulePlan plan;
    for (const auto& c : cases) plan.samples.push_back(modSample("f", 2, c.finetune));
    ASSERT_EQ(scanned.scan(buildModImage(plan)), 7);
    for (size_t i = 0; i < 7; ++i) EXPECT_EQ(scanned.listed(static_cast<int>(i)).rate, cases[i].rate) << int(cases[i].finetune);
}

TEST(ModScan, ShortImagesAreRefusedAndTruncatedDataIsLeftToTheReader)
{
    TestTable scanned;
    ByteImage image = buildModImage(oneSampleMod("M.K.", 4));
    image.bytes.resize(1083);
    EXPECT_EQ(scanned.scan(image), 0);
    // Growing back to 1084 appends a zero where the tag's last character was cut off. The image is
    // still recognised because the leading M decides.
    image.bytes.resize(1084);
    ASSERT_EQ(scanned.scan(image), 1);
    // This offset, 2108, lies past the end of the image; the scan reports it without checking.
    EXPECT_EQ(scanned.listed(0).dataOffset, 1084u + 1024);
}

// The driver over the four formats: only the first that recognises an image
// describes it, and the song message belongs to IT alone.
TEST(ScanDriver, SongMessageIsEmptiedForEveryOtherFormat)
{
    TestTable scanned;
    ItModulePlan it;
    it.message = "an IT message";
    it.samples.resize(1);
    XmModulePlan xm;
    xm.instruments.resize(1);
    xm.instruments[0].samples.resize(1);
    S3mModulePlan s3m;
    s3m.samples.resize(1);
    ModModulePlan mod;
    mod.samples.resize(1);
    const std::vector<std::pair<const char*, ByteImage>> others = {
        {"after.xm", buildXmImage(xm)}, {"after.s3m", buildS3mImage(s3m)}, {"after.mod", buildModImage(mod)}};
    const std::string itPath = writeScratchFile("message.it", buildItImage(it).bytes);
    for (const auto& other : others) {
        ASSERT_EQ(scanModule(scanned.table, itPath.c_str()), 1);
        // Makes sure the message really was read, since the empty string expected after the next
        // file would otherwise prove nothing.
        ASSERT_STREQ(scanned.table.songMessage, "an IT message");
        releaseSampleTable(scanned.table);
        std::string path = writeScratchFile(other.first, other.second.bytes);
        EXPECT_EQ(scanModule(scanned.table, path.c_str()), 1) << other.first;
        EXPECT_STREQ(scanned.table.songMessage, "") << other.first;
        releaseSampleTable(scanned.table);
    }
}

TEST(ScanDriver, EarlierFormatsWinOverLaterSignatures)
{
    TestTable scanned;
    // An S3M image with a MOD tag at 1080 is S3M; an IT image with "SCRM" at 44 is IT.
    S3mModulePlan s3m;
    s3m.samples.resize(1);
    s3m.samples[0].name = "s3m sample";
    // The long sample makes the image reach beyond 1084 bytes, which a MOD tag at 1080 needs in
    // order to count.
    s3m.samples[0].length = 2000;
    ByteImage image = buildS3mImage(s3m);
    image.putText(1080, "M.K.");
    ASSERT_EQ(scanned.scan(image), 1);
    EXPECT_STREQ(scanned.listed(0).name, "s3m sample");

    ItModulePlan it;
    it.samples.resize(1);
    it.samples[0].name = "it sample";
    ByteImage itImage = buildItImage(it);
    // This overwrites IT header bytes 44 to 47, which the scan does not need for listing the
    // sample.
    itImage.putText(44, "SCRM");
    ASSERT_EQ(scanned.scan(itImage), 1);
    EXPECT_STREQ(scanned.listed(0).name, "it sample");
}

} // namespace
