// The user's choices: one record in memory, loaded by Init and saved by Quit.
#pragma once
#include <cstdint>

constexpr int viewerCommandBytes = 260;

struct PlayerSettings {
    uint32_t musicFlags;        // flags for loading a song (see musicFlag* below)
    uint32_t sampleRate;        // output rate in Hz
    uint8_t bitsPerSample;      // 8 or 16
    uint32_t deviceFlags;       // flags for initialising the sound library
    uint8_t channels;           // 1 or 2
    uint32_t directMode;        // "Allow BASS to play songs": the library plays to the device
    uint32_t useExternalViewer; // "Use extrnal viewer for Alt-3"
    char viewerCommand[viewerCommandBytes]; // command-line template, at most 259 characters
};

constexpr uint32_t musicFlagRampFastTracker = 0x1;
constexpr uint32_t musicFlagRampSensitive = 0x2;
constexpr uint32_t musicFlagModFastTracker = 0x10;
constexpr uint32_t musicFlagModProTracker = 0x20;
constexpr uint32_t musicFlagMono = 0x40;
constexpr uint32_t musicFlagSurround1 = 0x200;
constexpr uint32_t musicFlagSurround2 = 0x400;
constexpr uint32_t musicFlagAlways = 0x2000;
constexpr uint32_t musicFlagNonInterpolated = 0x4000;
constexpr uint32_t musicFlagDecode = 0x200000;
constexpr uint32_t deviceFlag8Bit = 0x1;

constexpr uint32_t defaultMusicFlags = musicFlagAlways | musicFlagDecode;  // 0x202000
constexpr uint32_t defaultSampleRate = 44100;
constexpr uint8_t defaultBitsPerSample = 16;
constexpr uint8_t defaultChannels = 2;

// What the settings hold before a settings file is read.
constexpr PlayerSettings startupSettings = {defaultMusicFlags, defaultSampleRate, defaultBitsPerSample, 0, defaultChannels, 0, 0, {}};
