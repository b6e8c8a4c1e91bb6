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

// The output rates a stored file may ask for; outside them the default applies.
constexpr uint32_t minSampleRate = 4000;
constexpr uint32_t maxSampleRate = 192000;

// Every field at its default except viewerCommand, which is left as it is.
void applyDefaultSettings(PlayerSettings& settings);

// Makes the record one that plays, and whose format is the one the sound
// library renders, so that what playback announces (block size, SetInfo,
// the output's Open, the visualisation) is what it gets:
// - `channels` follows the mono flag of `musicFlags` (1 with it, 2 without)
//   and `bitsPerSample` the 8-bit flag of `deviceFlags` (8 with it, 16
//   without): the flags are what the library is given;
// - `musicFlags` carries the decode flag exactly when direct mode is off (a
//   music loaded without it cannot be decoded, one with it cannot play
//   directly);
// - a `sampleRate` below minSampleRate or above maxSampleRate becomes the
//   default.
// Run when the settings are loaded and when the configuration dialog
// applies its choices; a record that is already sound is left as it is.
void repairSettings(PlayerSettings& settings);

// Writes the file image of `settings` into `out` (room for settingsMaxBytes
// is always enough) and returns its length, or 0 when `capacity` is too small.
// The command is taken up to its terminator, at most viewerCommandMaxChars.
uint32_t encodeSettings(const PlayerSettings& settings, uint8_t* out, uint32_t capacity);

// Reads a file image into `settings`. False, with `settings` untouched, when
// the image is shorter than the fixed fields. Otherwise every field is read at
// its file width, the command is cut to viewerCommandMaxChars and terminated
// (the rest of its buffer zeroed), and the record is repaired (repairSettings).
bool decodeSettings(const uint8_t* bytes, uint32_t size, PlayerSettings& settings);
