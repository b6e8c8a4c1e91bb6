// The host record, the export that hands it out, start-up and shut-down.
#include "shell/plugin.h"

#include "playback/hostRecord.h"
#include "playback/playback.h"
#include "shell/linkLabels.h"
#include "shell/settingsFile.h"
#include "tarnwickVersion.h"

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

constexpr int configDialogResource = 101;
constexpr int aboutDialogResource = 103;

// Keeps a dialog open until OK, Cancel or its close box ends it.
INT_PTR CALLBACK plainDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, 0);
        return TRUE;
    }
    return FALSE;
}

void showDialog(int resource, HWND parent)
{
    DialogBoxParamA(inModule.hDllInstance, MAKEINTRESOURCEA(resource), parent, plainDialogProc, 0);
}

void config(HWND parent)
{
    showDialog(configDialogResource, parent);
}

void about(HWND parent)
{
    showDialog(aboutDialogResource, parent);
}

void init()
{
    buildSettingsPath(inModule.hDllInstance);
    loadSettings();
    fillLinkLabels();
}

void quit()
{
    saveSettings();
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
    return &inModule;
}
