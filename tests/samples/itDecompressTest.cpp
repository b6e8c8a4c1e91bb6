// IT sample decompression: the bit reader, the width rules at their borders,
// both integrations, block structure, cut and damaged input, the fast reader
// against the bitwise one, and round trips through the test compressor.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "reference/itBitwiseDecoder.h"
#include "samples/itDecompress.h"
#include "support/itCompressor.h"

namespace {

// `blockOf` does not follow width changes, so a list has to give every code the width the decoder
// will have reached by then. After {0x105, 9} the width is 6, so the next value must be written as
// {5, 6}; at another width the decoder would split the bits that follow in the wrong places.
struct Code {
    uint32_t value;
    int width;
};

// One block: the 2-byte word (its value is not used), then the codes.
std::vector<uint8_t> blockOf(const std::vector<Code>& codes, uint16_t word = 0)
{
    BitWriter bits;
    // Codes are packed without gaps but the stream ends on a whole byte, so padding may follow the
    // last one. A single 9-bit code takes two bytes and leaves seven bits over, which a decoder
    // asked for more points could still read at a narrow width.
    for (const Code& code : codes) bits.put(code.value, code.width);
    std::vector<uint8_t> stream = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8)};
    stream.insert(stream.end(), bits.bytes.begin(), bits.bytes.end());
    return stream;
}

// Decodes from a heap copy of exactly the stream's size, so that a read past
// it is caught by the sanitizers.
std::vector<int> decode8(const std::vector<uint8_t>& stream, uint32_t count, bool second = false, bool bitwise = false)
{
    std::vector<uint8_t> input(stream);
    // The zero fill matters: a point the decoder never writes reads back as 0, which the tests on
    // short and cut input count on.
    std::vector<uint8_t> output(count, 0);
    (bitwise ? decompressIt8Bitwise : decompressIt8)(output.data(), count, input.data(), static_cast<uint32_t>(input.size()), second);
    std::vector<int> values;
    // Going through int8_t restores the sign, so byte 0x80 comes back as -128 and expected values
    // can be written as plain ints.
    for (uint8_t byte : output) values.push_back(static_cast<int8_t>(byte));
    return values;
}

// Like `decode8`, with `count` in points rather than bytes, so the output buffer is twice as long
// as `count`.
std::vector<int> decode16(const std::vector<uint8_t>& stream, uint32_t count, bool second = false, bool bitwise = false)
{
    std::vector<uint8_t> input(stream);
    std::vector<uint8_t> output(2 * static_cast<size_t>(count), 0);
    (bitwise ? decompressIt16Bitwise : decompressIt16)(output.data(), count, input.data(), static_cast<uint32_t>(input.size()), second);
    std::vector<int> values;
    // Each point is joined low byte first, then narrowed to get its sign back: bytes 0x00 and 0x80
    // make 0x8000, which is -32768.
    for (size_t i = 0; i < output.size(); i += 2) values.push_back(static_cast<int16_t>(output[i] | (output[i + 1] << 8)));
    return values;
}

TEST(ReadBits, TakesBitsFromTheLowEndOfEachByte)
{
    // The first nine bits are all of 0xB4 plus the lowest bit of 0x01 as bit 8: 0xB4 + 0x100 =
    // 0x1B4. The seven bits left in the second byte are zero and use up the input.
    const uint8_t bytes[] = {0xB4, 0x01};
    BitReader reader = makeBitReader(bytes, 2);
    uint32_t value = 99;
    ASSERT_TRUE(readBits(reader, 9, value));
    EXPECT_EQ(value, 0x1B4u);
    ASSERT_TRUE(readBits(reader, 7, value));
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(reader.position, 2u);
    EXPECT_FALSE(readBits(reader, 1, value)) << "a third byte would lie beyond the input";
}

TEST(ReadBits, ZeroOrNegativeCountsTakeNothing)
{
    const uint8_t bytes[] = {0xFF};
    BitReader reader = makeBitReader(bytes, 1);
    // Starting from 99 shows that the reader stores a 0 itself when it takes no bits, instead of
    // leaving the caller's old value in place.
    uint32_t value = 99;
    for (int8_t count : {int8_t(0), int8_t(-1), int8_t(-128)}) {
        ASSERT_TRUE(readBits(reader, count, value));
        EXPECT_EQ(value, 0u);
        EXPECT_EQ(reader.position, 0u);
    }
}

