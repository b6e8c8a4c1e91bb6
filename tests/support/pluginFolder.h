// A plug-in folder for the tests that drive the DLL under Wine: the plug-in
// and the stand-in BASS.dll copied into a folder of the scratch directory, so
// that the settings file beside the DLL belongs to that folder's tests alone.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "settings/settings.h"

// A path as a Windows program takes it: "/a/b" becomes "Z:\a\b".
std::string windowsPath(std::string path);

// A file or folder is there.
bool fileExists(const std::string& path);

// Writes the whole file, replacing it; a test failure when it cannot.
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

struct PluginFolder {
    std::string directory;
    std::string dllPath;       // in_tarnwick.dll
    std::string bassPath;      // the stand-in BASS.dll
    std::string settingsPath;  // In_Tarnwick_mp.dat, beside the DLL
    std::string temporaryPath; // In_Tarnwick_mp.tmp, written by a save before it replaces the file
    std::string appData;                 // the folder APPDATA names while the folder is the latest made
    std::string appDataSettingsPath;     // appData\Tarnwick\In_Tarnwick_mp.dat, where settings go when
                                         // the folder cannot take them
    bool ready = false;        // both libraries were copied in
};

// The folder `name` of the scratch directory with fresh copies of both
// libraries and without the settings or temporary file an earlier run left
// there. A failed copy is a test failure and leaves `ready` false. The
// process's APPDATA then names an application-data folder of its own, with
// no settings in it, so no test reads or leaves settings in the prefix's.
PluginFolder makePluginFolder(const std::string& name);

// Copies both libraries into an existing directory (for tests that build an
// unusual folder themselves). True when both copies succeeded.
bool copyPluginInto(const std::string& directory);

// The settings file of `settings`, encoded as the plug-in reads it.
void writeSettingsFile(const PluginFolder& folder, const PlayerSettings& settings);
