// The sample decoder: every storage form on tiny inputs, the flags rewrite,
// short input, and every byte value and 16-bit word against a separately
// written model of each form.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "samples/decodeSample.h"
#include "support/itCompressor.h"
#include "support/sampleModel.h"

namespace {

// Value-initialising the descriptor zeroes the members that no argument sets, so a test depends on
// nothing but the code, length and flags it passes.
SampleDescriptor descriptorFor(uint8_t formatCode, uint32_t length, uint8_t flags = 0)
{
    SampleDescriptor descriptor = {};
    descriptor.formatCode = formatCode;
    descriptor.length = length;
    descriptor.flags = flags;
    return descriptor;
}

// Decodes from a heap copy of exactly the stored bytes into a 4 x L buffer.
std::vector<uint8_t> decode(SampleDescriptor& descriptor, const std::vector<uint8_t>& stored)
{
    std::vector<uint8_t> input(stored);
    // Four bytes per point fit the widest form, 16-bit stereo. The size has to be taken before the
    // call, because decodeSample may lower descriptor.length. The zero fill lets the tests see
    // bytes that were written where none should be.
    std::vector<uint8_t> output(4 * static_cast<size_t>(descriptor.length), 0);
    // Empty input goes in as a null pointer with a count of 0. The descriptor is the caller's own,
    // so the lowered length and the rewritten flags can be checked after this returns.
    decodeSample(descriptor, input.empty() ? nullptr : input.data(), static_cast<uint32_t>(input.size()), output.data());
    return output;
}

// Lays the values out as 16-bit words, low byte first: 0x1234 becomes 34 12 and -2 becomes FE FF.
// Only the low 16 bits count, so a table may write the same word as 0xFFFF or as -1.
std::vector<uint8_t> words(std::initializer_list<int> values)
{
    std::vector<uint8_t> bytes;
    for (int value : values) {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    }
    return bytes;
}

// One row of the storage form table. The stored bytes are enough for `length`, so the test also
// expects the length to come back unchanged.
struct FormCase {
    const char* what;
    uint8_t formatCode;
    uint32_t length;
    std::vector<uint8_t> stored;
    std::vector<uint8_t> expected;  // the start of the output; the rest must be zero
};

class StorageForms : public ::testing::TestWithParam<FormCase> {};

TEST_P(StorageForms, DecodeToSignedPcm)
{
    const FormCase& c = GetParam();
    SampleDescriptor descriptor = descriptorFor(c.formatCode, c.length);
    std::vector<uint8_t> output = decode(descriptor, c.stored);
    std::vector<uint8_t> expected = c.expected;
    // Padding to the full buffer makes the comparison cover the bytes behind the decoded form too.
    // Code 0 with length 3 has a 12-byte buffer, of which the last 9 must still be zero.
    expected.resize(output.size(), 0);
    EXPECT_EQ(output, expected) << c.what;
    EXPECT_EQ(descriptor.length, c.length) << c.what;
}

// In the row for code 3 the first 16 bytes are the step table and the last two are indexes. 0x21
// adds step 1 and then step 2, giving 1 and 3; 0xF3 adds step 3, giving 6, and then step 15, which
// is 0xF0 or -16, giving -10 or 0xF6. In the rows for 16 and 18 the two bytes after the first word
// are followed by bits that form three 9-bit codes of value 1, summed once to 1, 2, 3 or twice to
// 1, 3, 6.
INSTANTIATE_TEST_SUITE_P(Table, StorageForms, ::testing::Values(
    FormCase{"0: bytes copied", 0, 3, {0x01, 0x80, 0xFF}, {0x01, 0x80, 0xFF}},
    FormCase{"1: 128 subtracted", 1, 3, {0x00, 0x80, 0xFF}, {0x80, 0x00, 0x7F}},
    FormCase{"2: running sum", 2, 3, {0x7F, 0x01, 0xFF}, {0x7F, 0x80, 0x7F}},
    FormCase{"3: table steps, low nibble first", 3, 3,
             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 0xF0, 0x21, 0xF3}, {1, 3, 6, 0xF6}},
    FormCase{"4: running sum of words", 4, 3, words({0x7FFF, 1, -1}), words({0x7FFF, -0x8000, 0x7FFF})},
    FormCase{"5: words copied", 5, 2, words({0x1234, -2}), words({0x1234, -2})},
    FormCase{"6: 32768 subtracted", 6, 3, words({0x8000, 0x0000, 0xFFFF}), words({0, -32768, 32767})},
    FormCase{"8: interleaved", 8, 3, {0xA1, 0xA2, 0xA3, 0xB1, 0xB2, 0xB3}, {0xA1, 0xB1, 0xA2, 0xB2, 0xA3, 0xB3}},
    FormCase{"9: 128 subtracted, interleaved", 9, 2, {0x00, 0xFF, 0x80, 0x81}, {0x80, 0x00, 0x7F, 0x01}},
    FormCase{"10: each channel's sum starts at 0", 10, 2, {10, 5, 1, 1}, {10, 1, 15, 2}},
    FormCase{"12: running sums per channel", 12, 2, words({100, 50, -5, -5}), words({100, -5, 150, -10})},
    FormCase{"13: interleaved words", 13, 2, words({1, 2, -1, -2}), words({1, -1, 2, -2})},
    FormCase{"14: 32768 subtracted, interleaved", 14, 2, words({0x8000, 0xFFFF, 0, 0x8001}), words({0, -32768, 32767, 1})},
    FormCase{"16: compressed, first integration", 16, 3, {0, 0, 0x01, 0x02, 0x04, 0x00}, {1, 2, 3}},
    FormCase{"18: compressed, second integration", 18, 3, {0, 0, 0x01, 0x02, 0x04, 0x00}, {1, 3, 6}},
    FormCase{"20: compressed 16-bit, first integration", 20, 2, {0, 0, 0x01, 0x00, 0x02, 0x00, 0x00}, words({1, 2})},
    FormCase{"22: compressed 16-bit, second integration", 22, 2, {0, 0, 0x01, 0x00, 0x02, 0x00, 0x00}, words({1, 3})},
    FormCase{"7, never produced: taken as code 0", 7, 2, {0x81, 0x02}, {0x81, 0x02}},
    FormCase{"200, never produced: taken as code 0", 200, 2, {0x81, 0x02}, {0x81, 0x02}}));

