// The settings file image: field layout, short and long files, the command
// cut, the repair of records that cannot play, and the round trip.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/settingsCodec.h"
#include "support/settingsImage.h"

namespace {

// Checks that settings records and their file bytes convert into each other correctly, and that
// records which contradict themselves are put right. Decoding tests start from a record filled
// with a sentinel pattern, so a field the decoder forgets to write shows up as a wrong value.
// Decoding also repairs the record, so input that should come back unchanged must already agree
// with itself: flags, mode, bits, channels and rate. Encoding and the defaults are checked
// separately, and a round trip ties both directions together.
PlayerSettings sentinelSettings()
{
    PlayerSettings settings;
    std::memset(&settings, 0xA5, sizeof settings);
    // The last byte ends the command, so string functions stop inside the array even if nothing
    // else is written to it.
    settings.viewerCommand[viewerCommandBytes - 1] = 0;
    return settings;
}

// Compares field by field and the command as a string, because bytes behind the terminator or
// between fields may differ without changing the settings.
void expectSameSettings(const PlayerSettings& expected, const PlayerSettings& actual)
{
    EXPECT_EQ(expected.musicFlags, actual.musicFlags);
    EXPECT_EQ(expected.sampleRate, actual.sampleRate);
    EXPECT_EQ(expected.bitsPerSample, actual.bitsPerSample);
    EXPECT_EQ(expected.deviceFlags, actual.deviceFlags);
    EXPECT_EQ(expected.channels, actual.channels);
    EXPECT_EQ(expected.directMode, actual.directMode);
    EXPECT_EQ(expected.useExternalViewer, actual.useExternalViewer);
    EXPECT_STREQ(expected.viewerCommand, actual.viewerCommand);
}

TEST(SettingsDecode, readsEveryFieldAtItsOffsetAndWidth)
{
    // The values agree with each other so that the repair inside decoding changes nothing: 0x40 in
    // the music flags goes with one channel, bit 0 of the device flags with 8 bits, and a clear
    // 0x200000 with direct mode.
    SettingsFields fields;
    fields.musicFlags = 0x00004451;  // mono, and no decode flag: direct mode
    fields.sampleRate = 22050;
    fields.bitsPerSample = 8;
    fields.deviceFlags = 0xC1B2A301; // straddles offsets 9..12
    fields.channels = 1;
    fields.directMode = 1;
    fields.useExternalViewer = 1;
    fields.command = "viewer.exe %";
    std::vector<uint8_t> bytes = settingsImage(fields);
    // Checks the fixture first: the device flags are stored low byte first from offset 9, right
    // after the single byte for the bits, so they are not aligned.
    ASSERT_EQ(bytes[9], 0x01);
    ASSERT_EQ(bytes[12], 0xC1);

    PlayerSettings settings = sentinelSettings();
    ASSERT_TRUE(decodeSettings(bytes.data(), static_cast<uint32_t>(bytes.size()), settings));
    EXPECT_EQ(settings.musicFlags, 0x00004451u);
    EXPECT_EQ(settings.sampleRate, 22050u);
    EXPECT_EQ(settings.bitsPerSample, 8);
    EXPECT_EQ(settings.deviceFlags, 0xC1B2A301u);
    EXPECT_EQ(settings.channels, 1);
    EXPECT_EQ(settings.directMode, 1u);
    EXPECT_EQ(settings.useExternalViewer, 1u);
    EXPECT_STREQ(settings.viewerCommand, "viewer.exe %");
}

TEST(SettingsDecode, fileLengthDecidesTheCommand)
{
    struct Case {
        const char* name;
        size_t commandBytes;
        size_t expectedLength;
    };
    // The file holds no command length; whatever follows the 16 fixed bytes is the command. At
    // most 259 characters are kept, leaving room for the terminator, and a longer file is still
    // accepted.
    const Case cases[] = {
        {"fixed fields only", 0, 0},
        {"one character", 1, 1},
        {"longest command", 259, 259},
        {"one too many", 260, 259},
        {"300 bytes", 300, 259},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string command;
        // The letters change from one position to the next, so a copy that starts at the wrong
        // byte does not compare equal.
        for (size_t i = 0; i < c.commandBytes; ++i) command += static_cast<char>('a' + i % 26);
        SettingsFields fields;
        fields.command = command;
        std::vector<uint8_t> bytes = settingsImage(fields);
        PlayerSettings settings = sentinelSettings();
        ASSERT_TRUE(decodeSettings(bytes.data(), static_cast<uint32_t>(bytes.size()), settings));
        EXPECT_EQ(std::strlen(settings.viewerCommand), c.expectedLength);
        EXPECT_EQ(std::string(settings.viewerCommand), command.substr(0, c.expectedLength));
        // Nothing of an earlier, longer command survives behind the terminator.
        for (size_t i = c.expectedLength; i < viewerCommandBytes; ++i) ASSERT_EQ(settings.viewerCommand[i], 0);
    }
}

TEST(SettingsDecode, shorterThanTheFixedFieldsIsNoSettingsFile)
{
    std::vector<uint8_t> bytes = settingsImage(SettingsFields{});
    // Covers each length from 0 up to one byte less than the fixed fields.
    for (uint32_t size = 0; size < settingsFixedBytes; ++size) {
        SCOPED_TRACE(size);
        // The copy holds only the bytes announced, so the decoder gets no valid data beyond the
        // given size.
        std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + size);
        PlayerSettings settings = sentinelSettings();
        PlayerSettings before = settings;
        EXPECT_FALSE(decodeSettings(cut.data(), size, settings));
        // A refused file must leave the record exactly as it was, so the caller can go on using
        // what it had there.
        EXPECT_EQ(std::memcmp(&settings, &before, sizeof settings), 0);
    }
    PlayerSettings settings = sentinelSettings();
    // A null pointer with size 0 is valid input and is refused like a file that is too short.
    EXPECT_FALSE(decodeSettings(nullptr, 0, settings));
}

