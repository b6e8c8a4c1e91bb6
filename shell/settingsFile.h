// The settings file: beside the plug-in's own library file, or in the
// user's application-data folder when the plug-in's folder cannot be
// written; its paths, load (run by Init) and save (run by Quit).
#pragma once
#include <windows.h>

#include "settings/settings.h"

constexpr wchar_t settingsFileName[] = L"In_Tarnwick_mp.dat";
// Written completely first, then moved over the settings file.
constexpr wchar_t settingsTemporaryName[] = L"In_Tarnwick_mp.tmp";
// The folder under the user's application data that holds the file when
// the plug-in's own folder cannot.
constexpr wchar_t settingsAppDataFolder[] = L"Tarnwick";

// A place the file can be kept: the file's and its temporary file's full
// paths, at most MAX_PATH - 1 characters, and the folder they lie in
// (ending with its backslash). Empty when the place has no path that fits.
struct SettingsPlace {
    wchar_t folder[MAX_PATH];
    wchar_t path[MAX_PATH];
    wchar_t temporaryPath[MAX_PATH];
};

struct SettingsFiles {
    SettingsPlace besidePlugin;
    SettingsPlace appData;      // %APPDATA%\Tarnwick
    bool keptInAppData;         // the file was read from there: it is saved there too
};
extern SettingsFiles settingsFiles;

// Builds both places: beside the file of `library` (the plug-in's
// instance) and in the user's application-data folder.
void buildSettingsPath(HINSTANCE library);

// Reads the settings from the application-data file when it exists, else
// from the file beside the plug-in; when the file is missing or too short
// to be a settings file, warns (owned by inModule.hMainWindow while it is
// a window) and applies the defaults, keeping viewerCommand.
void loadSettings(PlayerSettings& settings);

// Writes the settings where they were read from. A file beside the plug-in
// that cannot be created there is kept in the application-data folder
// instead, which the user is told once: later sessions read it from there.
// The old file is replaced only once the new content is completely
// written; on any failure a warning is shown and the old file stays as it was.
void saveSettings(const PlayerSettings& settings);
