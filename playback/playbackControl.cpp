// The host's playback operations for the one song that can play at a time.
#include <windows.h>

#include "base/heapBlock.h"
#include "base/pluginTitle.h"
#include "playback/bassApi.h"
#include "playback/hostRecord.h"
#include "playback/playback.h"
#include "playback/playbackState.h"
#include "playback/settingsRecord.h"
#include "playback/songLength.h"
#include "settings/settings.h"
#include "settings/settingsCodec.h"

PlaybackState playbackState;

namespace {

In_Module* attachedHostRecord = nullptr;
PlayerSettings* attachedSettings = nullptr;

// The control guard: the platform's critical section, which its holder may
// enter again. Set up when the library is loaded, before any host call.
struct ControlGuard {
    CRITICAL_SECTION section;
    ControlGuard() { InitializeCriticalSection(&section); }
    ~ControlGuard() { DeleteCriticalSection(&section); }
};
ControlGuard controlGuard;

constexpr int bassPanLowest = -100;
constexpr int bassPanHighest = 100;
constexpr int bassVolumePerHostStep = 4;  // host 0..255 to library 0..1020

SongFormat songFormatFromSettings()
{
    SongFormat song;
    song.directMode = playbackSettings().directMode != 0;
    song.sampleRate = playbackSettings().sampleRate;
    song.channels = playbackSettings().channels;
    song.bitsPerSample = playbackSettings().bitsPerSample;
    return song;
}

void showUnableToLoad()
{
    MessageBoxA(hostRecord().hMainWindow, "Unable to load song", PluginTitle, MB_OK);
}

// Play's steps 1 to 8: a fresh library for the song's mode and the song
// loaded into it. False when the library refused the song.
bool loadSong(const char* file)
{
    PlaybackState& state = playbackState;
    const SongFormat& song = state.song;
    killEndTimer();
    BASS_Stop();
    BASS_Free();
    BASS_Init(song.directMode ? bassDeviceDefault : bassDeviceDecodeOnly, song.sampleRate,
              playbackSettings().deviceFlags | (song.directMode ? bassInitDirectFlag : 0), hostRecord().hMainWindow);
    BASS_Start();
    state.image = loadModule(file);
    // A file that could not be read leaves no bytes to offer the library.
    state.music = state.image.size ? BASS_MusicLoad(TRUE, state.image.bytes, 0, 0, playbackSettings().musicFlags) : 0;
    releaseModule(state.image);
    return state.music != 0;
}

// Play's steps 9 to 17 for a song the library has taken.
int startSong()
{
    PlaybackState& state = playbackState;
    const SongFormat& song = state.song;
    state.blockBytes = song.channels * blockFrames * bytesPerSample(song);
    state.blockBuffer = static_cast<uint8_t*>(obtainBlock(2 * state.blockBytes));
    if (!state.blockBuffer) {
        // Without a buffer the song cannot play: leave the library as Stop
        // would. The host has been told nothing yet.
        endPlayback(Ending::refusedStart);
        showUnableToLoad();
        return -1;
    }
    state.paused = 0;
    state.position = 0;
    state.seekRequest = -1;

    hostRecord().SetInfo(song.sampleRate * song.bitsPerSample * song.channels / 1000, song.sampleRate / 1000,
                         song.channels, 1);
    int latency = 0;
    if (!song.directMode) {
        latency = hostRecord().outMod->Open(song.sampleRate, song.channels, song.bitsPerSample, -1, -1);
        // An output that cannot be opened (a negative answer) would be fed
        // blocks it never takes: the song ends here as one without a buffer
        // does. The host has been told the format, nothing else.
        if (latency < 0) {
            endPlayback(Ending::refusedStart);
            showUnableToLoad();
            return -1;
        }
    }
    hostRecord().SAVSAInit(latency, song.sampleRate);
    hostRecord().VSASetInfo(song.sampleRate, song.channels);
    if (!song.directMode) hostRecord().outMod->SetVolume(hostCurrentVolume);

    // Everything the thread reads is in place before it starts; it is given
    // the stop flag it watches.
    state.stopRequested = 0;
    if (song.directMode) {
        BASS_MusicPlay(state.music);
        startEndTimer();
    }
    state.decodeThread = CreateThread(nullptr, 0, decodeThreadMain, &state.stopRequested, 0, nullptr);
    if (!state.decodeThread) {
        // A song without its thread would never be fed, nor ever end: it is
        // refused like one without a buffer, and what the host opened for it
        // is closed again as Stop closes it.
        endPlayback(Ending::stop);
        showUnableToLoad();
        return -1;
    }
    return 0;
}

} // namespace

void attachHostRecord(In_Module* record)
{
    attachedHostRecord = record;
}

void attachSettings(PlayerSettings& settings)
{
    attachedSettings = &settings;
}

