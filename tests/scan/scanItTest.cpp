// IT scanner and scan driver: recognition, the header search, format codes,
// the song message and the driver's passes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fixtures/itBuilder.h"
#include "support/scanHelpers.h"
#include "support/testFiles.h"

namespace {

// Builds small IT modules in memory, scans them and compares the resulting descriptors, count and
// song message with values known from the plan. A plan passes through buildItImage to become a
// ByteImage, some tests then overwrite single header fields, and scan fills the table that listed
// reads from. An assertion on the count usually comes first, so that a failed scan ends the test
// before it reads an entry that does not exist. Several tests scan repeatedly into one table, so
// results of an earlier module must not leak into the next. The final test goes through a scratch
// file and scanModule instead.
ItModulePlan oneSample(uint8_t flags, uint8_t convert, uint16_t version = 0x214)
{
    ItModulePlan plan;
    plan.compatibleVersion = version;
    ItSamplePlan sample;
    sample.flags = flags;
    sample.convert = convert;
    plan.samples.push_back(sample);
    return plan;
}

// One row of the format table: the header values that go in, and the code and descriptor flags
// that must come out. The two flag bytes use different bits, so 16-bit stereo enters as 0x07 and
// leaves as 0x41.
struct FormatCase {
    const char* what;
    uint8_t flags;
    uint8_t convert;
    uint16_t version;
    uint8_t formatCode;
    uint8_t descriptorFlags;
};

class ItFormatCode : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ItFormatCode, FollowsSampleAndConvertFlags)
{
    TestTable scanned;
    const FormatCase& c = GetParam();
    ASSERT_EQ(scanned.scan(buildItImage(oneSample(c.flags, c.convert, c.version))), 1) << c.what;
    EXPECT_EQ(scanned.listed(0).formatCode, c.formatCode) << c.what;
    EXPECT_EQ(scanned.listed(0).flags, c.descriptorFlags) << c.what;
}

// In the sample flags 0x02 means 16-bit, 0x04 stereo and 0x08 compressed; convert bit 0x01 means
// signed and 0x04 delta. Stereo adds 8 to a plain code, so 5 becomes 13. Flags 0x0B are 0x08 +
// 0x02 + 0x01 and give code 20, which rises to 22 only when the version is at least 0x215 and the
// delta bit is set too. The value 0xFF is tested as a whole, ahead of its single bits.
INSTANTIATE_TEST_SUITE_P(Table, ItFormatCode, ::testing::Values(
    FormatCase{"signed 8-bit", 0x01, 0x01, 0x214, 0, 0x00},
    FormatCase{"unsigned 8-bit", 0x01, 0x00, 0x214, 1, 0x00},
    FormatCase{"signed 8-bit stereo", 0x05, 0x01, 0x214, 8, 0x40},
    FormatCase{"unsigned 8-bit stereo", 0x05, 0x00, 0x214, 9, 0x40},
    FormatCase{"signed 16-bit", 0x03, 0x01, 0x214, 5, 0x01},
    FormatCase{"unsigned 16-bit", 0x03, 0x00, 0x214, 6, 0x01},
    FormatCase{"signed 16-bit stereo", 0x07, 0x01, 0x214, 13, 0x41},
    FormatCase{"unsigned 16-bit stereo", 0x07, 0x00, 0x214, 14, 0x41},
    FormatCase{"compressed 16-bit, 2.15 and delta", 0x0B, 0x05, 0x215, 22, 0x01},
    FormatCase{"compressed 16-bit, 2.14", 0x0B, 0x05, 0x214, 20, 0x01},
    FormatCase{"compressed 16-bit, 2.15 without delta", 0x0B, 0x01, 0x215, 20, 0x01},
    FormatCase{"compressed 8-bit stereo, 2.14", 0x0D, 0x05, 0x214, 16, 0x00},
    FormatCase{"compressed 8-bit stereo, 2.15", 0x0D, 0x05, 0x217, 18, 0x00},
    FormatCase{"compressed 16-bit stereo keeps no stereo bit", 0x0F, 0x05, 0x215, 22, 0x01},
    FormatCase{"every flag set is ADPCM", 0xFF, 0x00, 0x215, 3, 0x00},
    FormatCase{"ADPCM whatever the convert flags", 0xFF, 0xFF, 0x100, 3, 0x00},
    FormatCase{"no data flag still listed", 0x00, 0x01, 0x214, 0, 0x00}));

