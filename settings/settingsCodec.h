// The settings file's bytes: 16 bytes of fixed-width little-endian fields
// followed by the viewer command's characters (no terminator, no length).
#pragma once
#include <cstdint>

#include "settings/settings.h"

constexpr uint32_t settingsFixedBytes = 16;
// The command buffer keeps one byte for its terminating zero.
constexpr uint32_t viewerCommandMaxChars = viewerCommandBytes - 1;
// The longest settings file the plug-in ever writes or reads in full.
constexpr uint32_t settingsMaxBytes = settingsFixedBytes + viewerCommandMaxChars;

// Field offsets in the file; no alignment, so deviceFlags straddles a word.
constexpr uint32_t settingsMusicFlagsAt = 0;
constexpr uint32_t settingsSampleRateAt = 4;
constexpr uint32_t settingsBitsPerSampleAt = 8;
constexpr uint32_t settingsDeviceFlagsAt = 9;
constexpr uint32_t settingsChannelsAt = 13;
constexpr uint32_t settingsDirectModeAt = 14;
constexpr uint32_t settingsExternalViewerAt = 15;
constexpr uint32_t settingsCommandAt = 16;

// Highest output rate a stored file may ask for; above it the default applies.
constexpr uint32_t maxSampleRate = 192000;

// Every field at its default except viewerCommand, which is left as it is.
void applyDefaultSettings(PlayerSettings& settings);

// Replaces, each field on its own, the values playback cannot work with
// (channels other than 1 or 2, bitsPerSample other than 8 or 16, a
// sampleRate of 0 or above maxSampleRate) by their defaults.
void replaceUnplayableSettings(PlayerSettings& settings);

// Writes the file image of `settings` into `out` (room for settingsMaxBytes
// is always enough) and returns its length, or 0 when `capacity` is too small.
// The command is taken up to its terminator, at most viewerCommandMaxChars.
uint32_t encodeSettings(const PlayerSettings& settings, uint8_t* out, uint32_t capacity);

// Reads a file image into `settings`. False, with `settings` untouched, when
// the image is shorter than the fixed fields. Otherwise every field is read at
// its file width, the command is cut to viewerCommandMaxChars and terminated
// (the rest of its buffer zeroed), and unplayable values are replaced.
bool decodeSettings(const uint8_t* bytes, uint32_t size, PlayerSettings& settings);
