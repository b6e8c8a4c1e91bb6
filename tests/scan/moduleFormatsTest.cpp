// Format recognition at its edges: each signature at its offset, in the
// smallest image that may carry it and one byte less, and where each format
// keeps its title.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures/byteImage.h"
#include "scan/moduleFormats.h"
#include "scan/sampleListing.h"

namespace {

// Checks how the scanner tells the formats apart, working on images that carry little more than a
// signature. takenBy asks the four predicates about one image and joins their answers into one
// string, so a single comparison shows both that the right format takes it and that the others
// refuse it. The later tests check what follows from recognition: the channel count read from a
// MOD tag, and the place and length of the title for the format that takes the image.
struct Signed {
    const char* what;
    size_t at;
    std::string signature;
    size_t smallest;  // the shortest image the format is recognised in
};

// Which of the four predicates take the image, as "XISM" letters.
std::string takenBy(const std::vector<uint8_t>& bytes)
{
    // Empty input is passed as a null pointer with size 0, so the last check of the first test
    // covers that pair.
    const uint8_t* data = bytes.empty() ? nullptr : bytes.data();
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    std::string taken;
    if (isXmImage(data, size)) taken += 'X';
    if (isItImage(data, size)) taken += 'I';
    if (isS3mImage(data, size)) taken += 'S';
    if (modImageChannels(data, size) != 0) taken += 'M';
    return taken;
}

TEST(ModuleFormats, EachSignatureIsTakenFromItsSmallestImageOn)
{
    const struct {
        Signed format;
        const char* taken;
    } cases[] = {
        {{"XM", 0, "Extended Module", 15}, "X"},
        {{"IT", 0, "IMPM", 60}, "I"},
        {{"S3M", 44, "SCRM", 48}, "S"},
        {{"MOD M.K.", 1080, "M.K.", 1084}, "M"},
        {{"MOD 12CH", 1080, "12CH", 1084}, "M"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format.what);
        ByteImage image;
        image.putText(c.format.at, c.format.signature);
        // Only IT grows here, from 4 bytes to 60. The other signatures end exactly at the smallest
        // size, for instance 44 + 4 = 48 for S3M, so one byte less cuts into them, while IT is
        // then refused on size alone.
        image.ensure(c.format.smallest);
        EXPECT_EQ(takenBy(image.bytes), c.taken);
        image.bytes.resize(c.format.smallest - 1);
        EXPECT_EQ(takenBy(image.bytes), "") << "one byte short of the smallest image";
    }
    EXPECT_EQ(takenBy({}), "");
}

TEST(ModuleFormats, ModChannelsFollowTheTag)
{
    const struct {
        const char* tag;
        uint32_t channels;
    } cases[] = {
        {"M.K.", 4}, {"M!K!", 4}, {"6CHN", 6}, {"8CHN", 8}, {"CD81", 8}, {"OKTA", 8}, {"FLT4", 4},
        {"FLT8", 8}, {"2CHN", 2}, {"10CH", 10}, {"32CN", 32}, {"33CH", 0}, {"09CH", 0}, {"XXXX", 0},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> image(1084, 0);
        for (size_t i = 0; i < 4; ++i) image[1080 + i] = static_cast<uint8_t>(c.tag[i]);
        EXPECT_EQ(modImageChannels(image.data(), 1084), c.channels) << c.tag;
    }
}

TEST(ModuleFormats, TitleFieldOfTheFormatThatTakesTheImage)
{
    const struct {
        const char* what;
        size_t at;
        std::string signature;
        uint32_t titleAt;
        uint32_t titleLength;
    } cases[] = {
        {"XM", 0, "Extended Module", 17, 20},
        {"IT", 0, "IMPM", 4, 26},
        {"S3M", 44, "SCRM", 0, 28},
        {"anything else", 0, "", 0, 20},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ByteImage image;
        // 1084 bytes satisfy the smallest size of all four formats, so the signature alone decides
        // whose title field is returned.
        image.ensure(1084);
        image.putText(c.at, c.signature);
        TitleField title = songTitleField(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()));
        EXPECT_EQ(title.at, c.titleAt);
        EXPECT_EQ(title.length, c.titleLength);
    }
}