TEST(ReadBits, CountsAboveThirtyTwoTakeEveryBit)
{
    // Bits 0 to 43 are ones and bits 44 to 47 are zeros. If the 44-bit read stopped at 32 bits,
    // the 4-bit read after it would return 15 instead of 0.
    const uint8_t bytes[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F};
    BitReader reader = makeBitReader(bytes, sizeof bytes);
    uint32_t value;
    ASSERT_TRUE(readBits(reader, 44, value));
    // `position` counts a byte as soon as one of its bits is taken, so it already stands at 6
    // while four bits of the sixth byte wait in `bitsLeft`.
    EXPECT_EQ(reader.position, 6u);
    EXPECT_EQ(reader.bitsLeft, 4);
    ASSERT_TRUE(readBits(reader, 4, value));
    EXPECT_EQ(value, 0u);
    // Six bytes hold 48 bits, one fewer than asked for. A new reader is needed because the first
    // has used up its input.
    BitReader shortReader = makeBitReader(bytes, sizeof bytes);
    EXPECT_FALSE(readBits(shortReader, 49, value));
}

// A code that moves the width yields no point, so `codes` is often longer than `expected`. In the
// width 7 row for code 60, {0x106, 9} and {60, 7} only move the width, {0, 1} gives the point 0,
// {1, 1} is the escape at width 1, {7, 3} leads to width 9, and {5, 9} gives the point 5.
struct WidthCase {
    const char* what;
    bool sixteenBit;
    std::vector<Code> codes;
    std::vector<int> expected;  // first integration
};

class WidthRules : public ::testing::TestWithParam<WidthCase> {};

// Moves from a middle width skip the current one, since moving to it would be pointless. At 8-bit
// width 7 the codes 60 to 65 lead to widths 1 to 6, while 66 and 67 lead to 8 and 9. The first
// value past that range is negative: 68 - 128 = -60.
TEST_P(WidthRules, DecodeAsTheStreamSays)
{
    const WidthCase& c = GetParam();
    std::vector<uint8_t> stream = blockOf(c.codes);
    // The point count comes from the expected list, so a row can ask for more points than it has
    // value codes. The rows with width 0 and with widths above the top do this: the former repeats
    // the last sum, the latter leaves the points at 0.
    uint32_t count = static_cast<uint32_t>(c.expected.size());
    for (bool bitwise : {false, true}) {
        std::vector<int> got = c.sixteenBit ? decode16(stream, count, false, bitwise) : decode8(stream, count, false, bitwise);
        EXPECT_EQ(got, c.expected) << c.what << (bitwise ? " (bitwise reader)" : "");
    }
}

