// The WAV image builder: header fields, sample data per decoded form, the
// trailer, cut images, size checks, memory failures and the one held image.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/byteReader.h"
#include "samples/wavImage.h"
#include "support/countingHeap.h"
#include "support/itCompressor.h"
#include "support/sampleModel.h"

namespace {

// A table whose image holds `stored` at offset `dataOffset` (zeros before).
struct TableFixture {
    SampleTable table = {};
    SampleDescriptor descriptor = {};

    TableFixture(uint8_t formatCode, uint32_t length, uint32_t rate, const std::vector<uint8_t>& stored,
                 uint32_t dataOffset = 8, const char* songName = "song")
    {
        size_t size = dataOffset + stored.size();
        table.image.bytes = static_cast<uint8_t*>(std::calloc(1, size ? size : 1));
        if (!stored.empty()) std::memcpy(table.image.bytes + dataOffset, stored.data(), stored.size());
        table.image.size = static_cast<uint32_t>(size);
        std::snprintf(table.songName, sizeof table.songName, "%s", songName);
        descriptor.formatCode = formatCode;
        descriptor.length = length;
        descriptor.rate = rate;
        descriptor.dataOffset = dataOffset;
    }
    WavImage image = {nullptr, 0};

    ~TableFixture()
    {
        std::free(table.image.bytes);
        releaseWavImage(image);
    }
    uint32_t build() { return buildWavImage(descriptor, table, image); }
    uint32_t u32At(uint32_t offset, uint32_t size) const { return peekU32le(image.bytes, size, offset); }
    uint16_t u16At(uint32_t offset, uint32_t size) const { return peekU16le(image.bytes, size, offset); }
};

struct HeaderCase {
    const char* what;
    uint8_t formatCode;
    uint32_t length;
    uint32_t rate;
    uint16_t channels;
    uint16_t bits;
    uint16_t blockAlign;
    uint32_t bytesPerSecond;
    uint32_t dataBytes;
};

class WavHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(WavHeader, FieldsFollowTheDecodedForm)
{
    const HeaderCase& c = GetParam();
    TableFixture fixture(c.formatCode, c.length, c.rate, std::vector<uint8_t>(4 * c.length, 0x10));
    uint32_t size = fixture.build();
    ASSERT_EQ(size, c.dataBytes + 124) << c.what;
    ASSERT_NE(fixture.image.bytes, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fixture.image.bytes), 4), "RIFF");
    EXPECT_EQ(fixture.u32At(4, size), size - 8) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fixture.image.bytes) + 8, 8), "WAVEfmt ");
    EXPECT_EQ(fixture.u32At(16, size), 16u);
    EXPECT_EQ(fixture.u16At(20, size), 1u);
    EXPECT_EQ(fixture.u16At(22, size), c.channels) << c.what;
    EXPECT_EQ(fixture.u32At(24, size), c.rate) << c.what;
    EXPECT_EQ(fixture.u32At(28, size), c.bytesPerSecond) << c.what;
    EXPECT_EQ(fixture.u16At(32, size), c.blockAlign) << c.what;
    EXPECT_EQ(fixture.u16At(34, size), c.bits) << c.what;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fixture.image.bytes) + 36, 4), "data");
    EXPECT_EQ(fixture.u32At(40, size), c.dataBytes) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, WavHeader, ::testing::Values(
    HeaderCase{"16-bit stereo", 13, 10, 22050, 2, 16, 4, 88200, 40},
    HeaderCase{"16-bit mono", 5, 10, 8363, 1, 16, 2, 16726, 20},
    HeaderCase{"8-bit mono", 0, 10, 44100, 1, 8, 1, 44100, 10},
    HeaderCase{"8-bit stereo: unsigned pairs", 8, 10, 11025, 2, 8, 2, 22050, 20},
    HeaderCase{"compressed 16-bit", 20, 10, 8000, 1, 16, 2, 16000, 20},
    HeaderCase{"ADPCM decodes to 8-bit mono", 3, 10, 8363, 1, 8, 1, 8363, 10},
    HeaderCase{"no points", 0, 0, 8363, 1, 8, 1, 8363, 0}));