struct FlagsCase {
    uint8_t formatCode;
    uint8_t before;
    uint8_t after;
};

TEST(DecodeSample, RewritesOnlyTheTwoFlagBitsFirstAndAlways)
{
    // The two bits are 0x01, set when the code is a 16-bit form, and 0x40, set when it is a stereo
    // form; the other six must keep their value. Starting from 0xFF shows bits being cleared, as
    // code 2 gives 0xBE, and starting from 0x00 shows them being set, as code 13 gives 0x41.
    const FlagsCase cases[] = {
        {2, 0xFF, 0xBE}, {12, 0xFF, 0xFF}, {18, 0xFF, 0xBE}, {22, 0xFF, 0xBF}, {13, 0x00, 0x41},
        {10, 0x00, 0x40}, {4, 0x40, 0x01}, {20, 0x00, 0x01}, {0, 0x41, 0x00}, {3, 0x7E, 0x3E},
    };
    for (const FlagsCase& c : cases) {
        // Nothing to decode: the rewrite happens all the same.
        SampleDescriptor descriptor = descriptorFor(c.formatCode, 8, c.before);
        decode(descriptor, {});
        EXPECT_EQ(descriptor.flags, c.after) << "code " << int(c.formatCode);
    }
}

// One row of the short input table. lengthAfter counts points or frames while bytesWritten counts
// output bytes, so 9 frames of 16-bit stereo stand as 9 and 36.
struct ShortCase {
    const char* what;
    uint8_t formatCode;
    uint32_t length;
    uint32_t available;
    uint32_t lengthAfter;
    uint32_t bytesWritten;  // output bytes that carry the stored bytes (all 0x11 in)
};

