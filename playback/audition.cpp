// Auditions: a WAVE image played from memory on the sound device, watched by
// a thread of its own until it ends, for the Song information window.
#include <windows.h>

#include <atomic>

#include "base/heapBlock.h"
#include "playback/bassApi.h"
#include "playback/playback.h"
#include "playback/playbackState.h"

namespace {

constexpr int auditionDevice = bassDeviceDefault;
constexpr DWORD auditionRate = 44100;
constexpr DWORD watchPollMs = 20;
constexpr DWORD deviceRetryWaitMs = 1000;

// Hand-off to the watch thread. Each audition has a generation; ending an
// audition moves the generation on before it frees the library. A watch
// thread polls and presses only while the generation it was started with is
// current, so once the audition has ended the thread neither polls again nor
// presses: it ends by itself when its sleep or its send returns. Nobody
// waits for it: the press it sends is handled by the very end of the
// audition that tells it to stop.
std::atomic<LONG> auditionGeneration{0};

struct WatchOrder {
    BassHandle stream;
    HWND window;
    UINT endCommand;
    LONG generation;
};

DWORD WINAPI watchAudition(void* parameter)
{
    // The order was written in full before CreateThread published it.
    WatchOrder order = *static_cast<WatchOrder*>(parameter);
    releaseBlock(parameter);
    while (auditionGeneration.load() == order.generation && BASS_ChannelIsActive(order.stream)) Sleep(watchPollMs);
    // A press exactly as a click on the button arrives, but without a
    // control handle.
    if (auditionGeneration.load() == order.generation)
        SendMessageA(order.window, WM_COMMAND, MAKEWPARAM(order.endCommand, BN_CLICKED), 0);
    return 0;
}

void startWatchThread(Audition& audition, HWND window, int endCommand)
{
    auto* order = static_cast<WatchOrder*>(obtainBlock(sizeof(WatchOrder)));
    if (!order) return;
    order->stream = audition.stream;
    order->window = window;
    order->endCommand = static_cast<UINT>(endCommand);
    order->generation = auditionGeneration.load();
    DWORD threadId = 0;
    audition.watchThread = CreateThread(nullptr, 0, watchAudition, order, 0, &threadId);
    if (!audition.watchThread) releaseBlock(order);
}

// A library that holds no song of the player's is let go.
void freeLibraryUnlessASongPlays()
{
    if (playbackState.music == 0) BASS_Free();
}

} // namespace

bool auditionTakeDevice(void* window)
{
    // A library that the title query left initialised for decoding only,
    // with no song of the player's playing, holds no device: it is let go,
    // so that the device is busy only when a song holds it.
    freeLibraryUnlessASongPlays();
    return BASS_Init(auditionDevice, auditionRate, 0, static_cast<HWND>(window)) != FALSE;
}

void auditionTakeDeviceFromSong(void* window)
{
    stopSong();
    Sleep(deviceRetryWaitMs);
    BASS_Init(auditionDevice, auditionRate, 0, static_cast<HWND>(window));
}

void auditionPlay(Audition& audition, uint8_t* image, uint32_t imageBytes, int volume, void* window, int endCommand)
{
    releaseBlock(audition.image);
    audition.image = image;
    audition.imageBytes = imageBytes;
    audition.playing = true;
    BASS_Start();
    BASS_SetVolume(static_cast<DWORD>(volume));
    audition.stream = BASS_StreamCreateFile(TRUE, audition.image, 0, imageBytes, bassStreamAutoFree);
    BASS_StreamPlay(audition.stream, TRUE, 0);
    startWatchThread(audition, static_cast<HWND>(window), endCommand);
}

void auditionEnd(Audition& audition)
{
    // Tells the watch thread to end; never waits for it (see above).
    auditionGeneration.fetch_add(1);
    if (audition.watchThread) CloseHandle(audition.watchThread);
    audition.watchThread = nullptr;
    // The audition's device is let go; a song that the player started
    // meanwhile keeps the library it plays through.
    freeLibraryUnlessASongPlays();
    audition.playing = false;
    audition.stream = 0;
}

void releaseAudition(Audition& audition)
{
    if (audition.playing) auditionEnd(audition);
    releaseBlock(audition.image);
    audition.image = nullptr;
    audition.imageBytes = 0;
}
