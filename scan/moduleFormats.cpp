// The signatures of the four formats and where each keeps its title.
#include "scan/moduleFormats.h"

#include <cstring>
#include <initializer_list>

#include "base/byteReader.h"

namespace {

constexpr uint32_t xmSignatureBytes = 15;     // "Extended Module"
constexpr uint32_t xmTitleAt = 17;
constexpr uint32_t xmTitleBytes = 20;

constexpr uint32_t itMinimumImage = 60;
constexpr uint32_t itTitleAt = 4;
constexpr uint32_t itTitleBytes = 26;

constexpr uint32_t s3mMinimumImage = 48;
constexpr uint32_t s3mSignatureAt = 44;       // "SCRM"
constexpr uint32_t s3mTitleBytes = 28;        // at 0

constexpr uint32_t modTagAt = 1080;           // 4 bytes
constexpr uint32_t modPatternsAt = 1084;
constexpr uint32_t modTitleBytes = 20;        // at 0

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Channels the tag announces, 0 when it is not a MOD tag. The first byte
// decides for the classic tags ("M.K.", "M!K!", "6CHN", "8CHN", "CD81",
// "OKTA", "OCTA"); the digit tags of later trackers are matched whole.
uint32_t modChannels(const uint8_t* tag)
{
    switch (tag[0]) {
    case 'M': return 4;
    case '6': return 6;
    case '8':
    case 'C':
    case 'O': return 8;
    default: break;
    }
    if (std::memcmp(tag, "FLT4", 4) == 0) return 4;
    if (std::memcmp(tag, "FLT8", 4) == 0) return 8;
    if (tag[0] >= '2' && tag[0] <= '9' && std::memcmp(tag + 1, "CHN", 3) == 0) return tag[0] - '0';
    if (isDigit(tag[0]) && isDigit(tag[1]) && tag[2] == 'C' && (tag[3] == 'H' || tag[3] == 'N')) {
        uint32_t channels = (tag[0] - '0') * 10u + (tag[1] - '0');
        if (channels >= 10 && channels <= 32) return channels;
    }
    return 0;
}

// Whole tags and their channel counts, for the ripper.
struct ModTag {
    char tag[5];
    uint8_t channels;
};
constexpr ModTag modTags[] = {
    {"M.K.", 4}, {"M!K!", 4}, {"M&K!", 4}, {"N.T.", 4}, {"FEST", 4}, {"NSMS", 4}, {"LARD", 4},
    {"FLT4", 4}, {"FLT8", 8}, {"CD61", 6}, {"CD81", 8}, {"OKTA", 8}, {"OCTA", 8},
    {"FA04", 4}, {"FA06", 6}, {"FA08", 8},
};

// 15-sample Soundtracker layout: title, 15 headers, song length, restart
// byte, 128 orders, then 4-channel patterns of 1024 bytes.
constexpr uint32_t stSampleHeaders = 15;
constexpr uint32_t stSampleHeaderAt = 20;
constexpr uint32_t stSampleHeaderBytes = 30;
constexpr uint32_t stSongLengthAt = 470;
constexpr uint32_t stOrderListAt = 472;
constexpr uint32_t stOrderEntries = 128;
constexpr uint32_t stPatternsAt = 600;
constexpr uint32_t stPatternBytes = 1024;
constexpr uint32_t stMaximumLengthWords = 32768;
constexpr uint8_t stMaximumVolume = 64;
// Amiga periods of the notes trackers play, with room for finetune.
constexpr uint32_t stLowestPeriod = 108;
constexpr uint32_t stHighestPeriod = 907;

constexpr uint32_t mtmHeaderBytes = 66;
constexpr uint32_t umxHeaderBytes = 36;

// Text of a title or sample name: no control byte but its zero padding.
bool plausibleText(const uint8_t* text, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] != 0 && (text[i] < 32 || text[i] == 127)) return false;
    }
    return true;
}

} // namespace

