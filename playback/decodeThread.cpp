// The decode thread (one per song) and direct mode's one-second tick.
#include <windows.h>
#include <mmsystem.h>

#include "playback/bassApi.h"
#include "playback/hostRecord.h"
#include "playback/playbackState.h"

namespace {

typedef std::atomic<int32_t> StopFlag;

void postSongEnded()
{
    PostMessageA(hostRecord().hMainWindow, hostSongEndedMessage, 0, 0);
}

// Sleeps `ms` in slices of at most the usual wait, so that a Stop is seen
// within one slice.
void sleepUnlessStopped(uint32_t ms, const StopFlag& stop)
{
    while (ms > 0 && stop.load() == 0) {
        uint32_t slice = ms < static_cast<uint32_t>(decodeWaitMs) ? ms : static_cast<uint32_t>(decodeWaitMs);
        Sleep(slice);
        ms -= slice;
    }
}

// Carries out a seek request, if one is waiting. Taking the request and
// clearing it is one exchange, so a request the host makes meanwhile is kept
// for the next pass instead of being overwritten.
void takeSeekRequest(bool& draining)
{
    PlaybackState& state = playbackState;
    int32_t request = state.seekRequest.exchange(-1);
    if (request == -1) return;
    int32_t position = request - request % 1000;
    state.position = position;
    BASS_ChannelSetPosition(state.music, bassSecondsPosition(static_cast<uint32_t>(position / 1000)));
    draining = false;
    hostRecord().outMod->Flush(position);
}

// Direct mode: the library plays by itself; hand the visualisation what it
// holds ready, at the pace it is heard. A count below one block (a real
// library may answer -1 for a count of 0) is not ready yet.
void copyForVisualisation(const SongFormat& song, const StopFlag& stop)
{
    PlaybackState& state = playbackState;
    int ready = static_cast<int>(BASS_ChannelGetData(state.music, state.blockBuffer, 0));
    if (ready < static_cast<int>(state.blockBytes)) {
        Sleep(decodeWaitMs);
        return;
    }
    BASS_ChannelGetData(state.music, state.blockBuffer, state.blockBytes);
    hostRecord().SAAddPCMData(state.blockBuffer, song.channels, song.bitsPerSample, 0);
    hostRecord().VSAAddPCMData(state.blockBuffer, song.channels, song.bitsPerSample, 0);
    // A playing channel always has a block ready: without this wait the copy
    // would spin on one core and flood the visualisation.
    sleepUnlessStopped(blockDurationMs(song), stop);
}

// Decode mode: one block from the library to the visualisation, the DSP
// and the output. False when the library has nothing more to give.
bool decodeBlock(const SongFormat& song)
{
    PlaybackState& state = playbackState;
    int got = static_cast<int>(BASS_ChannelGetData(state.music, state.blockBuffer, state.blockBytes));
    // The library's end report (-1, code 24) ends the song; so does any other
    // failure, which would otherwise repeat on every pass. A negative count
    // never reaches the DSP or the output.
    if (got < 0) return false;
    int position = state.position;
    hostRecord().SAAddPCMData(state.blockBuffer, song.channels, song.bitsPerSample, position);
    hostRecord().VSAAddPCMData(state.blockBuffer, song.channels, song.bitsPerSample, position);
    // The whole block's time, cut to whole milliseconds, even for a short block.
    state.position = position + static_cast<int32_t>(blockDurationMs(song));
    int frameBytes = static_cast<int>(song.channels * bytesPerSample(song));
    if (hostRecord().dsp_isactive()) {
        int frames = got / static_cast<int>(song.channels) / static_cast<int>(bytesPerSample(song));
        frames = hostRecord().dsp_dosamples(reinterpret_cast<short*>(state.blockBuffer), frames, song.bitsPerSample,
                                            song.channels, song.sampleRate);
        // The buffer holds two blocks; a DSP answering more than that would
        // have the output read past it.
        const int bufferFrames = 2 * static_cast<int>(blockFrames);
        if (frames < 0) frames = 0;
        if (frames > bufferFrames) frames = bufferFrames;
        got = frames * frameBytes;
    }
    hostRecord().outMod->Write(reinterpret_cast<char*>(state.blockBuffer), got);
    return true;
}

} // namespace

DWORD WINAPI decodeThreadMain(LPVOID stopFlag)
{
    const StopFlag& stop = *static_cast<const StopFlag*>(stopFlag);
    PlaybackState& state = playbackState;
    // Play set the format and the buffer before starting the thread; Stop
    // releases them only after the thread has ended.
    const SongFormat song = state.song;
    const int blockBytes = static_cast<int>(state.blockBytes);
    bool draining = false;
    while (stop.load() == 0) {
        takeSeekRequest(draining);
        if (draining) {
            hostRecord().outMod->CanWrite();
            if (!hostRecord().outMod->IsPlaying()) {
                if (stop.load() == 0) postSongEnded();
                return 0;
            }
            Sleep(drainPassMs);
            continue;
        }
        int room = hostRecord().outMod->CanWrite();
        int need = hostRecord().dsp_isactive() ? 2 * blockBytes : blockBytes;
        if (song.directMode) {
            copyForVisualisation(song, stop);
        } else if (room < need) {
            Sleep(decodeWaitMs);
        } else if (!decodeBlock(song)) {
            draining = true;
        }
    }
    return 0;
}

namespace {

// The system's timer thread runs this every second while endTimer runs. The
// ticket tells a tick of the current timer from a late one of a timer that
// has been killed (the system may have started it just before the kill).
void CALLBACK endTimerTick(UINT, UINT, DWORD_PTR ticket, DWORD_PTR, DWORD_PTR)
{
    // Never wait for the guard here: whoever holds it may be killing this
    // very timer and waiting for this tick to return.
    if (!tryEnterControlGuard()) return;
    PlaybackState& state = playbackState;
    if (state.endTimer != 0 && ticket == state.endTimerTicket) {
        if (BASS_ChannelIsActive(state.music) == 0) {
            state.position = 0;
            endPlayback(Ending::stop);
            postSongEnded();
        }
        state.position += 1;
    }
    leaveControlGuard();
}

} // namespace

void startEndTimer()
{
    PlaybackState& state = playbackState;
    // One timer at most: an UnPause without a Pause before it would otherwise
    // lose the running timer, which would tick on for ever (and into an
    // unloaded library after Quit).
    killEndTimer();
    uint32_t ticket = state.endTimerTicket + 1;
    state.endTimerTicket = ticket;
    state.endTimer = timeSetEvent(endTimerPeriodMs, endTimerPeriodMs, endTimerTick, ticket,
                                  TIME_PERIODIC | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
}

void killEndTimer()
{
    PlaybackState& state = playbackState;
    if (state.endTimer == 0) return;
    timeKillEvent(state.endTimer);
    state.endTimer = 0;
}
