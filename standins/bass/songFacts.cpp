// Module recognition, titles and the stand-in's play-length rule; WAVE
// header parsing for streams.
#include "standins/bass/songFacts.h"

#include <cstring>

#include "base/byteReader.h"

namespace {

constexpr uint32_t defaultRows = 64;
constexpr uint32_t defaultSpeed = 6;
constexpr uint32_t defaultTempo = 125;

// IT header
constexpr uint32_t itTitleOffset = 4, itTitleBytes = 26;
constexpr uint32_t itOrderCountOffset = 32, itInstrumentCountOffset = 34, itSampleCountOffset = 36, itPatternCountOffset = 38;
constexpr uint32_t itSpeedOffset = 50, itTempoOffset = 51;
constexpr uint32_t itOrdersOffset = 192;
// XM header
constexpr const char* xmTag = "Extended Module: ";
// The trailing space of the tag counts among the 17 bytes, so the title starts right after it.
constexpr uint32_t xmTagBytes = 17;
constexpr uint32_t xmTitleOffset = 17, xmTitleBytes = 20;
constexpr uint32_t xmHeaderSizeOffset = 60, xmSongLengthOffset = 64, xmPatternCountOffset = 70;
constexpr uint32_t xmSpeedOffset = 76, xmTempoOffset = 78, xmOrdersOffset = 80, xmMaxOrders = 256;
// S3M header
constexpr uint32_t s3mTitleBytes = 28, s3mOrderCountOffset = 32, s3mTagOffset = 44;
constexpr uint32_t s3mSpeedOffset = 49, s3mTempoOffset = 50, s3mOrdersOffset = 96;
// MOD header
constexpr uint32_t modTitleBytes = 20, modSongLengthOffset = 950, modOrdersOffset = 952, modMaxOrders = 128;
constexpr uint32_t modTagOffset = 1080;
// MTM header
constexpr uint32_t mtmTitleOffset = 4, mtmTitleBytes = 20, mtmLastOrderOffset = 27, mtmRowsOffset = 32;
// Order list markers of IT and S3M
constexpr uint8_t orderEnd = 255, orderSkip = 254;

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Besides the fixed tags, channel counts written as digits are accepted: one digit before CHN, as
// in 6CHN, or two before CH or CN, as in 12CH.
bool modTagAt(const uint8_t* bytes, uint32_t size, uint64_t offset)
{
    static const char* const tags[] = {"M.K.", "M!K!", "M&K!", "FLT4", "FLT8", "CD81", "OKTA", "OCTA"};
    for (const char* tag : tags)
        if (tagAt(bytes, size, offset, tag, 4)) return true;
    // The digits are read straight from `bytes` below, so the four bytes must be inside the file
    // first.
    if (!spanInside(offset, 4, size)) return false;
    const uint8_t* t = bytes + offset;
    if (isDigit(t[0]) && t[1] == 'C' && t[2] == 'H' && t[3] == 'N') return true;
    return isDigit(t[0]) && isDigit(t[1]) && t[2] == 'C' && (t[3] == 'H' || t[3] == 'N');
}

// The formats a package may carry, recognised at `offset`.
SongFormat innerFormatAt(const uint8_t* bytes, uint32_t size, uint64_t offset)
{
    if (tagAt(bytes, size, offset, "IMPM", 4)) return SongFormat::it;
    if (tagAt(bytes, size, offset, xmTag, xmTagBytes)) return SongFormat::xm;
    // S3M and MOD keep their tags inside the header, so `offset` is where the module starts, not
    // where its tag is: an S3M at 100 has its tag at 144.
    if (tagAt(bytes, size, offset + s3mTagOffset, "SCRM", 4)) return SongFormat::s3m;
    if (modTagAt(bytes, size, offset + modTagOffset)) return SongFormat::mod;
    return SongFormat::none;
}

// The package formats and MTM are tested at the start of the file only; the remaining formats
// share innerFormatAt with the search inside a package.
SongFormat formatAt(const uint8_t* bytes, uint32_t size)
{
    if (tagAt(bytes, size, 0, "MO3", 3)) return SongFormat::mo3;
    if (spanInside(0, 4, size) && peekU32le(bytes, size, 0) == umxSignature) return SongFormat::umx;
    if (tagAt(bytes, size, 0, "MTM", 3)) return SongFormat::mtm;
    return innerFormatAt(bytes, size, 0);
}

void copyTitle(const uint8_t* bytes, uint32_t size, uint32_t offset, uint32_t fieldBytes, SongFacts& facts)
{
    uint32_t i = 0;
    // Stops at a zero byte, at the end of the field, or one short of songTitleBytes, which leaves
    // room for the terminating zero.
    for (; i < fieldBytes && i + 1 < songTitleBytes; ++i) {
        uint8_t c = peekU8(bytes, size, uint64_t(offset) + i);
        if (c == 0) break;
        facts.title[i] = static_cast<char>(c);
    }
    facts.title[i] = 0;
}

// Appends one played order. The start row is stored before the total grows, so orders of 64 and 32
// rows start at rows 0 and 64 and leave a total of 96. A row count of 0 counts as 64.
void playOrder(SongFacts& facts, uint32_t rows)
{
    facts.orderStartRow.push_back(facts.totalRows);
    facts.totalRows += rows ? rows : defaultRows;
}

void setTiming(SongFacts& facts, uint32_t speed, uint32_t tempo)
{
    // A header value of 0 falls back to the default, which also keeps the division below from
    // dividing by zero.
    if (speed == 0) speed = defaultSpeed;
    if (tempo == 0) tempo = defaultTempo;
    // A tick lasts 2500 / tempo milliseconds and a row lasts `speed` ticks: 6 * 2500 / 125 = 120
    // ms.
    facts.msPerRow = speed * 2500.0 / tempo;
}

void readIt(const uint8_t* b, uint32_t size, SongFacts& facts)
{
    copyTitle(b, size, itTitleOffset, itTitleBytes, facts);
    setTiming(facts, peekU8(b, size, itSpeedOffset), peekU8(b, size, itTempoOffset));
    uint32_t orders = peekU16le(b, size, itOrderCountOffset);
    uint32_t patterns = peekU16le(b, size, itPatternCountOffset);
    // The pattern offsets follow the order list and the 4-byte instrument and sample offsets. With
    // 10 orders, 2 instruments and 3 samples the table starts at 192 + 10 + 8 + 12 = 222.
    uint64_t patternTable = uint64_t(itOrdersOffset) + orders + 4ull * peekU16le(b, size, itInstrumentCountOffset) +
                            4ull * peekU16le(b, size, itSampleCountOffset);
    // The order byte is read without a peek function, so the span check ends the loop when the
    // file is cut short.
    for (uint32_t i = 0; i < orders && spanInside(itOrdersOffset + uint64_t(i), 1, size); ++i) {
        uint8_t pattern = b[itOrdersOffset + i];
        if (pattern == orderEnd) break;
        // A skip marker takes no time and adds no entry, so orderStartRow is indexed by orders
        // played, not by place in the order list.
        if (pattern == orderSkip) continue;
        uint32_t rows = defaultRows;
        if (pattern < patterns) {
            uint32_t at = peekU32le(b, size, patternTable + 4ull * pattern);
            // The row count is the second 16-bit field of the pattern. An offset of 0, a header
            // outside the file or a pattern number past the count leaves the default 64 rows.
            if (at != 0 && spanInside(uint64_t(at) + 2, 2, size)) rows = peekU16le(b, size, uint64_t(at) + 2);
        }
        playOrder(facts, rows);
    }
}

void readXm(const uint8_t* b, uint32_t size, SongFacts& facts)
{
    copyTitle(b, size, xmTitleOffset, xmTitleBytes, facts);
    setTiming(facts, peekU16le(b, size, xmSpeedOffset), peekU16le(b, size, xmTempoOffset));
    uint32_t orders = peekU16le(b, size, xmSongLengthOffset);
    // The order table has 256 entries, so a larger song length must not read on into what follows
    // it.
    if (orders > xmMaxOrders) orders = xmMaxOrders;
    uint32_t patterns = peekU16le(b, size, xmPatternCountOffset);
    // Rows of each stored pattern, walking the pattern headers.
    std::vector<uint32_t> patternRows;
    // The header size is counted from its own field at offset 60: a size of 276 puts the first
    // pattern header at 336.
    uint64_t at = uint64_t(xmHeaderSizeOffset) + peekU32le(b, size, xmHeaderSizeOffset);
    // Nine bytes cover the header fields used here: its length at 0, the rows at 5 and the packed
    // data size at 7. The walk stops at the first header that does not fit.
    for (uint32_t p = 0; p < patterns && spanInside(at, 9, size); ++p) {
        patternRows.push_back(peekU16le(b, size, at + 5));
        // Steps over the header by its stated length and then over the packed data. The 64-bit sum
        // cannot wrap round to an earlier offset.
        at += uint64_t(peekU32le(b, size, at)) + peekU16le(b, size, at + 7);
    }
    for (uint32_t i = 0; i < orders; ++i) {
        uint8_t pattern = peekU8(b, size, xmOrdersOffset + i);
        // Orders naming a pattern that was not reached in the walk still play, as 64 rows.
        playOrder(facts, pattern < patternRows.size() ? patternRows[pattern] : defaultRows);
    }
}

void readS3m(const uint8_t* b, uint32_t size, SongFacts& facts)
{
    copyTitle(b, size, 0, s3mTitleBytes, facts);
    setTiming(facts, peekU8(b, size, s3mSpeedOffset), peekU8(b, size, s3mTempoOffset));
    uint32_t orders = peekU16le(b, size, s3mOrderCountOffset);
    for (uint32_t i = 0; i < orders && spanInside(s3mOrdersOffset + uint64_t(i), 1, size); ++i) {
        uint8_t pattern = b[s3mOrdersOffset + i];
        if (pattern == orderEnd) break;
        if (pattern == orderSkip) continue;
        // Each S3M order counts as 64 rows, so the pattern data is not needed.
        playOrder(facts, defaultRows);
    }
}

void readMod(const uint8_t* b, uint32_t size, SongFacts& facts)
{
    copyTitle(b, size, 0, modTitleBytes, facts);
    // No speed or tempo is taken from a MOD, so each order lasts 64 * 120 = 7680 ms.
    setTiming(facts, defaultSpeed, defaultTempo);
    uint32_t orders = peekU8(b, size, modSongLengthOffset);
    if (orders > modMaxOrders) orders = modMaxOrders;
    for (uint32_t i = 0; i < orders; ++i) playOrder(facts, defaultRows);
}

void readMtm(const uint8_t* b, uint32_t size, SongFacts& facts)
{
    copyTitle(b, size, mtmTitleOffset, mtmTitleBytes, facts);
    setTiming(facts, defaultSpeed, defaultTempo);
    // The header holds the number of the last order, counted from 0, so a stored 0 means one
    // order.
    uint32_t orders = uint32_t(peekU8(b, size, mtmLastOrderOffset)) + 1;
    uint32_t rows = peekU8(b, size, mtmRowsOffset);
    for (uint32_t i = 0; i < orders; ++i) playOrder(facts, rows);
}

bool readFormat(SongFormat format, const uint8_t* b, uint32_t size, SongFacts& facts)
{
    switch (format) {
    case SongFormat::it: readIt(b, size, facts); break;
    case SongFormat::xm: readXm(b, size, facts); break;
    case SongFormat::s3m: readS3m(b, size, facts); break;
    case SongFormat::mod: readMod(b, size, facts); break;
    case SongFormat::mtm: readMtm(b, size, facts); break;
    default: return false;
    }
    // Must follow the reader, which fills in both factors: 128 rows at 120 ms give 15360 ms. Speed
    // or tempo changes within patterns are not counted.
    facts.lengthMs = facts.totalRows * facts.msPerRow;
    return true;
}

} // namespace

