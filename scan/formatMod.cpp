// Protracker-style modules and their 15-sample Soundtracker forebears: the
// layout, the tags, the sample header's decoding, the plug-in's scanner
// and the ripper's walks. The sample data lies end to end behind the
// patterns.
#include <cstring>

#include "base/byteReader.h"
#include "scan/listingWalk.h"
#include "scan/moduleFormats.h"
#include "scan/sampleHeaders.h"
#include "scan/scanModule.h"

namespace {

// 31-sample layout: title, 31 headers, song length, restart byte, 128
// orders, the tag, then the patterns.
constexpr uint32_t modTitleBytes = 20;          // at 0
constexpr uint32_t modSampleHeaderAt = 20;      // the first header, 30 bytes each
constexpr uint32_t modSampleHeaderBytes = 30;
constexpr uint32_t modSampleNameBytes = 22;     // at 0 of a header
constexpr uint32_t modSampleLengthAt = 22;      // u16 big-endian, in 16-bit words
constexpr uint32_t modSampleFinetuneAt = 24;    // u8, low nibble
constexpr uint32_t modSampleVolumeAt = 25;      // u8, 0..64
constexpr uint32_t modSampleRepeatAt = 26;      // u16 big-endian start, u16 length, in 16-bit words
constexpr uint32_t modOrderEntries = 128;
constexpr uint32_t modTagAt = 1080;             // 4 bytes
constexpr uint32_t modPatternBytesPerChannel = 256;  // 64 rows of 4-byte notes

struct ModLayout {
    uint32_t samples;       // sample headers
    uint32_t ordersAt;      // the order list
    uint32_t patternsAt;    // the first pattern
};

constexpr ModLayout tagged = {31, 952, 1084};
// 15-sample Soundtracker layout: title, 15 headers, song length, restart
// byte, 128 orders, then 4-channel patterns of 1024 bytes.
constexpr ModLayout soundtracker = {15, 472, 600};
constexpr uint32_t stSongLengthAt = 470;
constexpr uint32_t stChannels = 4;
constexpr uint32_t stPatternBytes = stChannels * modPatternBytesPerChannel;
// The recogniser reads the notes of every pattern the orders name, 128 at most.
constexpr uint32_t soundtrackerHeadBytes = 600 + 128 * stPatternBytes;
constexpr uint32_t stMaximumLengthWords = 32768;
constexpr uint8_t stMaximumVolume = 64;
// Amiga periods of the notes trackers play, with room for finetune.
constexpr uint32_t stLowestPeriod = 108;
constexpr uint32_t stHighestPeriod = 907;

// Ice Tracker and SoundTracker 2.6: 31 MOD sample headers, the song length,
// the number of tracks, four track numbers per order, the tag, then the
// tracks of 64 notes and the sample data.
constexpr uint32_t iceTrackCountAt = 951;    // u8
constexpr uint32_t iceTagAt = 1464;          // "MTN\0" or "IT10"
constexpr uint32_t iceTracksAt = 1468;
constexpr uint32_t iceTrackBytes = 256;      // 64 rows of 4-byte notes

// Amiga periods for middle C at finetunes 0..7, then -8..-1.
constexpr uint16_t modFinetunePeriods[16] = {428, 425, 422, 419, 416, 413, 410, 407,
                                             453, 450, 447, 444, 441, 437, 434, 431};
constexpr uint32_t modPalClock = 7093789;

bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// Channels the tag announces as the plug-in reads it, 0 when it is not a
// MOD tag. The first byte decides for the classic tags ("M.K.", "M!K!",
// "6CHN", "8CHN", "CD81", "OKTA", "OCTA"); the digit tags of later
// trackers are matched whole.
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

// Text of a title or sample name: no control byte but its zero padding.
bool plausibleText(const uint8_t* text, uint32_t length)
{
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] != 0 && (text[i] < 32 || text[i] == 127)) return false;
    }
    return true;
}

// The highest pattern the order list names. All 128 entries count, whatever
// the song length says; 128 and above are markers.
uint32_t highestPattern(const uint8_t* bytes, uint32_t ordersAt)
{
    uint32_t highest = 0;
    for (uint32_t i = 0; i < modOrderEntries; ++i) {
        const uint8_t pattern = bytes[ordersAt + i];
        if (pattern < 128 && pattern > highest) highest = pattern;
    }
    return highest;
}

bool isAdpcmName(const uint8_t* header) { return std::memcmp(header, "ADPCM", 5) == 0; }

