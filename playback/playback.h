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

// The Song information window that InfoBox opens (modally, over the parent
// window, on the file, with the title the library gave), set by the user
// interface above playback. While it is unset InfoBox opens nothing.
extern void (*songInfoWindow)(char* file, const char* songTitle, void* parentWindow);