TEST(ItScan, DescribesFieldsAsStored)
{
    TestTable scanned;
    ItModulePlan plan;
    ItSamplePlan first;
    first.name = "Kick drum";
    first.length = 1234;
    first.rate = 22050;
    plan.samples.push_back(first);
    ItSamplePlan second;
    // The name fills its 26-byte field with no zero at the end, so the descriptor has to supply
    // the terminator itself for the comparison below to stop after 26 characters.
    second.name = std::string(26, 'N');
    second.length = 7;
    second.rate = 44100;
    second.dataOffsetOverride = true;
    second.dataOffset = 0xFFFFFFF0u;  // taken without checking
    plan.samples.push_back(second);

    ASSERT_EQ(scanned.scan(buildItImage(plan)), 2);
    EXPECT_STREQ(scanned.listed(0).name, "Kick drum");
    EXPECT_EQ(scanned.listed(0).length, 1234u);
    EXPECT_EQ(scanned.listed(0).rate, 22050u);
    // Index 2 is one past the last of the two headers, so this is the address where the first
    // sample's data begins.
    EXPECT_EQ(scanned.listed(0).dataOffset, itSampleHeaderOffset(plan.samples.size(), 2));
    EXPECT_EQ(std::string(scanned.listed(1).name), std::string(26, 'N'));
    EXPECT_EQ(scanned.listed(1).dataOffset, 0xFFFFFFF0u);
    // The reference array runs parallel to the descriptors: entry 1 must point at descriptor 1
    // itself, not at a copy.
    EXPECT_EQ(scanned.table.descriptorRefs[1], &scanned.table.descriptors[1]);
}

// Lengths 5, 0 and 9 give two entries, with the third header at index 1. An index in the list is
// therefore not the sample's number in the module.
TEST(ItScan, ZeroLengthHeaderIsSkippedWithoutGap)
{
    TestTable scanned;
    ItModulePlan plan;
    for (uint32_t length : {5u, 0u, 9u}) {
        ItSamplePlan sample;
        sample.length = length;
        sample.name = "len" + std::to_string(length);
        plan.samples.push_back(sample);
    }
    ASSERT_EQ(scanned.scan(buildItImage(plan)), 2);
    EXPECT_STREQ(scanned.listed(0).name, "len5");
    EXPECT_STREQ(scanned.listed(1).name, "len9");
}

