// Encoding and decoding of the settings file image.
#include "settings/settingsCodec.h"

#include <cstring>

#include "base/byteReader.h"

PlayerSettings playerSettings = {defaultMusicFlags, defaultSampleRate, defaultBitsPerSample, 0, defaultChannels,
                                 0, 0, {}};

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

void replaceUnplayableSettings(PlayerSettings& settings)
{
    // Playback divides by each of these when it sizes its blocks.
    if (settings.channels != 1 && settings.channels != 2) settings.channels = defaultChannels;
    if (settings.bitsPerSample != 8 && settings.bitsPerSample != 16) settings.bitsPerSample = defaultBitsPerSample;
    if (settings.sampleRate == 0 || settings.sampleRate > maxSampleRate) settings.sampleRate = defaultSampleRate;
}

namespace {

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
    PlayerSettings loaded{};
    loaded.musicFlags = readU32le(reader);
    loaded.sampleRate = readU32le(reader);
    loaded.bitsPerSample = readU8(reader);
    loaded.deviceFlags = readU32le(reader);
    loaded.channels = readU8(reader);
    loaded.directMode = readU8(reader);
    loaded.useExternalViewer = readU8(reader);
    if (reader.failed) return false;

    uint32_t length = size - settingsFixedBytes;
    if (length > viewerCommandMaxChars) length = viewerCommandMaxChars;
    std::memcpy(loaded.viewerCommand, bytes + settingsCommandAt, length);
    loaded.viewerCommand[length] = 0;

    replaceUnplayableSettings(loaded);
    settings = loaded;
    return true;
}
