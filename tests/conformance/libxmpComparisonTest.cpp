// The comparison with libxmp on small IT modules made here: what libxmp
// really does with stereo, very short, cut and unlisted samples, and that
// each case is counted under its own known difference and nowhere else.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "conformance/libxmpComparison.h"
#include "fixtures/byteImage.h"
#include "support/testFiles.h"

namespace {

struct FixtureSample {
    std::string name;
    uint32_t length;          // the length field
    uint8_t flags;            // IT sample flags
    std::vector<uint8_t> data;
};

// An IT module libxmp accepts: one empty order, the sample pointer table,
// the sample headers, their data in header order. `cutBytes` are removed
// from the end; `strayHeader` adds an "IMPS" header that no table points at.
std::vector<uint8_t> itModule(const std::vector<FixtureSample>& samples, size_t cutBytes = 0, bool strayHeader = false)
{
    ByteImage image;
    const uint32_t orders = 1;
    const uint32_t table = 192 + orders;
    const uint32_t headers = table + 4 * uint32_t(samples.size()) + (strayHeader ? 80 : 0);
    image.putText(0, "IMPM");
    image.putText(4, "comparison fixture");
    image.putU16le(32, orders);
    image.putU16le(36, uint16_t(samples.size()));
    image.putU16le(40, 0x214);
    image.putU16le(42, 0x214);
    image.putU16le(44, 0x0001);
    image.putU8(48, 128);
    image.putU8(49, 48);
    image.putU8(50, 6);
    image.putU8(51, 125);
    for (int c = 0; c < 64; ++c) {
        image.putU8(64 + c, 32);
        image.putU8(128 + c, 64);
    }
    image.putU8(192, 255);
    uint32_t data = headers + 80 * uint32_t(samples.size());
    if (strayHeader) {
        // Between the table and the real headers, where no pointer leads.
        uint32_t stray = table + 4 * uint32_t(samples.size());
        image.putText(stray, "IMPS");
        image.putText(stray + 20, "stray");
        image.putU32le(stray + 48, 4);
        image.putU32le(stray + 60, 8363);
        image.putU32le(stray + 72, 0);
    }
    for (size_t i = 0; i < samples.size(); ++i) {
        uint32_t h = headers + 80 * uint32_t(i);
        image.putU32le(table + 4 * uint32_t(i), h);
        image.putText(h, "IMPS");
        image.putU8(h + 17, 64);
        image.putU8(h + 18, samples[i].flags);
        image.putU8(h + 19, 64);
        image.putText(h + 20, samples[i].name);
        image.putU8(h + 46, 0x01);
        image.putU32le(h + 48, samples[i].length);
        image.putU32le(h + 60, 22050);
        image.putU32le(h + 72, data);
        image.putBytes(data, samples[i].data);
        data += uint32_t(samples[i].data.size());
    }
    image.ensure(data);
    image.bytes.resize(image.size() - cutBytes);
    return image.bytes;
}

std::vector<uint8_t> ramp(size_t bytes, int step)
{
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(i * step);
    return out;
}

ComparisonTally compare(const std::string& name, const std::vector<uint8_t>& bytes)
{
    ComparisonTally tally;
    compareModule(writeScratchFile(name, bytes), testScratchDirectory(), tally);
    for (const std::string& failure : tally.failures) ADD_FAILURE() << failure;
    return tally;
}

} // namespace

TEST(LibxmpComparison, KnownDifferencesAreCountedOnlyWhereTheirConditionHolds)
{
    struct Case {
        const char* title;
        std::vector<uint8_t> module;
        int identical;
        std::map<std::string, int> differences;
    };
    const FixtureSample plain{"plain ramp", 64, 0x01, ramp(64, 3)};
    // Stereo 16-bit: left block (64 words) then right block.
    const FixtureSample stereo{"stereo", 64, 0x01 | 0x02 | 0x04, ramp(256, 7)};
    const FixtureSample single{"one frame", 1, 0x01, {0x40}};
    const FixtureSample sixteen{"sixteen", 100, 0x01 | 0x02, ramp(200, 5)};
    const Case cases[] = {
        {"plain samples match exactly", itModule({plain, sixteen}), 2, {}},
        {"a stereo sample is compared on its left channel", itModule({plain, stereo}), 1,
         {{"stereo-left-block-only", 1}}},
        {"a sample of length 1 gets no data from libxmp", itModule({single, plain}), 1, {{"it-length-le-1", 1}}},
        {"a 16-bit sample cut by the end of the file", itModule({plain, sixteen}, 51), 1,
         {{"cut-at-end-of-file", 1}}},
        {"a header outside the sample table is not listed", itModule({plain}, 0, true), 1, {}},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        ComparisonTally tally = compare("fixture" + std::to_string(number++) + ".it", c.module);
        EXPECT_EQ(tally.modules, 1);
        EXPECT_EQ(tally.samplesIdentical, c.identical);
        EXPECT_EQ(tally.knownDifferences, c.differences);
    }
}

TEST(LibxmpComparison, SummaryLineCountsEverything)
{
    ComparisonTally tally;
    tally.modules = 3;
    tally.samplesCompared = 10;
    tally.samplesIdentical = 7;
    tally.knownDifferences = {{"cut-at-end-of-file", 2}, {"stereo-left-block-only", 1}};
    tally.formatCodes = {{0, 6}, {16, 4}};
    EXPECT_EQ(summaryLine(tally),
              "conformance: 3 modules, 10 samples compared, 7 identical, known differences: cut-at-end-of-file 2, "
              "stereo-left-block-only 1; formats: 0x6 16x4; 0 failures");
}