// The initial tempo where each format keeps it (XM a word), 125 where a
// format has none, the field is 0, or the image ends before it.
TEST(ModuleFormats, InitialTempoOfEachFormat)
{
    const struct {
        const char* what;
        const ModuleFormat* format;
        size_t at;
        std::vector<uint8_t> field;
        size_t imageBytes;
        uint32_t tempo;
    } cases[] = {
        {"XM, a word", formatByListed(listedXm), 78, {0x2c, 0x01}, 1084, 300},
        {"IT", formatByListed(listedIt), 0x33, {150}, 1084, 150},
        {"S3M", formatByListed(listedS3m), 0x32, {90}, 1084, 90},
        {"IT, tempo 0", formatByListed(listedIt), 0x33, {0}, 1084, 125},
        {"XM cut before its tempo's second byte", formatByListed(listedXm), 78, {0x2c}, 79, 125},
        {"MOD has none", formatByListed(listedMod), 0x33, {200}, 1084, 125},
        {"MTM has none", formatByListed(listedMtm), 0x33, {200}, 1084, 125},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.format, nullptr);
        ByteImage image;
        image.ensure(c.imageBytes);
        for (size_t i = 0; i < c.field.size(); ++i) image.bytes[c.at + i] = c.field[i];
        image.bytes.resize(c.imageBytes);
        EXPECT_EQ(initialTempo(*c.format, image.bytes.data(), static_cast<uint32_t>(image.bytes.size())), c.tempo);
    }
}

// A folder walk takes a MOD by its whole tag; the scan by its first byte.
TEST(ModuleFormats, AWholeModTagIsOneTrackersWrite)
{
    const struct {
        const char* tag;
        bool whole;
    } cases[] = {
        {"M.K.", true}, {"M!K!", true}, {"M&K!", true}, {"CD81", true}, {"OKTA", true}, {"OCTA", true},
        {"FLT4", true}, {"FLT8", true}, {"6CHN", true}, {"12CH", true}, {"32CN", true},
        {"MAYB", false}, {"Cxyz", false}, {"8CHX", false}, {"99CH", false}, {"1CHN", false},
    };
    for (const auto& c : cases) {
        ByteImage image;
        image.ensure(1084);
        image.putText(1080, c.tag);
        EXPECT_EQ(hasWholeModTag(image.bytes.data(), 1084), c.whole) << c.tag;
        EXPECT_FALSE(hasWholeModTag(image.bytes.data(), 1083)) << c.tag << ": no room for the first pattern";
    }
}

} // namespace

// The table of formats is where a format's facts live: every listed format
// has one row, with a name, its file name extensions and a walk, and the
// plug-in's window takes its four formats in its own order.
TEST(ModuleFormats, TheTableHoldsOneRowPerFormatAndTheWindowsOrder)
{
    std::vector<std::string> names;
    std::string window;
    for (const ModuleFormat* const* row = moduleFormats; *row; ++row) {
        const ModuleFormat& format = **row;
        SCOPED_TRACE(format.name);
        EXPECT_EQ(formatByListed(format.listed), &format);
        for (const std::string& name : names) EXPECT_NE(name, format.name);
        names.push_back(format.name);
        EXPECT_NE(format.extensions[0], nullptr);
        EXPECT_NE(format.recognise, nullptr);
        EXPECT_NE(format.list, nullptr);
        EXPECT_EQ(format.pluginRecognise == nullptr, format.scan == nullptr);
        if (format.scan) window += std::string(window.empty() ? "" : " ") + format.family;
    }
    EXPECT_EQ(window, "XM IT S3M MOD");
    EXPECT_EQ(formatByListed(0), nullptr);
}