// The search finds headers anywhere; only those the sample offset table
// points at are listed, in the order they lie in the file, each once.
TEST(ItScan, OnlyHeadersTheSampleTableNamesAreListedInFileOrder)
{
    TestTable scanned;
    ItModulePlan plan;
    for (const char* name : {"first", "second", "third"}) {
        ItSamplePlan sample;
        sample.name = name;
        sample.length = 200;
        plan.samples.push_back(sample);
    }
    // A header inside the first sample's data: "IMPS", a length, a name.
    std::vector<uint8_t>& data = plan.samples[0].data;
    // The zeros keep every header field that is not set below at 0, so only the tag, the name and
    // the length make this look like a header.
    data.assign(200, 0);
    std::memcpy(data.data() + 10, "IMPS", 4);
    std::memcpy(data.data() + 10 + 20, "inside data", 11);
    // The length is a little-endian 32-bit field at offset 48 of the header. Setting its low byte
    // to 3 makes it nonzero, without which the header would be skipped even when the table names
    // it.
    data[10 + 48] = 3;
    const ByteImage image = buildItImage(plan);
    const uint32_t table = itHeaderBytes;
    // Sample data starts where a fourth header would lie, and the false header sits 10 bytes into
    // it. It comes after all real headers, which is why "inside data" is listed last although its
    // pointer comes first.
    const uint32_t inside = itSampleHeaderOffset(3, 3) + 10;

    struct Case {
        const char* what;
        std::vector<uint32_t> pointers;  // the sample offset table
        std::vector<std::string> listed;
    };
    const uint32_t h0 = itSampleHeaderOffset(3, 0), h1 = itSampleHeaderOffset(3, 1), h2 = itSampleHeaderOffset(3, 2);
    const Case cases[] = {
        {"a header inside sample data is not listed", {h0, h1, h2}, {"first", "second", "third"}},
        {"the table's order does not matter", {h2, h0, h1}, {"first", "second", "third"}},
        {"a header no entry names is left out", {h0, h2}, {"first", "third"}},
        {"a header named twice is listed once", {h1, h1, h0}, {"first", "second"}},
        {"an entry where no header lies lists nothing", {h0 + 1, 0, 0xFFFFFFFFu, h2}, {"third"}},
        {"a header in data that the table names counts", {inside, h1}, {"second", "inside data"}},
    };
    for (const Case& c : cases) {
        // Each case bends a fresh copy, so no pointer or count carries over from the case before.
        ByteImage bent = image;
        // The table keeps its place: the headers follow room for three entries.
        bent.putU16le(36, static_cast<uint16_t>(c.pointers.size()));
        // Clearing all three places first removes the fixture's own pointers; with two pointers,
        // for example, the third place stays 0.
        for (size_t i = 0; i < 3; ++i) bent.putU32le(table + 4 * static_cast<uint32_t>(i), 0);
        if (c.pointers.size() > 3) {
            // A longer table runs on into the first header: move it to the end instead.
            bent.putU16le(32, static_cast<uint16_t>(bent.size() - table));  // orders up to the end
            // The size is read anew for each entry, so every write lands just behind the last one
            // and makes the image 4 bytes longer.
            for (size_t i = 0; i < c.pointers.size(); ++i) bent.putU32le(bent.size(), c.pointers[i]);
        } else {
            for (size_t i = 0; i < c.pointers.size(); ++i) bent.putU32le(table + 4 * static_cast<uint32_t>(i), c.pointers[i]);
        }
        const uint8_t count = scanned.scan(bent);
        std::vector<std::string> listed;
        for (int i = 0; i < count; ++i) listed.push_back(scanned.listed(i).name);
        EXPECT_EQ(listed, c.listed) << c.what;
    }
}

TEST(ItScan, SearchStopsWhereHeaderWouldLeaveImage)
{
    TestTable scanned;
    // Image ending so that the last possible header ends 1 byte short of a
    // full 80: o + 79 == size is searched, o + 80 > size is not needed.
    for (uint32_t tail : {79u, 78u}) {
        // The image is put together by hand because its exact end matters: the header starts at
        // 200, so the image is 279 bytes long in the first round and 278 in the second.
        ByteImage image;
        image.ensure(200);
        image.putText(0, "IMPM");
        image.putU16le(36, 1);
        image.putU32le(itHeaderBytes, 200);
        image.putText(200, "IMPS");
        // A nonzero length is needed, or the header would be skipped for that reason and the test
        // would say nothing about the end of the search.
        image.putU32le(200 + 48, 1);
        image.bytes.resize(200 + tail);
        EXPECT_EQ(scanned.scan(image), tail == 79u ? 1 : 0) << "tail " << tail;
    }
}

TEST(ItScan, SmallImagesAreRecognisedOrRefused)
{
    TestTable scanned;
    ByteImage image;
    image.putText(0, "IMPM");
    // The same image grows from step to step, so the sizes have to be given in rising order.
    image.ensure(59);
    EXPECT_EQ(scanned.scan(image), 0);
    for (size_t size : {60u, 70u, 78u}) {
        image.ensure(size);
        EXPECT_EQ(scanned.scan(image), 0) << size;
    }
}