// Bytes the sample's data takes in the file. ADPCM-packed samples keep their
// unpacked length in the header but store a 16-byte table and one byte per
// two samples, and the next sample follows that.
uint32_t modSampleStoredBytes(uint32_t lengthBytes, bool adpcm)
{
    return adpcm ? static_cast<uint32_t>(adpcmStoredBytes(lengthBytes)) : lengthBytes;
}

// Where a sample's repeat starts: in words in the later trackers' files, in
// bytes in those of the 15-sample Soundtrackers.
enum class RepeatUnit { words, bytes };

// A MOD sample header of 30 bytes whose data (`lengthBytes` long, stored
// as `formatCode`) lies at `dataOffset`.
void describeModSample(SampleDescriptor* descriptor, const uint8_t* header, uint32_t lengthBytes, uint32_t dataOffset,
                       uint8_t formatCode, RepeatUnit repeatUnit)
{
    descriptor->length = lengthBytes;
    descriptor->dataOffset = dataOffset;
    std::memcpy(descriptor->name, header, modSampleNameBytes);
    std::memset(descriptor->name + modSampleNameBytes, 0, sampleNameBytes - modSampleNameBytes);
    descriptor->formatCode = formatCode;
    descriptor->rate = modFinetuneRate(header[modSampleFinetuneAt]);
    descriptor->flags = flagsForFormat(descriptor->formatCode);
    // A repeat of one word is the trackers' mark for a sample that does not
    // loop; a repeat that runs past the stored data ends with it.
    const uint32_t repeatField = peekU16be(header, modSampleHeaderBytes, modSampleRepeatAt);
    const uint32_t repeatStart = repeatUnit == RepeatUnit::bytes ? repeatField : 2u * repeatField;
    const uint32_t repeatBytes = 2u * peekU16be(header, modSampleHeaderBytes, modSampleRepeatAt + 2);
    descriptor->loop = sampleLoop(repeatBytes > 2 ? loopForward : loopNone, repeatStart, repeatStart + repeatBytes, lengthBytes);
}

// ModPlug stores a 4-bit ADPCM sample as these five bytes, the 16-byte
// table and one byte per two points.
constexpr char modPlugAdpcmMark[] = "ADPCM";
constexpr uint32_t modPlugAdpcmMarkBytes = 5;

// The ripper's walk over the sample headers of `layout`, the data from
// `cursor` on. Each sample's stored form is told by its data.
uint32_t walkSamples(const uint8_t* bytes, uint32_t size, const ModLayout& layout, uint64_t cursor, RepeatUnit repeatUnit,
                     ListingSink& sink)
{
    for (uint32_t i = 0; i < layout.samples; ++i) {
        const uint8_t* header = bytes + modSampleHeaderAt + i * modSampleHeaderBytes;
        const uint32_t lengthBytes = 2u * peekU16be(header, modSampleHeaderBytes, modSampleLengthAt);
        if (lengthBytes == 0) continue;
        // Samples whose data the file ends before are listed as lying past it.
        const bool adpcm = cursor < size && tagAt(bytes, size, cursor, modPlugAdpcmMark, modPlugAdpcmMarkBytes);
        const uint64_t dataAt = adpcm ? cursor + modPlugAdpcmMarkBytes : cursor;
        SampleDescriptor descriptor{};
        describeModSample(&descriptor, header, lengthBytes, dataAt < size ? static_cast<uint32_t>(dataAt) : size,
                          adpcm ? formatAdpcm4 : formatSigned8, repeatUnit);
        SampleSettings settings = defaultSampleSettings(descriptor.rate);
        settings.volume = header[modSampleVolumeAt] > 64 ? 64 : header[modSampleVolumeAt];
        settings.finetune = modFinetuneSteps(header[modSampleFinetuneAt]);
        settings.tuningStored = true;
        listSample(sink, i + 1, descriptor, settings, size);
        cursor = dataAt + (adpcm ? adpcmStoredBytes(lengthBytes) : lengthBytes);
    }
    return layout.samples;
}

// The sample data's bytes as the headers give them, every sample stored whole.
uint64_t plainSampleBytes(const uint8_t* bytes, const ModLayout& layout)
{
    uint64_t total = 0;
    for (uint32_t i = 0; i < layout.samples; ++i)
        total += 2u * peekU16be(bytes + modSampleHeaderAt + i * modSampleHeaderBytes, modSampleHeaderBytes, modSampleLengthAt);
    return total;
}