TEST(WavImage, EightBitDataIsUnsignedAndTheTrailerFollowsAtOnce)
{
    TableFixture fixture(0, 3, 8363, {0x00, 0x7F, 0x80});
    uint32_t size = fixture.build();
    ASSERT_EQ(size, 127u);
    EXPECT_EQ(fixture.u32At(4, size), 119u);
    EXPECT_EQ(fixture.u32At(40, size), 3u);
    EXPECT_EQ(fixture.image.bytes[44], 0x80);
    EXPECT_EQ(fixture.image.bytes[45], 0xFF);
    EXPECT_EQ(fixture.image.bytes[46], 0x00);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fixture.image.bytes) + 47, 3), "   ");
}

TEST(WavImage, SampleDataPerDecodedForm)
{
    {  // 8-bit split stereo: unsigned frames, left first
        TableFixture fixture(8, 2, 8000, {0x01, 0x02, 0xFF, 0x80});
        ASSERT_EQ(fixture.build(), 128u);
        EXPECT_EQ(std::vector<uint8_t>(fixture.image.bytes + 44, fixture.image.bytes + 48), (std::vector<uint8_t>{0x81, 0x7F, 0x82, 0x00}));
    }
    {  // 16-bit unsigned mono: signed words
        TableFixture fixture(6, 2, 8000, {0x00, 0x80, 0xFF, 0xFF});
        ASSERT_EQ(fixture.build(), 128u);
        EXPECT_EQ(std::vector<uint8_t>(fixture.image.bytes + 44, fixture.image.bytes + 48), (std::vector<uint8_t>{0x00, 0x00, 0xFF, 0x7F}));
    }
    {  // 16-bit split stereo: frames of left and right words
        TableFixture fixture(13, 1, 8000, {0x34, 0x12, 0x78, 0x56});
        ASSERT_EQ(fixture.build(), 128u);
        EXPECT_EQ(std::vector<uint8_t>(fixture.image.bytes + 44, fixture.image.bytes + 48), (std::vector<uint8_t>{0x34, 0x12, 0x78, 0x56}));
    }
}

// The 8-bit flip runs over words of 8 bytes and then the last few bytes one
// by one, from a stored block at an odd offset.
TEST(WavImage, LongEightBitSamplesConvertEveryByteToUnsigned)
{
    std::vector<uint8_t> stored(4096 * 3 + 5);
    for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 13 + (i >> 12));
    TableFixture fixture(0, static_cast<uint32_t>(stored.size()), 8363, stored, 13);
    uint32_t size = fixture.build();
    ASSERT_EQ(size, stored.size() + 124);
    for (size_t i = 0; i < stored.size(); ++i) ASSERT_EQ(fixture.image.bytes[44 + i], static_cast<uint8_t>(stored[i] + 0x80)) << i;
}

// Every storage form at lengths around the decoder's runs and words: the
// data chunk holds what the plain model makes of the stored bytes, and the
// header and trailer frame it.
TEST(WavImage, EveryFormatCodeAgainstThePlainModel)
{
    std::mt19937 random(21);
    const uint8_t codes[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 18, 20, 22, 7, 200};
    const uint32_t lengths[] = {0, 1, 5, 6, 33, 2048, 4097};
    for (uint8_t code : codes) {
        for (uint32_t length : lengths) {
            ModelDecode model;
            std::vector<uint8_t> stored;
            if (code >= formatItCompressed8 && code <= formatItCompressed16Scheme215) {
                // Compressed forms: the test compressor's round trip is the model.
                bool sixteenBit = code & 4;
                ItCompressOptions options;
                options.secondIntegration = code == formatItCompressed8Scheme215 || code == formatItCompressed16Scheme215;
                model = {std::vector<uint8_t>(4 * static_cast<size_t>(length), 0), length, sixteenBit, false};
                if (sixteenBit) {
                    std::vector<int16_t> points(length);
                    for (int16_t& point : points) point = static_cast<int16_t>(random());
                    stored = compressIt16(points, options);
                    for (uint32_t i = 0; i < length; ++i) storeU16le(model.output.data() + 2 * i, static_cast<uint16_t>(points[i]));
                } else {
                    std::vector<int8_t> points(length);
                    for (int8_t& point : points) point = static_cast<int8_t>(random());
                    stored = compressIt8(points, options);
                    for (uint32_t i = 0; i < length; ++i) model.output[i] = static_cast<uint8_t>(points[i]);
                }
                // A stream longer than 4 x length (a single 16-bit point) is
                // cut there; that case is not a round trip.
                if (stored.size() > 4 * static_cast<size_t>(length)) continue;
            } else {
                stored.resize(4 * static_cast<size_t>(length) + 16);
                for (uint8_t& byte : stored) byte = static_cast<uint8_t>(random());
                // The decoder is given at most 4 x length bytes, or an ADPCM
                // sample's table and index bytes where those are more.
                size_t offered = 4 * static_cast<size_t>(length);
                if (code == formatAdpcm4) offered = std::max(offered, 16 + (static_cast<size_t>(length) + 1) / 2);
                std::vector<uint8_t> given(stored.begin(), stored.begin() + static_cast<long>(offered));
                model = modelDecode(code, given, length);
            }
            std::vector<uint8_t> data = modelWaveData(model);

            TableFixture fixture(code, length, 8363, stored, 7);
            uint32_t size = fixture.build();
            ASSERT_EQ(size, data.size() + 124) << "code " << int(code) << ", length " << length;
            EXPECT_EQ(fixture.u32At(40, size), data.size());
            EXPECT_EQ(fixture.u16At(22, size), model.stereo ? 2 : 1);
            EXPECT_EQ(fixture.u16At(34, size), model.sixteenBit ? 16 : 8);
            ASSERT_TRUE(std::equal(data.begin(), data.end(), fixture.image.bytes + 44)) << "code " << int(code) << ", length " << length;
            EXPECT_STREQ(reinterpret_cast<char*>(fixture.image.bytes) + 44 + data.size(), "   This sample grabbed from 'song' song with Quillet");
        }
    }
}