PlayerSettings& playbackSettings()
{
    return *attachedSettings;
}

In_Module& hostRecord()
{
    return *attachedHostRecord;
}

bool tryEnterControlGuard()
{
    return TryEnterCriticalSection(&controlGuard.section) != 0;
}

void enterControlGuard()
{
    // Only the host's thread waits here, and only while the tick runs its
    // Stop: a wait for the decode thread's pass (20 ms or one block's
    // duration at most) and the releases. The host's own holds (Play's file
    // reading and message box among them) it enters again at once, and the
    // tick never waits.
    EnterCriticalSection(&controlGuard.section);
}

void leaveControlGuard()
{
    LeaveCriticalSection(&controlGuard.section);
}

int playSong(char* file)
{
    enterControlGuard();
    // The format announced must be the one the library renders, whatever
    // the record was given; a sound record is left as it is.
    repairSettings(playbackSettings());
    // The song keeps the mode and format it starts with.
    playbackState.song = songFormatFromSettings();
    int result = -1;
    if (loadSong(file)) {
        result = startSong();
    } else {
        showUnableToLoad();
    }
    leaveControlGuard();
    return result;
}

void pauseSong()
{
    PlaybackState& state = playbackState;
    enterControlGuard();
    if (state.song.directMode) {
        killEndTimer();
        BASS_ChannelPause(state.music);
    } else {
        hostRecord().outMod->Pause(1);
    }
    state.paused = 1;
    leaveControlGuard();
}

void unPauseSong()
{
    PlaybackState& state = playbackState;
    enterControlGuard();
    if (state.song.directMode) {
        BASS_ChannelResume(state.music);
        // Only a loaded song has seconds to count: a timer started after Stop
        // would find no active channel every second and announce an end each time.
        if (state.music) startEndTimer();
    } else {
        hostRecord().outMod->Pause(0);
    }
    state.paused = 0;
    leaveControlGuard();
}

int isSongPaused()
{
    return playbackState.paused;
}

void endPlayback(Ending ending)
{
    PlaybackState& state = playbackState;
    if (state.decodeThread) {
        state.stopRequested = 1;
        WaitForSingleObject(state.decodeThread, INFINITE);
        CloseHandle(state.decodeThread);
        state.decodeThread = nullptr;
    }
    killEndTimer();
    BASS_Stop();
    // Freeing the library frees its songs too; Quit has none of its own.
    if (ending != Ending::quit) BASS_MusicFree(state.music);
    BASS_Free();
    releaseBlock(state.blockBuffer);
    state.blockBuffer = nullptr;
    state.blockBytes = 0;
    releaseModule(state.image);
    if (ending == Ending::stop) {
        if (hostRecord().outMod) hostRecord().outMod->Close();
        hostRecord().SAVSADeInit();
    }
    state.music = 0;
}

void stopSong()
{
    // A Stop that finds another one running (the tick's) waits for it, then
    // finds everything released.
    enterControlGuard();
    endPlayback(Ending::stop);
    leaveControlGuard();
}

int getSongLength()
{
    BassHandle music = playbackState.music;
    DWORD lengthBytes = BASS_MusicGetLength(music, TRUE);
    return wholeSecondsAsMs(BASS_ChannelBytes2Seconds(music, static_cast<uint64_t>(lengthBytes)));
}

int getOutputTime()
{
    PlaybackState& state = playbackState;
    if (state.song.directMode) return state.position * 1000;
    int position = state.position;
    int heardMs = hostRecord().outMod->GetOutputTime();
    int writtenMs = hostRecord().outMod->GetWrittenTime();
    return position + heardMs - writtenMs;
}

void setOutputTime(int ms)
{
    PlaybackState& state = playbackState;
    if (state.song.directMode) {
        int seconds = ms / 1000;
        state.position = seconds;
        BASS_ChannelSetPosition(state.music, bassSecondsPosition(static_cast<uint32_t>(seconds)));
    } else {
        state.seekRequest = ms;
    }
}

void setSongVolume(int volume)
{
    if (playbackState.song.directMode) {
        BASS_ChannelSetAttributes(playbackState.music, bassKeepValue, volume * bassVolumePerHostStep, bassKeepPan);
    } else {
        hostRecord().outMod->SetVolume(volume);
    }
}

void setSongPan(int pan)
{
    if (playbackState.song.directMode) {
        // The library's pan runs from -100 to 100, the host's from -127 to 127.
        int libraryPan = pan < bassPanLowest ? bassPanLowest : (pan > bassPanHighest ? bassPanHighest : pan);
        BASS_ChannelSetAttributes(playbackState.music, bassKeepValue, bassKeepValue, libraryPan);
    } else {
        hostRecord().outMod->SetPan(pan);
    }
}

void shutdownPlayback()
{
    enterControlGuard();
    endPlayback(Ending::quit);
    leaveControlGuard();
}
