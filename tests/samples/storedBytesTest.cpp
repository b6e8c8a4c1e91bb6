// The stored size of a sample: every storage form in a roomy image, the same
// cut at the image's end, compressed streams walked block by block, and
// damaged block words.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "fixtures/byteImage.h"
#include "samples/storedBytes.h"
#include "support/itCompressor.h"

namespace {

constexpr uint32_t dataAt = 5;

SampleDescriptor sampleOf(uint8_t formatCode, uint32_t length)
{
    SampleDescriptor descriptor = {};
    descriptor.formatCode = formatCode;
    descriptor.length = length;
    descriptor.dataOffset = dataAt;
    return descriptor;
}

uint32_t storedIn(const std::vector<uint8_t>& bytes, const SampleDescriptor& descriptor)
{
    ModuleImage image = {const_cast<uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size())};
    return storedSampleBytes(descriptor, image);
}

struct FormCase {
    uint8_t formatCode;
    uint32_t length;
    uint32_t bytes;
};

TEST(StoredSampleBytes, EveryPlainFormByItsLayout)
{
    const FormCase cases[] = {
        {0, 10, 10}, {1, 10, 10}, {2, 10, 10},
        {3, 10, 21}, {3, 11, 22}, {3, 0, 16},         // the table, then two points a byte
        {4, 10, 20}, {5, 10, 20}, {6, 10, 20},
        {8, 10, 20}, {9, 10, 20}, {10, 10, 20},       // split stereo: both channels
        {12, 10, 40}, {13, 10, 40}, {14, 10, 40},
        {7, 10, 10}, {11, 10, 10}, {200, 10, 10},     // never produced: read as code 0
        {0, 0, 0}, {13, 0, 0},
    };
    for (const FormCase& c : cases) {
        std::vector<uint8_t> roomy(dataAt + 100, 0x55);
        EXPECT_EQ(storedIn(roomy, sampleOf(c.formatCode, c.length)), c.bytes) << "code " << int(c.formatCode) << ", length " << c.length;
        // The same sample in an image that ends 3 bytes into its data.
        std::vector<uint8_t> cut(dataAt + 3, 0x55);
        uint32_t expectedCut = c.bytes < 3 ? c.bytes : 3;
        EXPECT_EQ(storedIn(cut, sampleOf(c.formatCode, c.length)), expectedCut) << "cut, code " << int(c.formatCode);
    }
}

TEST(StoredSampleBytes, OffsetsAtOrPastTheEndGiveNothing)
{
    std::vector<uint8_t> bytes(dataAt + 8, 0);
    SampleDescriptor descriptor = sampleOf(13, 100);
    for (uint32_t offset : {dataAt + 8, dataAt + 9, 0xFFFFFFFFu}) {
        descriptor.dataOffset = offset;
        EXPECT_EQ(storedIn(bytes, descriptor), 0u) << offset;
    }
    descriptor.dataOffset = dataAt + 7;
    EXPECT_EQ(storedIn(bytes, descriptor), 1u);
    EXPECT_EQ(storedSampleBytes(descriptor, ModuleImage{nullptr, 0}), 0u);
}

TEST(StoredSampleBytes, HugeLengthsDoNotWrap)
{
    std::vector<uint8_t> bytes(dataAt + 64, 0);
    // 4 x 0x40000001 wraps 32 bits to 4: the cut must still be the image's end.
    EXPECT_EQ(storedIn(bytes, sampleOf(13, 0x40000001u)), 64u);
    EXPECT_EQ(storedIn(bytes, sampleOf(3, 0xFFFFFFFFu)), 64u);
}

// A stream of blocks with the given length words, each followed by that
// many bytes, then `after` bytes that belong to no sample.
std::vector<uint8_t> streamOf(const std::vector<uint16_t>& blockBytes, uint32_t after = 9)
{
    ByteImage image;
    image.putBytes(0, std::vector<uint8_t>(dataAt, 0xEE));
    uint32_t at = dataAt;
    for (uint16_t bytes : blockBytes) {
        image.putU16le(at, bytes);
        image.putBytes(at + 2, std::vector<uint8_t>(bytes, 0x33));
        at += 2u + bytes;
    }
    image.putBytes(at, std::vector<uint8_t>(after, 0xEE));
    return image.bytes;
}

struct CompressedCase {
    const char* what;
    uint8_t formatCode;
    uint32_t length;
    std::vector<uint16_t> blocks;
    uint32_t after;
    uint32_t bytes;
};

TEST(StoredSampleBytes, CompressedStreamsBlockByBlock)
{
    const CompressedCase cases[] = {
        {"8-bit, one block", 16, 100, {40}, 9, 42},
        {"8-bit, 32768 points are still one block", 18, 32768, {300}, 9, 302},
        {"8-bit, 32769 points are two", 16, 32769, {300, 3}, 9, 307},
        {"16-bit, 16384 points are one block", 20, 16384, {500}, 9, 502},
        {"16-bit, 16385 points are two", 22, 16385, {500, 4}, 9, 508},
        {"16-bit, 40000 points are three", 20, 40000, {500, 400, 300}, 9, 1206},
        {"no points, no blocks", 16, 0, {}, 9, 0},
        {"a block word of 0", 16, 10, {0}, 9, 2},
        {"the image ends inside the last block", 16, 32769, {300, 3}, 0, 307},
        {"the image ends where the second word should be", 16, 32769, {300}, 0, 302},
        {"the image ends one byte into the second word", 16, 32769, {300}, 1, 303},
    };
    for (const CompressedCase& c : cases)
        EXPECT_EQ(storedIn(streamOf(c.blocks, c.after), sampleOf(c.formatCode, c.length)), c.bytes) << c.what;
}

TEST(StoredSampleBytes, DamagedBlockWordRunsPastTheEnd)
{
    std::vector<uint8_t> bytes = streamOf({10}, 0);
    bytes[dataAt] = 0xFF;
    bytes[dataAt + 1] = 0xFF;  // 65535 bytes announced, 10 there
    EXPECT_EQ(storedIn(bytes, sampleOf(16, 100)), 12u);
    // A damaged first block of a two-block sample: its word sends the walk past the end.
    EXPECT_EQ(storedIn(bytes, sampleOf(20, 20000)), 12u);
}

TEST(StoredSampleBytes, CompressorStreamsAreMeasuredExactly)
{
    // Streams as the test compressor writes them, across block borders: the
    // measured size is the stream's own.
    for (uint32_t points : {1u, 16384u, 16385u, 40000u}) {
        std::vector<int16_t> wide(points);
        std::vector<int8_t> narrow(points);
        for (uint32_t i = 0; i < points; ++i) wide[i] = static_cast<int16_t>(i * 977), narrow[i] = static_cast<int8_t>(i * 13);
        for (bool sixteenBit : {false, true}) {
            std::vector<uint8_t> stream = sixteenBit ? compressIt16(wide) : compressIt8(narrow);
            std::vector<uint8_t> bytes(dataAt + stream.size() + 7, 0xEE);  // 7 bytes of something else after it
            std::copy(stream.begin(), stream.end(), bytes.begin() + dataAt);
            EXPECT_EQ(storedIn(bytes, sampleOf(sixteenBit ? 20 : 16, points)), stream.size()) << points << (sixteenBit ? " 16-bit" : " 8-bit");
        }
    }
}

} // namespace