TEST(WavImage, TrailerNamesTheSong)
{
    {
        TableFixture fixture(0, 1, 8363, {0}, 8, "abc");
        uint32_t size = fixture.build();
        const char* trailer = reinterpret_cast<char*>(fixture.image.bytes) + 45;
        EXPECT_STREQ(trailer, "   This sample grabbed from 'abc' song with Quillet");
        EXPECT_EQ(std::strlen(trailer), 51u);
        for (uint32_t i = 45 + 51; i < size; ++i) ASSERT_EQ(fixture.image.bytes[i], 0) << i;
        EXPECT_EQ(size - (45 + 51), 29u);  // the terminator and 28 more zeros
    }
    {
        TableFixture fixture(0, 1, 8363, {0}, 8, "");
        fixture.build();
        EXPECT_EQ(std::strlen(reinterpret_cast<char*>(fixture.image.bytes) + 45), 48u);
    }
    {  // the longest title still fits with its terminator
        TableFixture fixture(0, 1, 8363, {0}, 8, "0123456789012345678901234567890");
        uint32_t size = fixture.build();
        EXPECT_EQ(std::strlen(reinterpret_cast<char*>(fixture.image.bytes) + 45), 79u);
        EXPECT_EQ(fixture.image.bytes[size - 1], 0);
    }
}

TEST(WavImage, StoredBytesPastTheImageAreNotRead)
{
    TableFixture fixture(0, 100, 8363, std::vector<uint8_t>(60, 0x05));
    uint32_t size = fixture.build();
    EXPECT_EQ(fixture.descriptor.length, 60u);
    EXPECT_EQ(fixture.u32At(40, size), 60u);
    EXPECT_EQ(size, 184u);

    TableFixture outside(13, 4, 8363, {1, 2, 3});
    outside.descriptor.dataOffset = 0xFFFFFFF0u;
    EXPECT_EQ(outside.build(), 124u) << "nothing to read: no frame";
    EXPECT_EQ(outside.descriptor.length, 0u);
}