// 8-bit: start width 9; 0x100 + t - 1 at width 9 moves to width t.
// 16-bit: start width 17; 0x10000 + t - 1 at width 17 moves to width t.
INSTANTIATE_TEST_SUITE_P(Table, WidthRules, ::testing::Values(
    WidthCase{"8-bit width 9: 0xFF is -1", false, {{0xFF, 9}}, {-1}},
    WidthCase{"8-bit width 9: 0x105 moves to width 6", false, {{0x105, 9}, {5, 6}}, {5}},
    WidthCase{"8-bit width 9: 0x1FF moves to width 0, which decodes zeros without bits", false, {{7, 9}, {0x1FF, 9}}, {7, 7, 7}},
    WidthCase{"8-bit width 7: 59 is a value", false, {{0x106, 9}, {59, 7}}, {59}},
    WidthCase{"8-bit width 7: 68 is -60", false, {{0x106, 9}, {68, 7}}, {-60}},
    WidthCase{"8-bit width 7: 60 moves to width 1", false, {{0x106, 9}, {60, 7}, {0, 1}, {1, 1}, {7, 3}, {5, 9}}, {0, 5}},
    WidthCase{"8-bit width 7: 65 moves to width 6", false, {{0x106, 9}, {65, 7}, {61, 6}}, {-3}},
    WidthCase{"8-bit width 7: 66 moves to width 8", false, {{0x106, 9}, {66, 7}, {132, 8}}, {-124}},
    WidthCase{"8-bit width 7: 67 moves to width 9", false, {{0x106, 9}, {67, 7}, {0x80, 9}}, {-128}},
    WidthCase{"8-bit width 8: 123 is a value, 124 moves to width 1", false, {{0x107, 9}, {123, 8}, {124, 8}, {0, 1}}, {123, 123}},
    WidthCase{"8-bit width 8: 131 moves to width 9", false, {{0x107, 9}, {131, 8}, {3, 9}}, {3}},
    WidthCase{"8-bit width 3: escape, 2 gives width 4", false, {{0x102, 9}, {4, 3}, {2, 3}, {7, 4}}, {7}},
    WidthCase{"8-bit width 3: escape, 1 gives width 2", false, {{0x102, 9}, {4, 3}, {1, 3}, {1, 2}}, {1}},
    WidthCase{"8-bit width 3: 5 is -3", false, {{0x102, 9}, {5, 3}}, {-3}},
    WidthCase{"8-bit width above the top skips points", false, {{4, 9}, {0x10A, 9}, {0x7FF, 11}, {0, 11}}, {4, 0, 0}},
    WidthCase{"16-bit width 17: 0xFFFF is -1, 0x8000 is -32768", true, {{0xFFFF, 17}, {0x8001, 17}}, {-1, -32768}},
    WidthCase{"16-bit width 16: 32759 is a value, 32760 moves to width 1", true,
              {{0x1000F, 17}, {32759, 16}, {32760, 16}, {0, 1}}, {32759, 32759}},
    WidthCase{"16-bit width 16: 32775 moves to width 17", true, {{0x1000F, 17}, {32775, 16}, {5, 17}}, {5}},
    WidthCase{"16-bit width 7: 55 is a value, 56 moves to width 1", true, {{0x10006, 17}, {55, 7}, {56, 7}, {0, 1}}, {55, 55}},
    WidthCase{"16-bit width 7: 72 is -56", true, {{0x10006, 17}, {72, 7}}, {-56}},
    WidthCase{"16-bit width 3: escape reads 4 bits, 9 gives width 11", true, {{0x10002, 17}, {4, 3}, {9, 4}, {0x7FF, 11}}, {-1}},
    WidthCase{"16-bit width 17: 0x10000 + 199 moves to width 200, read as no bits", true, {{3, 17}, {0x100C7, 17}}, {3, 0, 0, 0}}));

TEST(ItDecompress, FirstAndSecondIntegration)
{
    std::vector<uint8_t> ones = blockOf({{1, 9}, {1, 9}, {1, 9}});
    EXPECT_EQ(decode8(ones, 3, false), (std::vector<int>{1, 2, 3}));
    // The second integration sums the running sums once more: 1, 2, 3 become 1, 1 + 2 = 3 and 3 +
    // 3 = 6.
    EXPECT_EQ(decode8(ones, 3, true), (std::vector<int>{1, 3, 6}));
    std::vector<uint8_t> ones16 = blockOf({{1, 17}, {1, 17}, {1, 17}});
    EXPECT_EQ(decode16(ones16, 3, false), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(decode16(ones16, 3, true), (std::vector<int>{1, 3, 6}));
}

TEST(ItDecompress, SumsWrapAround)
{
    // 127 + 1 = 128 is kept in eight bits as -128. The sums have to wrap because a large jump
    // between points is stored as its difference modulo the point size, here a mere 1.
    EXPECT_EQ(decode8(blockOf({{0x7F, 9}, {0x01, 9}}), 2), (std::vector<int>{127, -128}));
    EXPECT_EQ(decode16(blockOf({{0x7FFF, 17}, {0x0001, 17}}), 2), (std::vector<int>{32767, -32768}));
}

TEST(ItDecompress, EachBlockStartsAfresh)
{
    // A first block that ends at width 4 with both sums at 5, then a second
    // block: its own word, width 9 again, sums 0, output from point 32768 on.
    std::vector<Code> first = {{5, 9}, {0x103, 9}};
    // The 5 is the first point and 0x103 gives none, so 32767 zero differences fill the block. Its
    // codes take 18 + 32767 * 4 = 131086 bits, two short of a whole byte, so the decoder must drop
    // those two and look for the second block at the next byte.
    for (uint32_t i = 1; i < 0x8000; ++i) first.push_back({0, 4});
    std::vector<uint8_t> stream = blockOf(first);
    // Neither word, 0 in the first block and 0xFFFF here, is the block's true size. A decoder that
    // used it to find the next block would miss this one.
    std::vector<uint8_t> second = blockOf({{2, 9}, {0, 9}}, 0xFFFF);
    stream.insert(stream.end(), second.begin(), second.end());

    for (bool scheme215 : {false, true}) {
        std::vector<int> got = decode8(stream, 40000, scheme215);
        EXPECT_EQ(got[0], 5);
        // With the second integration every point adds another 5, and 5 * 32768 = 163840 is a
        // multiple of 256, so the last point wraps to 0. With one integration the sum simply stays
        // at 5.
        EXPECT_EQ(got[32767], scheme215 ? static_cast<int8_t>(5 * 32768) : 5);
        EXPECT_EQ(got[32768], 2);
        // Differences 2 and 0 give 2, 2 with one integration and 2, 4 with two, provided both sums
        // were reset.
        EXPECT_EQ(got[32769], scheme215 ? 4 : 2);
        EXPECT_EQ(got[32770], 0) << "the second block's input ends after two points";
    }
}

TEST(ItDecompress, SixteenBitBlocksHold16384Points)
{
    std::vector<int16_t> samples(16385);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 37);
    // This point is alone in the second block, and its value breaks the ramp so that it can't be
    // mistaken for a continued sum.
    samples.back() = -1234;
    std::vector<uint8_t> stream = compressIt16(samples);
    std::vector<int> got = decode16(stream, 16385);
    EXPECT_EQ(got.back(), -1234);
    // Dropping the last block's word and bits leaves the last point silent.
    size_t firstBlock = 2 + (stream[0] | (stream[1] << 8));
    // The compressor, unlike `blockOf`, stores the byte size of the packed codes in the word, so 2
    // plus the word is where the second block begins. The assertion keeps the iterator arithmetic
    // below inside the stream.
    ASSERT_LT(firstBlock, stream.size());
    std::vector<uint8_t> cut(stream.begin(), stream.begin() + static_cast<long>(firstBlock));
    std::vector<int> shortGot = decode16(cut, 16385);
    // 16383 * 37 = 606171 wraps to 16347. As that is not 0, finding it shows that the first block
    // was decoded to its very end.
    EXPECT_EQ(shortGot[16383], static_cast<int16_t>(16383 * 37));
    EXPECT_EQ(shortGot[16384], 0);
}