bool readSongFacts(const uint8_t* bytes, uint32_t size, SongFacts& facts)
{
    // Clears what an earlier call left, since the readers append to orderStartRow and add to
    // totalRows.
    facts = SongFacts{};
    facts.format = formatAt(bytes, size);
    switch (facts.format) {
    case SongFormat::none: return false;
    case SongFormat::mo3:
        // The body is packed: no title, and a fixed length.
        setTiming(facts, defaultSpeed, defaultTempo);
        facts.lengthMs = packedSongLengthMs;
        return true;
    case SongFormat::umx:
        // A package: the song is the first module found inside it.
        for (uint32_t offset = 4; offset < size; ++offset) {
            // The search begins after the 4-byte signature and tries each offset. The reader gets
            // a pointer and size that start at the module, so its header offsets hold unchanged.
            // On success facts.format remains umx, not the inner format.
            SongFormat inner = innerFormatAt(bytes, size, offset);
            if (inner != SongFormat::none) return readFormat(inner, bytes + offset, size - offset, facts);
        }
        facts.format = SongFormat::none;
        return false;
    default: return readFormat(facts.format, bytes, size, facts);
    }
}

bool readWaveFacts(const uint8_t* bytes, uint32_t size, WaveFacts& facts)
{
    facts = WaveFacts{};
    if (!tagAt(bytes, size, 0, "RIFF", 4) || !tagAt(bytes, size, 8, "WAVE", 4)) return false;
    bool haveFormat = false, haveData = false;
    uint64_t at = 12;
    // Chunks may come in either order and unknown ones are stepped over; the walk ends once both
    // are found or no chunk header fits.
    while (spanInside(at, 8, size) && !(haveFormat && haveData)) {
        uint32_t chunkBytes = peekU32le(bytes, size, at + 4);
        uint64_t body = at + 8;
        if (tagAt(bytes, size, at, "fmt ", 4)) {
            if (chunkBytes < 16 || !spanInside(body, 16, size)) return false;
            if (peekU16le(bytes, size, body) != 1) return false; // PCM only
            facts.channels = peekU16le(bytes, size, body + 2);
            facts.sampleRate = peekU32le(bytes, size, body + 4);
            facts.blockAlign = peekU16le(bytes, size, body + 12);
            facts.bitsPerSample = peekU16le(bytes, size, body + 14);
            haveFormat = true;
        } else if (tagAt(bytes, size, at, "data", 4)) {
            facts.dataOffset = static_cast<uint32_t>(body);
            // Cannot underflow: the loop condition has shown that the 8-byte chunk header ends
            // within the file.
            uint64_t available = size - body;
            // A data chunk that claims more than the file holds is cut to the bytes present.
            facts.dataBytes = static_cast<uint32_t>(chunkBytes < available ? chunkBytes : available);
            haveData = true;
        }
        // Chunks are padded to an even length that the size field leaves out: a 5-byte chunk
        // advances by 8 + 5 + 1 bytes.
        at = body + chunkBytes + (chunkBytes & 1u);
    }
    if (!haveFormat || !haveData) return false;
    if (facts.channels == 0 || facts.sampleRate == 0 || facts.blockAlign == 0) return false;
    // Samples take whole bytes, so 12-bit stereo needs a block of 2 * 2 = 4 bytes; a header that
    // disagrees is refused.
    if (facts.bitsPerSample == 0 || facts.blockAlign != facts.channels * ((facts.bitsPerSample + 7) / 8)) return false;
    // Drops a partial last frame: 1003 bytes in blocks of 4 become 1000. The zero check on
    // blockAlign above has to come first.
    facts.dataBytes -= facts.dataBytes % facts.blockAlign;
    return true;
}