// The channels of a 31-sample module: its tag's, but 8 for an "M.K." file
// whose size fits 8-channel patterns and its samples exactly where 4
// channels do not (an 8-channel layout that kept the 4-channel tag).
uint32_t modChannelsBySize(const uint8_t* bytes, uint32_t size, uint32_t tagChannels, uint32_t patterns)
{
    if (!tagAt(bytes, size, modTagAt, "M.K.", 4)) return tagChannels;
    const uint64_t samples = plainSampleBytes(bytes, tagged);
    const auto fits = [&](uint32_t channels) {
        return tagged.patternsAt + static_cast<uint64_t>(patterns) * channels * modPatternBytesPerChannel + samples == size;
    };
    return !fits(4) && fits(8) ? 8 : tagChannels;
}

// The ripper's walk of a 31-sample module, by the channels of its whole tag.
uint32_t listModSamples(const uint8_t* bytes, uint32_t size, ListingSink& sink)
{
    const uint32_t highest = highestPattern(bytes, tagged.ordersAt);
    const uint32_t channels = modChannelsBySize(bytes, size, modTagChannels(bytes, size), highest + 1);
    // FLT8 numbers the 4-channel halves of its 8-channel patterns (0, 2, 4, ...),
    // each half stored as a pattern of its own.
    const uint64_t patternBytes = isFlt8Tag(bytes, size)
                                      ? static_cast<uint64_t>(highest / 2 + 1) * 2 * 4 * modPatternBytesPerChannel
                                      : static_cast<uint64_t>(highest + 1) * channels * modPatternBytesPerChannel;
    return walkSamples(bytes, size, tagged, tagged.patternsAt + patternBytes, RepeatUnit::words, sink);
}

uint32_t listSoundtrackerSamples(const uint8_t* bytes, uint32_t size, ListingSink& sink)
{
    const uint32_t highest = highestPattern(bytes, soundtracker.ordersAt);
    const uint64_t patternBytes = static_cast<uint64_t>(highest + 1) * stPatternBytes;
    return walkSamples(bytes, size, soundtracker, soundtracker.patternsAt + patternBytes, RepeatUnit::bytes, sink);
}

uint32_t listIceTrackerSamples(const uint8_t* bytes, uint32_t size, ListingSink& sink)
{
    const uint64_t cursor = iceTracksAt + static_cast<uint64_t>(peekU8(bytes, size, iceTrackCountAt)) * iceTrackBytes;
    return walkSamples(bytes, size, tagged, cursor, RepeatUnit::words, sink);
}

bool isIceTrackerImage(const uint8_t* bytes, uint32_t size)
{
    return size >= iceTracksAt && (tagAt(bytes, size, iceTagAt, "MTN\0", 4) || tagAt(bytes, size, iceTagAt, "IT10", 4));
}

// The plug-in takes a MOD by the first byte of its tag; the listing by the whole tag.
bool isPluginModImage(const uint8_t* bytes, uint32_t size) { return modImageChannels(bytes, size) != 0; }
bool hasModTag(const uint8_t* bytes, uint32_t size) { return modTagChannels(bytes, size) != 0; }

const char* const modExtensions[] = {"mod", nullptr};
const char* const modPackedExtensions[] = {"mdz", "mod.gz", "mdgz", nullptr};
const char* const iceExtensions[] = {"mod", "mtn", "ice", nullptr};

} // namespace

int8_t modFinetuneSteps(uint8_t finetune)
{
    const int value = finetune & 0x0f;
    return static_cast<int8_t>((value >= 8 ? value - 16 : value) * 16);
}

uint32_t modFinetuneRate(uint8_t finetune)
{
    // Finetune lives in the low nibble; the high one is ignored.
    uint32_t period = modFinetunePeriods[finetune & 0x0F];
    return modPalClock / (2 * period);
}

uint32_t modImageChannels(const uint8_t* bytes, uint32_t size)
{
    if (!bytes || size < tagged.patternsAt) return 0;
    return modChannels(bytes + modTagAt);
}