TEST(ItDecompress, NothingAtAllIsReadOrWrittenForNoPoints)
{
    uint8_t output[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // The input is null although 1000 bytes are claimed, so a single read would crash; a point
    // count of 0 has to end the call before the block's word is fetched.
    decompressIt8(output, 0, nullptr, 1000, false);
    decompressIt16(output, 0, nullptr, 1000, true);
    decompressIt8Bitwise(output, 0, nullptr, 1000, false);
    decompressIt16Bitwise(output, 0, nullptr, 1000, true);
    EXPECT_EQ(output[0], 0xAA);
    EXPECT_EQ(output[3], 0xAA);
}

TEST(ItDecompress, InputShorterThanAWordDecodesNothing)
{
    // Without both bytes of the word no block can start, so the whole output stays at 0.
    for (uint32_t available : {0u, 1u}) {
        EXPECT_EQ(decode8(std::vector<uint8_t>(available, 0xFF), 4), std::vector<int>(4, 0));
        EXPECT_EQ(decode16(std::vector<uint8_t>(available, 0xFF), 4), std::vector<int>(4, 0));
    }
}

std::vector<int8_t> shaped8(size_t count, int shape, uint32_t seed)
{
    // The same seed gives the same samples on every run, so a failing length and shape can be
    // reproduced.
    std::mt19937 random(seed);
    std::vector<int8_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        switch (shape) {
        case 0: samples[i] = static_cast<int8_t>(random()); break;                          // full-range noise
        case 1: samples[i] = static_cast<int8_t>(100 * std::sin(i * 0.01)); break;          // smooth
        case 2: samples[i] = 0; break;                                                       // silence
        // Runs of 500 points alternate between full range and the values 0 to 6, which gives the
        // compressor reason to change width inside a block. A count of 500 or less never leaves
        // the full-range run.
        default: samples[i] = static_cast<int8_t>(((i / 500) % 2) ? random() % 7 : random()); // bursts
        }
    }
    return samples;
}

std::vector<int16_t> shaped16(size_t count, int shape, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) {
        switch (shape) {
        case 0: samples[i] = static_cast<int16_t>(random()); break;
        case 1: samples[i] = static_cast<int16_t>(30000 * std::sin(i * 0.003)); break;
        case 2: samples[i] = 0; break;
        // Here the runs are 300 points long and the quiet ones hold 0 to 299, so the first 300
        // points are full-range noise.
        default: samples[i] = static_cast<int16_t>(((i / 300) % 2) ? random() % 300 : random()); break;
        }
    }
    return samples;
}

