// The host's questions about files: title and length, and the file
// information command (the external viewer or the Song information window).
#include <windows.h>

#include <cstring>

#include "base/heapBlock.h"
#include "base/pluginTitle.h"
#include "playback/bassApi.h"
#include "playback/hostRecord.h"
#include "playback/playback.h"
#include "playback/playbackState.h"
#include "playback/settingsRecord.h"
#include "playback/songLength.h"
#include "playback/viewerCommand.h"
#include "scan/sampleTypes.h"
#include "settings/settings.h"

namespace {

// Copies a title the library gave into a buffer of `bytes`; no title (a
// handle the library no longer knows) leaves the empty text.
void copyTitle(char* destination, const char* title, size_t bytes)
{
    destination[0] = '\0';
    if (!title) return;
    size_t length = strnlen(title, bytes - 1);
    std::memcpy(destination, title, length);
    destination[length] = '\0';
}

// A music of the query's own, loaded only to be asked for its name and
// length. An image without bytes is not offered to the library.
BassHandle loadForQuery(const ModuleImage& image, DWORD flags)
{
    return image.size ? BASS_MusicLoad(TRUE, image.bytes, 0, 0, flags) : 0;
}

void openSongInfoWindow(char* file, const char* songTitle, HWND parent)
{
    if (!songInfoWindow) return;
    SongInfoRequest request = {file, songTitle, parent, hostRecord().hMainWindow, hostRecord().hDllInstance};
    songInfoWindow(request);
}

// Starts the user's viewer with the module's path; true when it started.
bool startExternalViewer(const char* file)
{
    const char* commandTemplate = playbackSettings().viewerCommand;
    size_t lineBytes = viewerCommandLineBytes(commandTemplate, file);
    char* line = static_cast<char*>(obtainBlock(lineBytes));
    if (!line) return false;
    buildViewerCommandLine(commandTemplate, file, line, lineBytes);
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    BOOL started = CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    releaseBlock(line);
    if (!started) return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace

void (*songInfoWindow)(const SongInfoRequest& request) = nullptr;

void getFileInfo(char* file, char* title, int* lengthMs)
{
    if (title) title[0] = '\0';
    if (lengthMs) *lengthMs = 0;

    if (!file || !file[0]) {
        // The song being played.
        BassHandle music = playbackState.music;
        if (!music) return;
        if (lengthMs) *lengthMs = getSongLength();
        if (title) copyTitle(title, BASS_MusicGetName(music), hostTitleBufferBytes);
        return;
    }

    ModuleImage image = loadModule(file);
    bool directMode = playbackSettings().directMode != 0;
    BASS_Init(directMode ? bassDeviceDefault : bassDeviceDecodeOnly, playbackSettings().sampleRate,
              playbackSettings().deviceFlags, hostRecord().hMainWindow);
    BassHandle music = loadForQuery(image, playbackSettings().musicFlags | bassMusicQueryFlag);
    if (!music) {
        releaseModule(image);
        return;
    }
    if (lengthMs) {
        DWORD lengthBytes = BASS_MusicGetLength(music, TRUE);
        *lengthMs = secondsAsMs(BASS_ChannelBytes2Seconds(music, static_cast<uint64_t>(lengthBytes)));
    }
    if (title) copyTitle(title, BASS_MusicGetName(music), hostTitleBufferBytes);
    BASS_MusicFree(music);
    releaseModule(image);
}

int infoBox(char* file, void* parentWindow)
{
    HWND parent = static_cast<HWND>(parentWindow);
    ModuleImage image = loadModule(file);
    BassHandle music = loadForQuery(image, bassMusicQueryFlag);
    if (!music && image.size && BASS_ErrorGetCode() == bassErrorNotInitialised) {
        BASS_Init(bassDeviceDecodeOnly, playbackSettings().sampleRate, playbackSettings().deviceFlags, hostRecord().hMainWindow);
        music = loadForQuery(image, bassMusicQueryFlag);
    }
    if (!music) {
        releaseModule(image);
        if (!playbackSettings().directMode && playbackState.music == 0) BASS_Free();
        return 0;
    }
    char songTitle[songNameBytes];
    copyTitle(songTitle, BASS_MusicGetName(music), songNameBytes);
    BASS_MusicFree(music);
    releaseModule(image);

    if (!playbackSettings().useExternalViewer) {
        openSongInfoWindow(file, songTitle, parent);
        return 0;
    }
    if (startExternalViewer(file)) return 0;
    int answer = MessageBoxA(hostRecord().hMainWindow,
                             "Unable to execute specified external viewer\r\r"
                             "Do you want to open module in build-in viewer?",
                             PluginTitle, MB_ICONWARNING | MB_YESNO);
    if (answer == IDYES) openSongInfoWindow(file, songTitle, parent);
    return 0;
}
