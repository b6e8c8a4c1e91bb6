// The one song being played, shared by the host's operations, the decode
// thread and the end-of-song tick.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>

#include "base/moduleImage.h"
#include "playback/bassApi.h"

constexpr uint32_t blockFrames = 576;
constexpr int decodeWaitMs = 20;    // waiting for room in the output or for ready audio
constexpr int drainPassMs = 10;     // waiting for the output to play what it holds
constexpr UINT endTimerPeriodMs = 1000;

// What a song was started with. Play copies it from the settings, so a change
// made in the configuration dialog while the song plays waits for the next
// song: the library, the block buffer and the output were set up for these.
struct SongFormat {
    bool directMode;
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t bitsPerSample;
};

// The plain fields are written only by holders of the control guard (Play,
// Pause, UnPause and Stop on the host's thread, Stop on the timer's thread).
// The decode thread reads the song's fields between its start and its end,
// when nobody writes them. The words that a thread reads without the guard
// while another thread may write them are atomics of 32 bits; the comments
// beside them say who writes them.
struct PlaybackState {
    std::atomic<BassHandle> music;         // Play and Stop write it; the host's queries read it unguarded
    ModuleImage image;                     // held by Play until the library has the song
    uint8_t* blockBuffer;                  // room for two blocks (a DSP may double the frames)
    uint32_t blockBytes;
    std::atomic<int32_t> position;         // decode mode: ms handed out (decode thread);
                                           // direct mode: seconds played (tick, SetOutputTime)
    std::atomic<int32_t> seekRequest;      // ms or -1; the host sets it, the decode thread takes it
    int32_t paused;
    std::atomic<int32_t> stopRequested;    // the host (or the tick through Stop) sets it
    HANDLE decodeThread;
    UINT endTimer;                         // 0 when no timer runs
    uint32_t endTimerTicket;               // identifies the timer that may tick now
    SongFormat song;
};

extern PlaybackState playbackState;

inline uint32_t bytesPerSample(const SongFormat& song)
{
    return song.bitsPerSample / 8;
}

// Milliseconds of audio in one block, cut to a whole number: 13 at 44100 Hz.
inline uint32_t blockDurationMs(const SongFormat& song)
{
    return blockFrames * 1000u / song.sampleRate;
}

// The control guard keeps the operations that start, kill or release the
// song's timer and resources from overlapping: Play, Pause, UnPause and Stop
// on the host's thread, and the tick's Stop on the timer thread. It is held
// by one thread at a time and may be entered again by its holder.
//
// The host's side enters and waits. The tick only ever tries: if the guard is
// taken, another control operation is running, and every one of them kills
// a direct-mode song's timer (a decode-mode song has none), so that tick has
// nothing left to do. This is what keeps the host's Stop from deadlocking
// with the tick: the host may kill the timer while holding the guard, and the
// system may wait inside that kill for a running tick, because the tick never
// waits for the guard.
void enterControlGuard();
bool tryEnterControlGuard();
void leaveControlGuard();

// The one teardown, run by a holder of the control guard. In this order: the
// decode thread is asked to stop and waited for, the end timer killed, the
// library stopped, the song freed and the library freed, the block buffer and
// any module image still held released; then, for a song the host saw start,
// its output and visualisation closed.
enum class Ending {
    refusedStart,  // Play gave up before telling the host anything
    stop,          // Stop, the tick's and the host's; Play giving up after the host was told
    quit,          // Quit: the library itself, no song of its own to free
};
void endPlayback(Ending ending);

// The decode thread (started by Play with &playbackState.stopRequested).
DWORD WINAPI decodeThreadMain(LPVOID stopFlag);

// Direct mode's one-second timer. Run by holders of the control guard.
void startEndTimer();
void killEndTimer();
