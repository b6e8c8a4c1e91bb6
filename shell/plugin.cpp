// The host record, the export that hands it out, start-up and shut-down.
#include "shell/plugin.h"

#include "playback/hostRecord.h"
#include "playback/playback.h"
#include "playback/settingsRecord.h"
#include "shell/settingsFile.h"
#include "tarnwickVersion.h"
#include "ui/aboutBox.h"
#include "ui/configDialog.h"
#include "ui/linkLabels.h"
#include "ui/songInfoDialog.h"

namespace {

char descriptionText[] = "Tarnwick v" TARNWICK_VERSION_TEXT;

// Pairs of extensions and the host's description of them, each text ended by
// a zero byte, the list ended by an empty text.
char fileExtensions[] =
    "MO3\0" "Modules with mp3/ogg compressed samples (*.MO3)\0"
    "IT\0" "Impulse Tracker modules (*.IT)\0"
    "XM\0" "Fast Tracker 2 modules (*.XM)\0"
    "S3M\0" "Scream Tracker 3 modules (*.S3M)\0"
    "MTM\0" "Multi Tracker modules (*.MTM)\0"
    "MOD\0" "Pro Tracker modules ( *.MOD)\0"
    "UMX\0" "Unreal\\Unreal Tournament music (*.UMX)\0"
    "MDZ;S3Z;XMZ;ITZ\0" "Packed modules(*.MDZ;*.S3Z;*.XMZ;*.ITZ)\0";

void config(HWND parent)
{
    showConfigDialog(inModule.hDllInstance, parent, playerSettings);
}

void about(HWND parent)
{
    showAboutBox(inModule.hDllInstance, parent);
}

void init()
{
    buildSettingsPath(inModule.hDllInstance);
    loadSettings(playerSettings);
    fillLinkLabels();
}

void quit()
{
    saveSettings(playerSettings);
    shutdownPlayback();
}

int infoBoxEntry(char* file, HWND parent)
{
    return infoBox(file, parent);
}

// The plug-in never claims a file by its content.
int isOurFile(char*)
{
    return 0;
}

void eqSet(int, char*, int) {}

} // namespace

PlayerSettings playerSettings = startupSettings;

In_Module inModule = {
    inModuleVersion,  // version
    descriptionText,  // description
    nullptr,          // hMainWindow (host)
    nullptr,          // hDllInstance (host)
    fileExtensions,   // FileExtensions
    1,                // is_seekable
    1,                // UsesOutputPlug, in direct mode too
    config,           // Config
    about,            // About
    init,             // Init
    quit,             // Quit
    getFileInfo,      // GetFileInfo
    infoBoxEntry,     // InfoBox
    isOurFile,        // IsOurFile
    playSong,         // Play
    pauseSong,        // Pause
    unPauseSong,      // UnPause
    isSongPaused,     // IsPaused
    stopSong,         // Stop
    getSongLength,    // GetLength
    getOutputTime,    // GetOutputTime
    setOutputTime,    // SetOutputTime
    setSongVolume,    // SetVolume
    setSongPan,       // SetPan
    nullptr,          // SAVSAInit (host)
    nullptr,          // SAVSADeInit (host)
    nullptr,          // SAAddPCMData (host)
    nullptr,          // SAGetMode (host)
    nullptr,          // SAAdd (host)
    nullptr,          // VSAAddPCMData (host)
    nullptr,          // VSAGetMode (host)
    nullptr,          // VSAAdd (host)
    nullptr,          // VSASetInfo (host)
    nullptr,          // dsp_isactive (host)
    nullptr,          // dsp_dosamples (host)
    eqSet,            // EQSet
    nullptr,          // SetInfo (host)
    nullptr,          // outMod (host)
};

extern "C" __declspec(dllexport) In_Module* winampGetInModule2()
{
    // Every host takes the record from here before it calls anything in it.
    attachHostRecord(&inModule);
    attachSettings(playerSettings);
    // The file information command opens the window of the layer above
    // playback.
    songInfoWindow = openSongInfoWindow;
    return &inModule;
}
