// Drives the plug-in DLL through the stand-in player for playback tests: a
// plug-in folder with its settings file, the stand-in library's controls,
// module files, and the process's thread and handle counts.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "standins/bass/bassControl.h"
#include "standins/host/hostHarness.h"
#include "support/pluginFolder.h"

// The settings the tests start from: decode mode, 44100 Hz, 16 bits, stereo.
PlayerSettings decodeModeSettings();
PlayerSettings directModeSettings();

// The plug-in and the stand-in BASS.dll copied into one folder of the
// scratch directory, loaded with a settings file written beside them first.
// The stand-in library is held loaded by the session, so its log and state
// outlive the plug-in.
class PlaybackSession {
public:
    // Loads the plug-in with `settings`, runs Init; the output drains at
    // `outputSpeed` times real time (0: only by outputAdvanceClock).
    bool start(const PlayerSettings& settings, double outputSpeed = 50.0, int outputBufferMs = 2000);
    // Quit and unload (the stand-in library stays loaded).
    void finish();
    ~PlaybackSession();

    In_Module& plugin() const { return *hostModule(); }
    const BassStandInControl& bass() const { return control; }
    std::string bassLog() const { return bassStandInLog(control); }
    BassStandInDevice device() const;
    BassStandInChannel channel(uint32_t handle) const;
    // The handle of the music the plug-in loaded last, from the library's log.
    uint32_t lastMusic() const;

    // A module file the stand-in library takes, playing `lengthMs` (the next
    // load only: call right before Play or GetFileInfo).
    std::string moduleFile(const std::string& name, const std::string& title = "fixture");
    std::string refusedFile(const std::string& name);
    void nextSongLength(uint32_t lengthMs) const { control.setNextSongLength(lengthMs); }

    // Play with the next song's length set; returns Play's result.
    int play(const std::string& file, uint32_t lengthMs);

private:
    PluginFolder folder;
    HMODULE bassLibrary = nullptr;
    BassStandInControl control{};
    bool loaded = false;
};

// Threads and handles of this process, for checking that playback leaves
// none behind. Handles of synchronisation objects are not counted.
int processThreadCount();
int processHandleCount();
// Waits (pumping messages) until both counts are at most the baseline; true
// when they got there.
bool countsSettleTo(int threads, int handles, int timeoutMs);

// Lines of the stand-in library's log that start with `call` ("BASS_Init(").
std::vector<std::string> logLines(const std::string& log, const std::string& call);

// Pumps until the end message count reaches `count`.
bool waitForEndMessages(int count, int timeoutMs);