// A damaged header claims far more frames than its module holds: the image
// holds the frames that are there, and only its own block is taken.
TEST(WavImage, AHeaderClaimingMoreFramesThanTheModuleHoldsGetsWhatIsThere)
{
    struct Case {
        const char* what;
        uint8_t formatCode;
        uint32_t length;
        uint32_t storedBytes;
        uint32_t lengthAfter;
    };
    const Case cases[] = {
        {"8-bit stereo of 297734521 frames in 600 bytes: no whole frame", 9, 297734521u, 600, 0},
        {"16-bit mono of 0x7FFFFFFF points in 600 bytes", 5, 0x7FFFFFFFu, 600, 300},
        {"16-bit stereo cut in its right block", 13, 100, 300, 50},
        {"8-bit deltas cut", 2, 1000, 300, 300},
        {"ADPCM cut: two points a byte after the table", 3, 1000, 116, 200},
        {"compressed 16-bit: at most eight points a byte", 20, 0x40000000u, 600, 4800},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> stored(c.storedBytes);
        for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 7);
        TableFixture fixture(c.formatCode, c.length, 8363, stored);
        resetHeapCounters();
        size_t base = countingHeap.liveBytes;
        uint32_t size = fixture.build();
        EXPECT_EQ(fixture.descriptor.length, c.lengthAfter) << c.what;
        const uint32_t frameBytes = (c.formatCode & 4 ? 2 : 1) * (c.formatCode & 8 ? 2 : 1);
        EXPECT_EQ(size, c.lengthAfter * frameBytes + 124) << c.what;
        EXPECT_EQ(countingHeap.requests, 1) << c.what;
        EXPECT_EQ(countingHeap.peakBytes - base, size) << c.what;
    }
    {  // the frames that are there are the module's: left block, then the right one from `length` on
        std::vector<uint8_t> stored = {0x00, 0x10, 0x01, 0x11, 0x02, 0x12, 0x03, 0x13, 0xA0, 0xB0, 0xA1, 0xB1};
        TableFixture fixture(13, 4, 8363, stored);
        uint32_t size = fixture.build();
        ASSERT_EQ(size, 2u * 4 + 124);
        EXPECT_EQ(std::vector<uint8_t>(fixture.image.bytes + 44, fixture.image.bytes + 52),
                  (std::vector<uint8_t>{0x00, 0x10, 0xA0, 0xB0, 0x01, 0x11, 0xA1, 0xB1}));
    }
}

TEST(WavImageMemory, TwoBuildsHoldOnlyTheSecondImage)
{
    TableFixture fixture(0, 16, 8363, std::vector<uint8_t>(16, 1));
    int before = countingHeap.liveBlocks;
    fixture.build();
    EXPECT_EQ(countingHeap.liveBlocks, before + 1) << "the image is the only block";
    fixture.build();
    EXPECT_EQ(countingHeap.liveBlocks, before + 1) << "the first image is released";
    releaseWavImage(fixture.image);
    EXPECT_EQ(fixture.image.bytes, nullptr);
    EXPECT_EQ(countingHeap.liveBlocks, before);
}

TEST(WavImageMemory, ABuildTakesTheImageAlone)
{
    for (uint8_t code : {0, 1, 2, 3, 5, 8, 9, 10, 13, 14, 16, 20}) {
        TableFixture fixture(code, 5000, 8363, std::vector<uint8_t>(20000, 3));
        resetHeapCounters();
        size_t base = countingHeap.liveBytes;
        uint32_t size = fixture.build();
        EXPECT_EQ(countingHeap.requests, 1) << "code " << int(code);
        EXPECT_EQ(countingHeap.peakBytes - base, size) << "code " << int(code);
    }
}

TEST(WavImageMemory, NoMemoryMeansNoImageAndZero)
{
    TableFixture fixture(5, 100, 8363, std::vector<uint8_t>(200, 3));
    fixture.build();  // an earlier image, which the failed build must release
    int before = countingHeap.liveBlocks - 1;
    resetHeapCounters();
    countingHeap.refuseRequest = 1;
    EXPECT_EQ(fixture.build(), 0u);
    EXPECT_EQ(fixture.image.bytes, nullptr);
    EXPECT_EQ(countingHeap.liveBlocks, before) << "nothing left behind";
    resetHeapCounters();
}

TEST(WavImageMemory, SizesThatOverflowBuildNothing)
{
    // A compressed 16-bit sample may make 16 bytes of output from each
    // stored byte: with 256 MiB stored (as the table says; the builder
    // reads none of it here) n + 124 passes 32 bits, and nothing is asked for.
    TableFixture fixture(20, 0x80000000u, 8363, {1, 2, 3, 4}, 0);
    fixture.table.image.size = 0x10000000u;
    resetHeapCounters();
    EXPECT_EQ(fixture.build(), 0u);
    EXPECT_EQ(fixture.image.bytes, nullptr);
    EXPECT_EQ(countingHeap.requests, 0);

    // The largest length whose image still fits is asked for.
    fixture.descriptor.length = 0x7FFFFFC1u;
    countingHeap.refuseRequest = 1;  // the image itself cannot be had here
    EXPECT_EQ(fixture.build(), 0u);
    EXPECT_EQ(countingHeap.requests, 1) << "the image of 0xFFFFFFFF bytes was asked for";
    fixture.table.image.size = 4;
    resetHeapCounters();
}

} // namespace