// One sample's values, compressed, and what the decoder makes of them.
struct RoundTrip {
    std::vector<int> expected;
    std::vector<int> got;
};

RoundTrip roundTrip(bool sixteenBit, uint32_t length, int shape, uint32_t seed, bool scheme215)
{
    ItCompressOptions options;
    // The stream itself does not say which integration it was made for, so the compressor and the
    // decoder must be given the same `scheme215`.
    options.secondIntegration = scheme215;
    options.seed = seed;
    RoundTrip trip;
    if (sixteenBit) {
        std::vector<int16_t> samples = shaped16(length, shape, seed);
        // Both sides are widened to int so that samples of either width can be compared as one
        // type.
        trip.expected.assign(samples.begin(), samples.end());
        trip.got = decode16(compressIt16(samples, options), length, scheme215);
    } else {
        std::vector<int8_t> samples = shaped8(length, shape, seed);
        trip.expected.assign(samples.begin(), samples.end());
        trip.got = decode8(compressIt8(samples, options), length, scheme215);
    }
    return trip;
}

// Lengths about the block sizes (32768 points of 8 bits, 16384 of 16), in
// every shape, by both schemes.
TEST(ItRoundTrip, SamplesOfManyLengthsComeBackExactly)
{
    const struct {
        const char* what;
        bool sixteenBit;
        std::vector<uint32_t> lengths;
        uint32_t firstSeed;
    } cases[] = {
        {"8-bit", false, {1, 2, 31, 1000, 32767, 32768, 32769, 40000, 65536, 70001}, 1},
        {"16-bit", true, {1, 2, 255, 16383, 16384, 16385, 40000, 49153}, 100},
    };
    for (const auto& c : cases) {
        // The seed grows with every trip, so no two share samples or compressor choices: the 8-bit
        // cases use seeds 1 to 80, the 16-bit ones 100 to 163.
        uint32_t seed = c.firstSeed;
        for (uint32_t length : c.lengths) {
            for (int shape = 0; shape < 4; ++shape) {
                for (bool scheme215 : {false, true}) {
                    RoundTrip trip = roundTrip(c.sixteenBit, length, shape, seed, scheme215);
                    ++seed;
                    ASSERT_EQ(trip.got, trip.expected)
                        << c.what << ", length " << length << " shape " << shape << (scheme215 ? " 2.15" : " 2.14");
                }
            }
        }
    }
}

// A decode of a cut stream keeps what it decoded and leaves the rest zero:
// it agrees with the whole stream's decode up to some point, zeros after;
// and a longer cut agrees at least as far as a shorter one.
template <typename Decode>
void expectCutsDecodeAPrefix(const std::vector<uint8_t>& stream, uint32_t count, size_t step, Decode decode)
{
    std::vector<int> whole = decode(stream, count);
    size_t previousSame = 0;
    // The first 64 cuts are taken byte by byte, which covers an empty stream, half a word, a bare
    // word and the first codes; `step` keeps long streams affordable.
    for (size_t cut = 0; cut <= stream.size(); cut += (cut + 64 > stream.size() || cut < 64) ? 1 : step) {
        std::vector<uint8_t> prefix(stream.begin(), stream.begin() + static_cast<long>(cut));
        std::vector<int> got = decode(prefix, count);
        // This counts the points that match, not those decoded: a zero in the whole decode also
        // matches a silent point past the cut. If the whole is 3, 0, 5 and the cut gives 3, 0, 0,
        // the count is 2.
        size_t same = 0;
        while (same < got.size() && got[same] == whole[same]) ++same;
        for (size_t i = same; i < got.size(); ++i) ASSERT_EQ(got[i], 0) << "cut at " << cut << ", point " << i;
        ASSERT_GE(same, previousSame) << "cut at " << cut << " decodes less than a shorter cut";
        previousSame = same;
    }
}