// What the library is given decides the format: the flags win over the
// fields; the decode flag follows the mode; rates outside 4000..192000 Hz
// become the default. Each field is repaired on its own.
TEST(SettingsRepair, theRecordPlaysInTheFormatTheLibraryRenders)
{
    // Device flags and direct mode have no expected columns because repair takes them as given;
    // the loop compares them with their input.
    struct Case {
        const char* name;
        uint32_t musicFlags, deviceFlags, directMode, sampleRate;
        uint8_t bitsPerSample, channels;
        uint32_t expectedMusicFlags, expectedRate;
        uint8_t expectedBits, expectedChannels;
    };
    // Direct mode 0 sets 0x200000 in the music flags and direct mode 1 clears it. Music flag 0x40
    // gives one channel, otherwise two; bit 0 of the device flags gives 8 bits, otherwise 16. In
    // the last row 0x202040 and 0xFFFFFFFF therefore turn 24 bits and three channels into 8 and 1.
    const Case cases[] = {
        {"defaults stay", 0x202000, 0, 0, 44100, 16, 2, 0x202000, 44100, 16, 2},
        {"direct mode, 8 bit mono stays", 0x2040, 1, 1, 11025, 8, 1, 0x2040, 11025, 8, 1},
        {"unlisted but usable rates stay", 0x202000, 0, 0, 32000, 16, 2, 0x202000, 32000, 16, 2},
        {"lowest rate", 0x202000, 0, 0, 4000, 16, 2, 0x202000, 4000, 16, 2},
        {"highest rate", 0x202000, 0, 0, 192000, 16, 2, 0x202000, 192000, 16, 2},
        {"zero rate", 0x202000, 0, 0, 0, 16, 2, 0x202000, defaultSampleRate, 16, 2},
        {"1 Hz", 0x202000, 0, 0, 1, 16, 2, 0x202000, defaultSampleRate, 16, 2},
        {"just below the lowest", 0x202000, 0, 0, 3999, 16, 2, 0x202000, defaultSampleRate, 16, 2},
        {"above the highest", 0x202000, 0, 0, 192001, 16, 2, 0x202000, defaultSampleRate, 16, 2},
        {"huge rate", 0x202000, 0, 0, 0xFFFFFFFF, 16, 2, 0x202000, defaultSampleRate, 16, 2},
        {"decode mode without the decode flag", 0x2000, 0, 0, 44100, 16, 2, 0x202000, 44100, 16, 2},
        {"direct mode with the decode flag", 0x202000, 0, 1, 44100, 16, 2, 0x2000, 44100, 16, 2},
        // Direct mode on with "8 bit", then off: the dialog leaves 8 bits
        // while the library renders 16.
        {"8 bits without the 8-bit flag", 0x202000, 0, 0, 44100, 8, 2, 0x202000, 44100, 16, 2},
        {"16 bits with the 8-bit flag", 0x2000, 1, 1, 44100, 16, 2, 0x2000, 44100, 8, 2},
        {"stereo with the mono flag", 0x202040, 0, 0, 44100, 16, 2, 0x202040, 44100, 16, 1},
        {"mono without the mono flag", 0x202000, 0, 0, 44100, 16, 1, 0x202000, 44100, 16, 2},
        {"no channels, 0 bits", 0x202000, 0, 0, 44100, 0, 0, 0x202000, 44100, 16, 2},
        {"three channels, 24 bits", 0x202040, 0xFFFFFFFF, 0, 22050, 24, 3, 0x202040, 22050, 8, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerSettings settings{};
        settings.musicFlags = c.musicFlags;
        settings.deviceFlags = c.deviceFlags;
        settings.directMode = c.directMode;
        settings.sampleRate = c.sampleRate;
        settings.bitsPerSample = c.bitsPerSample;
        settings.channels = c.channels;
        // The viewer fields play no part in the format; they are set here to show that repair
        // leaves them alone.
        settings.useExternalViewer = 1;
        std::strcpy(settings.viewerCommand, "v %");
        repairSettings(settings);
        EXPECT_EQ(settings.musicFlags, c.expectedMusicFlags);
        EXPECT_EQ(settings.sampleRate, c.expectedRate);
        EXPECT_EQ(settings.bitsPerSample, c.expectedBits);
        EXPECT_EQ(settings.channels, c.expectedChannels);
        EXPECT_EQ(settings.deviceFlags, c.deviceFlags);
        EXPECT_EQ(settings.directMode, c.directMode);
        EXPECT_EQ(settings.useExternalViewer, 1u);
        EXPECT_STREQ(settings.viewerCommand, "v %");
        PlayerSettings again = settings;
        repairSettings(again);
        EXPECT_EQ(std::memcmp(&again, &settings, sizeof settings), 0) << "a repaired record is left as it is";
    }
}

// Decoding runs the repair itself, so a caller needs no second step. Here 0x2040 gains 0x200000
// and becomes 0x202040, the mono flag turns two channels into one, and the missing 8-bit flag
// turns 8 bits into 16.
TEST(SettingsDecode, aLoadedRecordIsRepaired)
{
    SettingsFields fields;
    fields.musicFlags = 0x2040;  // decode mode, but no decode flag; mono
    fields.sampleRate = 1;
    fields.bitsPerSample = 8;    // no 8-bit flag
    fields.channels = 2;
    fields.command = "x";
    std::vector<uint8_t> bytes = settingsImage(fields);
    PlayerSettings settings = sentinelSettings();
    ASSERT_TRUE(decodeSettings(bytes.data(), static_cast<uint32_t>(bytes.size()), settings));
    EXPECT_EQ(settings.musicFlags, 0x202040u);
    EXPECT_EQ(settings.sampleRate, defaultSampleRate);
    EXPECT_EQ(settings.bitsPerSample, 16);
    EXPECT_EQ(settings.channels, 1);
    EXPECT_STREQ(settings.viewerCommand, "x");
}

TEST(SettingsEncode, writesTheFileLayoutByteForByte)
{
    // These fields contradict each other on purpose or not, but encoding writes them as they are:
    // direct mode is on while 0x200000 is set, and 8 bits stand without the 8-bit flag. Only
    // decoding repairs.
    PlayerSettings settings{};
    settings.musicFlags = 0x00202011;
    settings.sampleRate = 48000;
    settings.bitsPerSample = 8;
    settings.deviceFlags = 0x01020304;
    settings.channels = 1;
    settings.directMode = 1;
    settings.useExternalViewer = 0;
    std::strcpy(settings.viewerCommand, "v %");
    uint8_t out[settingsMaxBytes];
    ASSERT_EQ(encodeSettings(settings, out, sizeof out), 19u);
    // Numbers are stored low byte first: 48000 is 0xBB80 and becomes 80 BB 00 00. The command
    // starts at offset 16 without a terminator, giving 16 + 3 = 19 bytes.
    const uint8_t expected[] = {0x11, 0x20, 0x20, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x08, 0x04,
                                0x03, 0x02, 0x01, 0x01, 0x01, 0x00, 'v', ' ', '%'};
    EXPECT_EQ(std::vector<uint8_t>(out, out + 19), std::vector<uint8_t>(expected, expected + 19));
}

TEST(SettingsEncode, refusesTooSmallRoomAndCutsAnUnterminatedCommand)
{
    PlayerSettings settings{};
    applyDefaultSettings(settings);
    std::strcpy(settings.viewerCommand, "abc");
    uint8_t out[settingsMaxBytes];
    // The record needs 16 + 3 = 19 bytes. With 18, or without a buffer, the result is 0, which
    // tells the caller that nothing usable was encoded.
    EXPECT_EQ(encodeSettings(settings, out, 18), 0u);
    EXPECT_EQ(encodeSettings(settings, nullptr, 100), 0u);
    EXPECT_EQ(encodeSettings(settings, out, 19), 19u);

    // With no terminator anywhere in the array, the encoder has to stop by its own limit; the
    // command then fills the output up to its last byte.
    std::memset(settings.viewerCommand, 'z', sizeof settings.viewerCommand);
    EXPECT_EQ(encodeSettings(settings, out, sizeof out), settingsMaxBytes);
    EXPECT_EQ(out[settingsMaxBytes - 1], 'z');
}

TEST(SettingsCodec, decodingWhatWasEncodedGivesBackEveryField)
{
    std::string longest(viewerCommandMaxChars, 'q');
    // Distinct first and last characters reveal a command that lost either end on the way.
    longest[0] = '"';
    longest[viewerCommandMaxChars - 1] = '%';
    struct Case {
        const char* name;
        uint32_t musicFlags, sampleRate;
        uint8_t bits;
        uint32_t deviceFlags;
        uint8_t channels;
        uint32_t directMode, externalViewer;
        std::string command;
    };
    // Decoding repairs what it loads, so a row whose fields disagree would not come back equal.
    // For example, 0x2641 contains the mono flag and lacks 0x200000, which matches one channel and
    // direct mode 1. A new row has to keep to the same rules.
    const Case cases[] = {
        {"defaults", defaultMusicFlags, defaultSampleRate, 16, 0, 2, 0, 0, ""},
        {"direct mode, 8 bit mono", 0x2641, 11025, 8, 1, 1, 1, 0, "C:\\Tools\\view.exe \"%\""},
        {"external viewer, longest command", 0x206012, 48000, 16, 0, 2, 0, 1, longest},
        {"every flag bit", 0xFFFFFFFF, 192000, 8, 0xFFFFFFFF, 1, 0, 1, "%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlayerSettings settings{};
        settings.musicFlags = c.musicFlags;
        settings.sampleRate = c.sampleRate;
        settings.bitsPerSample = c.bits;
        settings.deviceFlags = c.deviceFlags;
        settings.channels = c.channels;
        settings.directMode = c.directMode;
        settings.useExternalViewer = c.externalViewer;
        std::strcpy(settings.viewerCommand, c.command.c_str());
        uint8_t out[settingsMaxBytes];
        uint32_t size = encodeSettings(settings, out, sizeof out);
        EXPECT_EQ(size, settingsFixedBytes + c.command.size());
        // Starting from the sentinel proves that the values come from the encoded bytes and not
        // from an earlier state of the record.
        PlayerSettings loaded = sentinelSettings();
        ASSERT_TRUE(decodeSettings(out, size, loaded));
        expectSameSettings(settings, loaded);
    }
}

// Defaults replace the other fields but never write the command, so a fresh record needs its
// command initialised separately. The default values already satisfy the repair rules: 0x202000
// goes with direct mode 0, two channels and 16 bits.
TEST(SettingsDefaults, keepTheViewerCommand)
{
    PlayerSettings settings = sentinelSettings();
    std::strcpy(settings.viewerCommand, "keep me %");
    applyDefaultSettings(settings);
    EXPECT_EQ(settings.musicFlags, 0x202000u);
    EXPECT_EQ(settings.sampleRate, 44100u);
    EXPECT_EQ(settings.bitsPerSample, 16);
    EXPECT_EQ(settings.deviceFlags, 0u);
    EXPECT_EQ(settings.channels, 2);
    EXPECT_EQ(settings.directMode, 0u);
    EXPECT_EQ(settings.useExternalViewer, 0u);
    EXPECT_STREQ(settings.viewerCommand, "keep me %");
}

} // namespace
