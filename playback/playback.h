// Playback control: the host's operations for the one song that can play.
#pragma once
#include <cstdint>

#include "loader/moduleLoader.h"

// Host operations (cdecl, through the In_Module record).
int playSong(char* file);
void pauseSong();
void unPauseSong();
int isSongPaused();
void stopSong();
int getSongLength();
int getOutputTime();
void setOutputTime(int ms);
void setSongVolume(int volume);
void setSongPan(int pan);

// Run by Quit after the settings are saved: stop and free the sound library,
// release what playback still holds.
void shutdownPlayback();

// File information queries.
void getFileInfo(char* file, char* title, int* lengthMs);
int infoBox(char* file, void* parentWindow);

// What the Song information window is opened with: the file and the title
// the library gave it, the window to open over, and the host's main window
// and the plug-in's module (an HWND and an HINSTANCE), which own the
// window's resources and its questions.
struct SongInfoRequest {
    char* file;
    const char* songTitle;
    void* parentWindow;
    void* mainWindow;
    void* instance;
};

// The Song information window that InfoBox opens (modally), set by the user
// interface above playback. While it is unset InfoBox opens nothing.
extern void (*songInfoWindow)(const SongInfoRequest& request);

// An audition: one sample's WAVE image played from memory by the sound
// library on the sound device, for the Song information window, which holds
// the record. Its steps are the window's Play and Stop.
struct Audition {
    uint8_t* image;       // the image played, held until the next audition or the release
    uint32_t imageBytes;
    uint32_t stream;      // the library's stream; it frees itself at its end
    void* watchThread;    // a HANDLE
    bool playing;
};

// Frees a library that holds no song of the player's, then initialises it on
// the sound device at 44100 Hz for `window`; false when the device cannot be had.
bool auditionTakeDevice(void* window);

// Takes the device from the player's song, once the user agreed: stops the
// song, waits a second and initialises the library again (come what may).
void auditionTakeDeviceFromSong(void* window);

// Plays `image` (a heap block of `imageBytes`, which the audition takes over,
// giving back the one before) at `volume` (0 to 100): starts the library,
// sets its volume, makes and plays an auto-freeing stream from memory, and
// watches it. When it ends by itself, `window` is sent WM_COMMAND with
// `endCommand` and BN_CLICKED, and no control handle.
void auditionPlay(Audition& audition, uint8_t* image, uint32_t imageBytes, int volume, void* window, int endCommand);

// Ends the audition: its watch is told to stop (never waited for), and the
// library is freed unless a song of the player's plays through it.
void auditionEnd(Audition& audition);

// Ends an audition still playing and gives back its image.
void releaseAudition(Audition& audition);
