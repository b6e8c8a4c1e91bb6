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

// The tags trackers write, whole: "M.K.", "M!K!", "M&K!", "CD81", "OKTA",
// "OCTA", "FLT4", "FLT8", "xCHN", "xxCH", "xxCN".
bool isWholeModTag(const uint8_t* tag)
{
    for (const char* known : {"M.K.", "M!K!", "M&K!", "CD81", "OKTA", "OCTA", "FLT4", "FLT8"})
        if (std::memcmp(tag, known, 4) == 0) return true;
    return (tag[0] >= '2' && tag[0] <= '9' && std::memcmp(tag + 1, "CHN", 3) == 0) ||
           (isDigit(tag[0]) && isDigit(tag[1]) && tag[2] == 'C' && (tag[3] == 'H' || tag[3] == 'N'));
}

} // namespace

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
    return modImageChannels(bytes, size) != 0 && isWholeModTag(bytes + modTagAt);
}

TitleField songTitleField(const uint8_t* bytes, uint32_t size)
{
    if (isXmImage(bytes, size)) return {xmTitleAt, xmTitleBytes};
    if (isItImage(bytes, size)) return {itTitleAt, itTitleBytes};
    if (isS3mImage(bytes, size)) return {0, s3mTitleBytes};
    return {0, modTitleBytes};
}