uint32_t modTagChannels(const uint8_t* bytes, uint32_t size)
{
    if (!bytes || size < tagged.patternsAt) return 0;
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

bool hasWholeModTag(const uint8_t* bytes, uint32_t size)
{
    return modImageChannels(bytes, size) != 0 && modTagChannels(bytes, size) != 0;
}

bool isFlt8Tag(const uint8_t* bytes, uint32_t size)
{
    return size >= tagged.patternsAt && tagAt(bytes, size, modTagAt, "FLT8", 4);
}

bool isSoundtrackerImage(const uint8_t* bytes, uint32_t size)
{
    if (!bytes || size < soundtracker.patternsAt + stPatternBytes) return false;
    if (!plausibleText(bytes, modTitleBytes)) return false;
    uint32_t sampleWords = 0;
    for (uint32_t i = 0; i < soundtracker.samples; ++i) {
        const uint8_t* header = bytes + modSampleHeaderAt + i * modSampleHeaderBytes;
        const uint32_t lengthWords = peekU16be(header, modSampleHeaderBytes, modSampleLengthAt);
        // The finetune byte is left alone: the Soundtrackers had none, and
        // some wrote the high byte of a volume word or other values there.
        if (!plausibleText(header, modSampleNameBytes) || header[modSampleVolumeAt] > stMaximumVolume ||
            lengthWords > stMaximumLengthWords)
            return false;
        sampleWords += lengthWords;
    }
    if (sampleWords == 0) return false;
    const uint8_t songLength = bytes[stSongLengthAt];
    if (songLength == 0 || songLength > modOrderEntries) return false;
    // The orders the song plays name patterns; those past its length may
    // hold anything, as players read them.
    for (uint32_t i = 0; i < songLength; ++i)
        if (bytes[soundtracker.ordersAt + i] >= 128) return false;
    const uint64_t patternBytes = static_cast<uint64_t>(highestPattern(bytes, soundtracker.ordersAt) + 1) * stPatternBytes;
    if (!spanInside(soundtracker.patternsAt, patternBytes, size)) return false;
    // Every note names one of the 15 samples (or none: the sample number's
    // high bits are 0) and a period that the trackers play, or no period:
    // random data fails at once.
    for (uint64_t at = soundtracker.patternsAt; at < soundtracker.patternsAt + patternBytes; at += 4) {
        const uint8_t* note = bytes + at;
        if (note[0] & 0xF0) return false;
        const uint32_t period = static_cast<uint32_t>((note[0] & 0x0F) << 8) | note[1];
        if (period != 0 && (period < stLowestPeriod || period > stHighestPeriod)) return false;
    }
    return true;
}

int32_t scanMod(const uint8_t* bytes, uint32_t size, ScanPass& pass)
{
    const uint32_t channels = modImageChannels(bytes, size);
    if (channels == 0) return 0;

    // At most 128 patterns of 32 channels plus 31 samples of 128 KiB: no overflow.
    uint32_t cursor = tagged.patternsAt + (highestPattern(bytes, tagged.ordersAt) + 1) * modPatternBytesPerChannel * channels;
    int32_t count = 0;
    for (uint32_t i = 0; i < tagged.samples; ++i) {
        const uint8_t* header = bytes + modSampleHeaderAt + i * modSampleHeaderBytes;
        uint32_t lengthBytes = 2u * peekU16be(header, modSampleHeaderBytes, modSampleLengthAt);
        if (lengthBytes == 0) continue;
        // The plug-in takes ADPCM storage from the sample's name.
        const bool adpcm = isAdpcmName(header);
        if (SampleDescriptor* descriptor = describeSample(pass, count))
            describeModSample(descriptor, header, lengthBytes, cursor, adpcm ? formatAdpcm4 : formatSigned8, RepeatUnit::words);
        ++count;
        cursor += modSampleStoredBytes(lengthBytes, adpcm);
    }
    return count;
}

extern const ModuleFormat modModuleFormat = {
    listedMod, "mod", "MOD", "MOD", modExtensions, modPackedExtensions, hasModTag, tagged.patternsAt, listModSamples, true,
    {0, modTitleBytes}, {0, 0}, isPluginModImage, scanMod, {0, 0},
};

extern const ModuleFormat soundtrackerModuleFormat = {
    listedSoundtracker, "mod15", "MOD", "MOD (15 samples)", modExtensions, modPackedExtensions, isSoundtrackerImage,
    soundtrackerHeadBytes, listSoundtrackerSamples, false, {0, modTitleBytes}, {0, 0}, nullptr, nullptr, {0, 0},
};

extern const ModuleFormat iceTrackerModuleFormat = {
    listedIceTracker, "ice", "MOD", "MOD (Ice Tracker)", iceExtensions, modPackedExtensions, isIceTrackerImage, iceTracksAt,
    listIceTrackerSamples, true, {0, modTitleBytes}, {0, 0}, nullptr, nullptr, {0, 0},
};