// Every form decodes what its stored bytes hold and lowers the length to
// it: whole frames, a split-stereo frame only when both its values are
// there (the second block starts after `length` values of the first).
TEST(DecodeSample, ShortInputDecodesWhatIsThere)
{
    // For split stereo the right block decides. Code 8 with length 10 and 19 bytes has 10 left
    // values and 9 right ones, so 9 frames. Code 12 with 39 bytes has a left block of 20 bytes and
    // 19 bytes after it, which hold 9 whole words, so again 9 frames. Code 3 with 18 bytes has two
    // index bytes behind its table, so 4 points.
    const ShortCase cases[] = {
        {"0 lowers the length to the bytes there are", 0, 100, 60, 60, 60},
        {"1 lowers the length too", 1, 10, 4, 4, 4},
        {"unknown codes lower it as code 0", 17, 10, 3, 3, 3},
        {"5 lowers it to the whole words there are", 5, 10, 7, 3, 6},
        {"6 lowers it to the whole words there are", 6, 10, 1, 0, 0},
        {"5 with more bytes than points but fewer than words", 5, 10, 15, 7, 14},
        {"2 decodes the bytes there are", 2, 10, 9, 9, 9},
        {"3: two points per index byte after the table", 3, 5, 18, 4, 4},
        {"3 without a whole table decodes nothing", 3, 5, 16, 0, 0},
        {"4 with one byte too few decodes the whole words", 4, 10, 19, 9, 18},
        {"8: the frames whose right value is there", 8, 10, 19, 9, 18},
        {"8 with the left block only decodes no frame", 8, 10, 10, 0, 0},
        {"9: the frames whose right value is there", 9, 10, 19, 9, 18},
        {"10: the frames whose right value is there", 10, 10, 19, 9, 18},
        {"12: the frames whose right word is there", 12, 10, 39, 9, 36},
        {"13: the frames whose right word is there", 13, 10, 39, 9, 36},
        {"13 with part of the left block decodes no frame", 13, 10, 15, 0, 0},
        {"14: the frames whose right word is there", 14, 10, 39, 9, 36},
        {"16 with 3 bytes decodes nothing", 16, 10, 3, 0, 0},
        {"22 with 3 bytes decodes nothing", 22, 10, 3, 0, 0},
        // The stream makes one point (a width change to 4, then the value 1)
        // before it ends; the length is lowered to 8 points a byte.
        {"16: at most eight points a byte", 16, 100, 4, 32, 1},
    };
    for (const ShortCase& c : cases) {
        SampleDescriptor descriptor = descriptorFor(c.formatCode, c.length);
        // The fill must decode to nonzero bytes, since written bytes are counted that way below.
        // 0x11 does so in each uncompressed row: minus 128 it is 0x91, and nine steps of a running
        // sum only reach 0x99.
        std::vector<uint8_t> stored(c.available, 0x11);
        // Code 17 falls into this range as well. Its bytes are copied like those of code 0, and
        // 0x03 is nonzero too, so its count of 3 still holds.
        if (c.formatCode >= 16 && c.formatCode <= 22) stored.assign(c.available, 0x03);  // width changes only
        std::vector<uint8_t> output = decode(descriptor, stored);
        EXPECT_EQ(descriptor.length, c.lengthAfter) << c.what;
        // Counts over the whole buffer, so a nonzero byte written behind the shortened sample
        // would fail the row as surely as a missing one.
        size_t nonZero = 0;
        for (uint8_t byte : output) nonZero += byte != 0;
        EXPECT_EQ(nonZero, c.bytesWritten) << c.what;
    }
}

TEST(DecodeSample, AdpcmWritesOneExtraByteForOddLengths)
{
    // All steps are 0 except step 1, which adds 1, so each nibble of the two 0x11 index bytes
    // raises the value by one. Three points need two index bytes, and both nibbles of the second
    // are decoded: a fourth byte is written and the fifth stays 0. A caller's buffer needs room
    // for that extra byte.
    std::vector<uint8_t> stored(16, 0);
    stored[1] = 1;
    stored.push_back(0x11);
    stored.push_back(0x11);
    SampleDescriptor descriptor = descriptorFor(3, 3);
    std::vector<uint8_t> output = decode(descriptor, stored);
    EXPECT_EQ(std::vector<uint8_t>(output.begin(), output.begin() + 5), (std::vector<uint8_t>{1, 2, 3, 4, 0}));
}

TEST(DecodeSample, CompressedFormsGetTheWholeAvailableCount)
{
    // 40000 points are more than the 32768 that one 8-bit block holds, so the decoder has to go on
    // into a second block. It can do so only if it is given the count of all stored bytes.
    std::vector<int8_t> samples(40000);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int8_t>(i * 7 + (i >> 5));
    for (bool scheme215 : {false, true}) {
        ItCompressOptions options;
        options.secondIntegration = scheme215;
        SampleDescriptor descriptor = descriptorFor(scheme215 ? 18 : 16, 40000);
        std::vector<uint8_t> output = decode(descriptor, compressIt8(samples, options));
        // The samples are signed and the output holds raw bytes, so the comparison casts to the
        // same unsigned type first; otherwise -1 and 0xFF would count as different. Only the first
        // 40000 bytes of the four times larger buffer are looked at.
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), output.begin(), [](int8_t a, uint8_t b) { return static_cast<uint8_t>(a) == b; }));
        EXPECT_EQ(descriptor.length, 40000u);
    }
}