TEST(ItScan, SongMessageIsCutAndBounded)
{
    TestTable scanned;
    ItModulePlan plan = oneSample(0x01, 0x01);
    // Of 300 characters 259 remain, and the copy must still end in a zero for the comparison to
    // work.
    plan.message = std::string(300, 'm');
    ASSERT_EQ(scanned.scan(buildItImage(plan)), 1);
    EXPECT_EQ(std::string(scanned.table.songMessage), std::string(259, 'm'));

    // The carriage return has to come through as stored, not turned into a newline.
    plan.message = "Line one\rLine two";
    ASSERT_EQ(scanned.scan(buildItImage(plan)), 1);
    EXPECT_STREQ(scanned.table.songMessage, "Line one\rLine two");

    // A message that would run past the image copies nothing.
    ByteImage cut = buildItImage(plan);
    // Losing one byte is enough to cut the message, which relies on the fixture placing it last.
    // The sample must still be listed, as a bad message does not refuse the module.
    cut.bytes.resize(cut.size() - 1);
    ASSERT_EQ(scanned.scan(cut), 1);
    EXPECT_STREQ(scanned.table.songMessage, "");

    // Length 0 copies nothing.
    ByteImage none = buildItImage(oneSample(0x01, 0x01));
    none.putU32le(56, 0);
    ASSERT_EQ(scanned.scan(none), 1);
    EXPECT_STREQ(scanned.table.songMessage, "");
}

// The returned count is 8 bits wide: 255 samples give 255, 256 give 0 and 257 give 1. A result of
// 0 therefore does not prove that the module has no samples.
TEST(ScanDriver, CountIsModulo256AndArraysHoldTheTotal)
{
    TestTable scanned;
    for (size_t total : {255u, 256u, 257u}) {
        ItModulePlan plan;
        plan.samples.resize(total);
        for (size_t i = 0; i < total; ++i) plan.samples[i].name = "s" + std::to_string(i);
        uint8_t count = scanned.scan(buildItImage(plan));
        EXPECT_EQ(count, total % 256) << total;
        if (total == 257) { EXPECT_STREQ(scanned.listed(0).name, "s0"); }
    }
}

TEST(ScanDriver, EveryScanStartsAfresh)
{
    TestTable scanned;
    ItModulePlan plan = oneSample(0x01, 0x01);
    plan.message = "hello";
    ASSERT_EQ(scanned.scan(buildItImage(plan)), 1);

    // Recognised but without samples, then a good module again.
    ItModulePlan empty;
    ItSamplePlan zero;
    // A single sample of length 0 gives a valid IT header with nothing to list, which tells this
    // case apart from the unrecognised bytes further down.
    zero.length = 0;
    empty.samples.push_back(zero);
    EXPECT_EQ(scanned.scan(buildItImage(empty)), 0);
    EXPECT_EQ(scanned.table.descriptors, nullptr);
    EXPECT_STREQ(scanned.table.songMessage, "") << "the last module's message is gone";
    EXPECT_EQ(scanned.scan(buildItImage(oneSample(0x01, 0x01))), 1);

    // Not a module at all.
    EXPECT_EQ(scanned.scan(std::vector<uint8_t>(4000, 0x55)), 0);
    releaseSampleTable(scanned.table);
    EXPECT_EQ(scanned.table.image.bytes, nullptr);
}

TEST(ScanDriver, ScanModuleReadsTheFileAndReportsUnreadableOnes)
{
    TestTable scanned;
    ItModulePlan plan = oneSample(0x03, 0x01);
    plan.message = "from a file";
    std::string path = writeScratchFile("scan.it", buildItImage(plan).bytes);
    EXPECT_EQ(scanModule(scanned.table, path.c_str()), 1);
    EXPECT_STREQ(scanned.table.songMessage, "from a file");
    EXPECT_EQ(scanned.listed(0).formatCode, 5);
    // The table is released before it is used for another file, so the null image checked below
    // cannot be the first file's.
    releaseSampleTable(scanned.table);

    // An unreadable file gives the same 0 as a module without samples; the image pointer staying
    // null is what shows that nothing was loaded.
    EXPECT_EQ(scanModule(scanned.table, (testScratchDirectory() + "/missing.it").c_str()), 0);
    EXPECT_EQ(scanned.table.image.bytes, nullptr);
    EXPECT_STREQ(scanned.table.songMessage, "");
}

} // namespace
