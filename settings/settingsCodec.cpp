// Encoding and decoding of the settings file image.
#include "settings/settingsCodec.h"

#include <cstring>

#include "base/byteReader.h"

// Turns the settings record into a flat byte image and back, little-endian for the 32-bit fields.
// The image is a fixed-size part followed by the viewer command without a terminator, so the
// command's length is known only from the total size. Decoding ends in a repair step that makes
// the fields agree with the flags before the caller's record is replaced.
void applyDefaultSettings(PlayerSettings& settings)
{
    settings.channels = defaultChannels;
    settings.bitsPerSample = defaultBitsPerSample;
    settings.sampleRate = defaultSampleRate;
    settings.musicFlags = defaultMusicFlags;
    settings.deviceFlags = 0;
    settings.directMode = 0;
    settings.useExternalViewer = 0;
}

// The flags win over the fields derived from them: with musicFlagMono (0x40) set, channels becomes
// 1 even if it held 2.
void repairSettings(PlayerSettings& settings)
{
    settings.channels = (settings.musicFlags & musicFlagMono) ? 1 : 2;
    settings.bitsPerSample = (settings.deviceFlags & deviceFlag8Bit) ? 8 : 16;
    if (settings.directMode) settings.musicFlags &= ~musicFlagDecode;
    else settings.musicFlags |= musicFlagDecode;
    // Playback divides by the rate; a rate of a few Hz makes blocks of
    // minutes whose duration rounds to 0 ms, so the song never advances.
    if (settings.sampleRate < minSampleRate || settings.sampleRate > maxSampleRate) settings.sampleRate = defaultSampleRate;
}

namespace {

// Stops at viewerCommandMaxChars even when no terminator is found.
uint32_t commandLength(const PlayerSettings& settings)
{
    uint32_t length = 0;
    while (length < viewerCommandMaxChars && settings.viewerCommand[length] != 0) ++length;
    return length;
}

} // namespace

uint32_t encodeSettings(const PlayerSettings& settings, uint8_t* out, uint32_t capacity)
{
    uint32_t length = commandLength(settings);
    uint32_t total = settingsFixedBytes + length;
    // Checked before the first store, so a return of 0 leaves the buffer untouched.
    if (out == nullptr || capacity < total) return 0;
    storeU32le(out + settingsMusicFlagsAt, settings.musicFlags);
    storeU32le(out + settingsSampleRateAt, settings.sampleRate);
    out[settingsBitsPerSampleAt] = settings.bitsPerSample;
    storeU32le(out + settingsDeviceFlagsAt, settings.deviceFlags);
    out[settingsChannelsAt] = settings.channels;
    // The two flags keep only their low byte in the file.
    out[settingsDirectModeAt] = static_cast<uint8_t>(settings.directMode);
    out[settingsExternalViewerAt] = static_cast<uint8_t>(settings.useExternalViewer);
    std::memcpy(out + settingsCommandAt, settings.viewerCommand, length);
    return total;
}

bool decodeSettings(const uint8_t* bytes, uint32_t size, PlayerSettings& settings)
{
    if (bytes == nullptr || size < settingsFixedBytes) return false;
    ByteReader reader = makeReader(bytes, size);
    // Decoded into a local record, so a failed read leaves the caller's settings as they were.
    PlayerSettings loaded{};
    loaded.musicFlags = readU32le(reader);
    loaded.sampleRate = readU32le(reader);
    loaded.bitsPerSample = readU8(reader);
    loaded.deviceFlags = readU32le(reader);
    loaded.channels = readU8(reader);
    loaded.directMode = readU8(reader);
    loaded.useExternalViewer = readU8(reader);
    if (reader.failed) return false;

    // Cannot wrap, since size was checked above; an image of just the fixed part gives an empty
    // command, and a longer tail is cut.
    uint32_t length = size - settingsFixedBytes;
    if (length > viewerCommandMaxChars) length = viewerCommandMaxChars;
    std::memcpy(loaded.viewerCommand, bytes + settingsCommandAt, length);
    loaded.viewerCommand[length] = 0;

    repairSettings(loaded);
    settings = loaded;
    return true;
}