TEST(ItCutStreams, DecodeWithoutReadingPastTheInput)
{
    // 300 points lie within the first run of shape 3, so both samples are full-range noise, and
    // with a step of 1 every cut is tried.
    std::vector<int8_t> small = shaped8(300, 3, 7);
    std::vector<int16_t> small16 = shaped16(300, 3, 8);
    for (bool scheme215 : {false, true}) {
        ItCompressOptions options;
        options.secondIntegration = scheme215;
        expectCutsDecodeAPrefix(compressIt8(small, options), 300, 1,
                                [&](const std::vector<uint8_t>& s, uint32_t n) { return decode8(s, n, scheme215); });
        expectCutsDecodeAPrefix(compressIt16(small16, options), 300, 1,
                                [&](const std::vector<uint8_t>& s, uint32_t n) { return decode16(s, n, scheme215); });
    }
    // Two blocks: every cut near the start, around the second block's word and at the end.
    std::vector<int8_t> large = shaped8(33000, 1, 9);
    std::vector<uint8_t> stream = compressIt8(large);
    // The first block's word holds its packed size, so this is the offset of the second block's
    // word.
    size_t secondWord = 2 + (stream[0] | (stream[1] << 8));
    for (size_t cut = secondWord - 8; cut <= secondWord + 8; ++cut) {
        std::vector<uint8_t> prefix(stream.begin(), stream.begin() + static_cast<long>(cut));
        std::vector<int> got = decode8(prefix, 33000);
        std::vector<int> expected(large.begin(), large.end());
        // Until both bytes of the second word are present the second block cannot start, so its
        // 232 points stay silent.
        if (cut < secondWord + 2) {
            for (size_t i = 32768; i < 33000; ++i) ASSERT_EQ(got[i], 0) << "cut at " << cut;
        }
        // From here on the first block is complete. Cuts at `secondWord` and one byte later meet
        // both conditions: 32768 correct points, then silence.
        if (cut >= secondWord) {
            ASSERT_TRUE(std::equal(got.begin(), got.begin() + 32768, expected.begin())) << "cut at " << cut;
        }
    }
    expectCutsDecodeAPrefix(stream, 33000, 997, [](const std::vector<uint8_t>& s, uint32_t n) { return decode8(s, n); });
}

// The word-at-a-time reader must agree with the bitwise one everywhere.
TEST(ItFastReader, AgreesWithTheBitwiseReader)
{
    std::mt19937 random(2024);
    // Whole outputs are compared, so the two readers must also stop at the same point when the
    // input runs out, not just agree on the values before it.
    auto agree = [](const std::vector<uint8_t>& stream, uint32_t count, bool sixteenBit, bool scheme215) {
        if (sixteenBit) return decode16(stream, count, scheme215, false) == decode16(stream, count, scheme215, true);
        return decode8(stream, count, scheme215, false) == decode8(stream, count, scheme215, true);
    };
    for (int round = 0; round < 400; ++round) {
        bool sixteenBit = round % 2;
        bool scheme215 = (round / 2) % 2;
        // Every fifth round may ask for up to 70000 points, enough to cross block borders at
        // either width; the others stay at 3000 or fewer to keep the test quick.
        uint32_t count = 1 + random() % (round % 5 == 0 ? 70000 : 3000);
        std::vector<uint8_t> stream;
        switch (round % 4) {
        case 0:  // random bytes: a damaged stream of every kind of code
            stream.resize(random() % 9000);
            for (uint8_t& byte : stream) byte = static_cast<uint8_t>(random());
            break;
        case 1: {  // a valid stream with flipped bits
            ItCompressOptions options;
            options.seed = random();
            stream = sixteenBit ? compressIt16(shaped16(count, round % 3, random()), options)
                                : compressIt8(shaped8(count, round % 3, random()), options);
            // One to eight bits are flipped anywhere in the stream, the block words included. The
            // check for an empty stream guards the modulo against a zero divisor.
            for (int flips = 1 + random() % 8; flips > 0 && !stream.empty(); --flips) stream[random() % stream.size()] ^= 1u << (random() % 8);
            break;
        }
        default: {  // a valid stream cut anywhere
            stream = sixteenBit ? compressIt16(shaped16(count, round % 4, random())) : compressIt8(shaped8(count, round % 4, random()));
            // The added 1 lets the length run from 0 up to the full size, so an empty stream and
            // an uncut one can both occur.
            stream.resize(random() % (stream.size() + 1));
            break;
        }
        }
        ASSERT_TRUE(agree(stream, count, sixteenBit, scheme215))
            << "round " << round << ", " << stream.size() << " bytes, " << count << " points";
    }
}

} // namespace