uint32_t modTagChannels(const uint8_t* bytes, uint32_t size)
{
    if (!bytes || size < modPatternsAt) return 0;
    const uint8_t* tag = bytes + modTagAt;
    for (const ModTag& known : modTags) {
        if (std::memcmp(tag, known.tag, 4) == 0) return known.channels;
    }
    if (tag[0] >= '1' && tag[0] <= '9' && std::memcmp(tag + 1, "CHN", 3) == 0) return tag[0] - '0';
    if (std::memcmp(tag, "TDZ", 3) == 0 && tag[3] >= '1' && tag[3] <= '9') return tag[3] - '0';
    if (isDigit(tag[0]) && isDigit(tag[1]) && tag[2] == 'C' && (tag[3] == 'H' || tag[3] == 'N')) {
        uint32_t channels = (tag[0] - '0') * 10u + (tag[1] - '0');
        if (channels >= 1 && channels <= 32) return channels;
    }
    return 0;
}

bool isFlt8Tag(const uint8_t* bytes, uint32_t size)
{
    return size >= modPatternsAt && tagAt(bytes, size, modTagAt, "FLT8", 4);
}

bool isSoundtrackerImage(const uint8_t* bytes, uint32_t size)
{
    if (!bytes || size < stPatternsAt + stPatternBytes) return false;
    if (!plausibleText(bytes, 20)) return false;
    uint32_t sampleWords = 0;
    for (uint32_t i = 0; i < stSampleHeaders; ++i) {
        const uint8_t* header = bytes + stSampleHeaderAt + i * stSampleHeaderBytes;
        const uint32_t lengthWords = peekU16be(header, stSampleHeaderBytes, 22);
        if (!plausibleText(header, 22) || header[24] > 15 || header[25] > stMaximumVolume ||
            lengthWords > stMaximumLengthWords)
            return false;
        sampleWords += lengthWords;
    }
    if (sampleWords == 0) return false;
    const uint8_t songLength = bytes[stSongLengthAt];
    if (songLength == 0 || songLength > stOrderEntries) return false;
    uint32_t highest = 0;
    for (uint32_t i = 0; i < stOrderEntries; ++i) {
        const uint8_t pattern = bytes[stOrderListAt + i];
        if (pattern >= 128) return false;
        if (pattern > highest) highest = pattern;
    }
    const uint64_t patternBytes = static_cast<uint64_t>(highest + 1) * stPatternBytes;
    if (!spanInside(stPatternsAt, patternBytes, size)) return false;
    // Every note names one of the 15 samples (or none: the sample number's
    // high bits are 0) and a period that the trackers play, or no period:
    // random data fails at once.
    for (uint64_t at = stPatternsAt; at < stPatternsAt + patternBytes; at += 4) {
        const uint8_t* note = bytes + at;
        if (note[0] & 0xF0) return false;
        const uint32_t period = static_cast<uint32_t>((note[0] & 0x0F) << 8) | note[1];
        if (period != 0 && (period < stLowestPeriod || period > stHighestPeriod)) return false;
    }
    return true;
}

bool isMtmImage(const uint8_t* bytes, uint32_t size)
{
    return size >= mtmHeaderBytes && tagAt(bytes, size, 0, "MTM", 3);
}

bool isUmxImage(const uint8_t* bytes, uint32_t size)
{
    static const char packageTag[4] = {'\xC1', '\x83', '\x2A', '\x9E'};
    return size >= umxHeaderBytes && tagAt(bytes, size, 0, packageTag, 4);
}

bool isXmImage(const uint8_t* bytes, uint32_t size)
{
    return tagAt(bytes, size, 0, "Extended Module", xmSignatureBytes);
}

bool isItImage(const uint8_t* bytes, uint32_t size)
{
    return size >= itMinimumImage && tagAt(bytes, size, 0, "IMPM", 4);
}

bool isS3mImage(const uint8_t* bytes, uint32_t size)
{
    return size >= s3mMinimumImage && tagAt(bytes, size, s3mSignatureAt, "SCRM", 4);
}

uint32_t modImageChannels(const uint8_t* bytes, uint32_t size)
{
    if (!bytes || size < modPatternsAt) return 0;
    return modChannels(bytes + modTagAt);
}

bool hasWholeModTag(const uint8_t* bytes, uint32_t size)
{
    return modImageChannels(bytes, size) != 0 && modTagChannels(bytes, size) != 0;
}

TitleField songTitleField(const uint8_t* bytes, uint32_t size)
{
    if (isXmImage(bytes, size)) return {xmTitleAt, xmTitleBytes};
    if (isItImage(bytes, size)) return {itTitleAt, itTitleBytes};
    if (isS3mImage(bytes, size)) return {0, s3mTitleBytes};
    return {0, modTitleBytes};
}
