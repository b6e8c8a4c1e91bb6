// The settings file beside the plug-in's own library file: its path, load
// (run by Init) and save (run by Quit).
#pragma once
#include <windows.h>

#include "settings/settings.h"

constexpr char settingsFileName[] = "In_Tarnwick_mp.dat";
// Written completely first, then moved over the settings file.
constexpr char settingsTemporaryName[] = "In_Tarnwick_mp.tmp";

// Full paths, at most MAX_PATH - 1 characters; empty until built, and empty
// when the library's own path leaves no room for the file name.
extern char settingsPath[MAX_PATH];
extern char settingsTemporaryPath[MAX_PATH];

// Builds both paths from the file name of `library` (the plug-in's instance).
void buildSettingsPath(HINSTANCE library);

// Reads the settings from the file; when the file is missing or too short
// to be a settings file, warns (owned by inModule.hMainWindow) and applies
// the defaults, keeping viewerCommand.
void loadSettings(PlayerSettings& settings);

// Writes the settings to the file. The old file is replaced only once the
// new content is completely written; on any failure a warning is shown and
// the old file stays as it was.
void saveSettings(const PlayerSettings& settings);