TEST(DecodeSampleModel, EveryByteValueAndEveryWord)
{
    std::mt19937 random(77);
    // These are the uncompressed codes without a step table. Code 3 is left to
    // AdpcmEveryIndexByte, because its input is a table and nibbles and not plain values.
    for (uint8_t code : {0, 1, 2, 8, 9, 10, 4, 5, 6, 12, 13, 14}) {
        // Bit 4 of the code marks 16-bit forms and bit 8 stereo ones, which holds for the codes
        // listed above.
        bool sixteenBit = code & 4, stereo = code & 8;
        // Every value appears in each channel, in order and shuffled.
        uint32_t values = sixteenBit ? 65536 : 256;
        std::vector<uint32_t> left(values), right(values);
        for (uint32_t v = 0; v < values; ++v) left[v] = right[v] = v;
        // With the right channel in another order than the left, swapped or mixed channels change
        // the output. The fixed seed keeps a failure repeatable.
        std::shuffle(right.begin(), right.end(), random);
        std::vector<uint8_t> stored;
        // Appends one channel as a block, low byte first for words. Calling it for left and then
        // right gives the split layout that the stereo codes read.
        auto append = [&](const std::vector<uint32_t>& channel) {
            for (uint32_t v : channel) {
                stored.push_back(static_cast<uint8_t>(v));
                if (sixteenBit) stored.push_back(static_cast<uint8_t>(v >> 8));
            }
        };
        append(left);
        append(right);
        if (!stereo) values *= 2;  // mono: both runs make one sample

        SampleDescriptor descriptor = descriptorFor(code, values);
        std::vector<uint8_t> output = decode(descriptor, stored);
        // The whole buffer: also nothing written past the decoded form.
        EXPECT_TRUE(output == modelDecode(code, stored, values).output) << "code " << int(code);
    }
}

// The copy and interleave forms work through fixed runs of points and finish
// the rest one by one: lengths around those runs, input that is exactly
// enough, one byte short and one byte long, and stored bytes at an odd
// address, against the model, for every code that is not compressed.
TEST(DecodeSampleModel, EveryFormAtLengthsAroundItsRuns)
{
    std::mt19937 random(11);
    const uint8_t codes[] = {0, 1, 2, 3, 4, 5, 6, 8, 9, 10, 12, 13, 14, 7, 200};
    const uint32_t lengths[] = {0, 1, 2, 3, 15, 31, 32, 33, 63, 64, 65, 127, 1000, 4099};
    for (uint8_t code : codes) {
        for (uint32_t length : lengths) {
            // Code 3 needs its 16 table bytes plus one index byte for two points, rounded up:
            // length 33 takes 16 + 17 = 33 bytes. The other codes multiply the length by the bytes
            // per value and by the channels.
            size_t needed = code == 3 ? 16 + (length + 1) / 2 : length * ((code & 4) ? 2 : 1) * ((code & 8) ? 2 : 1);
            for (int extra : {0, -1, 1}) {
                // There is no input one byte short of nothing; the unsigned sum below would wrap
                // to a huge size.
                if (needed == 0 && extra < 0) continue;
                std::vector<uint8_t> stored(needed + extra);
                for (uint8_t& byte : stored) byte = static_cast<uint8_t>(random());
                // The copy starts one byte into its own heap block and ends exactly at the block's
                // end. That gives the odd address and still lets a memory checker notice a read
                // past the input.
                std::vector<uint8_t> misaligned(stored.size() + 1);
                std::copy(stored.begin(), stored.end(), misaligned.begin() + 1);

                SampleDescriptor descriptor = descriptorFor(code, length);
                std::vector<uint8_t> output(4 * static_cast<size_t>(length), 0);
                decodeSample(descriptor, misaligned.data() + 1, static_cast<uint32_t>(stored.size()), output.data());
                ModelDecode model = modelDecode(code, stored, length);
                ASSERT_TRUE(output == model.output) << "code " << int(code) << ", length " << length << ", " << extra << " bytes over";
                // The model reports the length it arrived at, so the input that is one byte short
                // also checks how far the decoder lowers the length.
                ASSERT_EQ(descriptor.length, model.length) << "code " << int(code) << ", length " << length;
            }
        }
    }
}

TEST(DecodeSampleModel, AdpcmEveryIndexByte)
{
    std::mt19937 random(5);
    std::vector<uint8_t> stored(16);
    for (uint8_t& step : stored) step = static_cast<uint8_t>(random());
    // One index byte of each value after the table makes 512 points, so each of the 256 nibble
    // pairs is decoded once, all within one running sum.
    for (int byte = 0; byte < 256; ++byte) stored.push_back(static_cast<uint8_t>(byte));
    SampleDescriptor descriptor = descriptorFor(3, 512);
    std::vector<uint8_t> output = decode(descriptor, stored);
    int value = 0;
    for (int byte = 0; byte < 256; ++byte) {
        // The expected sum is kept here by hand, apart from the shared model. Index byte 0x21 is
        // number 33: its low nibble adds step 1 for output 66 and its high nibble then adds step 2
        // for output 67.
        value = static_cast<int8_t>(value + static_cast<int8_t>(stored[byte & 15]));  // wraps at 8 bits
        ASSERT_EQ(static_cast<int8_t>(output[2 * byte]), value) << "low nibble of " << byte;
        value = static_cast<int8_t>(value + static_cast<int8_t>(stored[byte >> 4]));
        ASSERT_EQ(static_cast<int8_t>(output[2 * byte + 1]), value) << "high nibble of " << byte;
    }
}

} // namespace
