// The sound library's functions that the plug-in imports from BASS.dll.
// All stdcall, exported under their plain names; 64-bit positions travel as
// two 32-bit stack words.
#pragma once
#include <windows.h>

#include <cstdint>

typedef uint32_t BassHandle;  // a music, a stream or any channel

extern "C" {
BOOL __stdcall BASS_Init(int device, DWORD rate, DWORD flags, HWND window);
BOOL __stdcall BASS_Start();
BOOL __stdcall BASS_Stop();
void __stdcall BASS_Free();
BassHandle __stdcall BASS_MusicLoad(BOOL fromMemory, const void* file, DWORD offset, DWORD length, DWORD flags);
void __stdcall BASS_MusicFree(BassHandle music);
BOOL __stdcall BASS_MusicPlay(BassHandle music);
const char* __stdcall BASS_MusicGetName(BassHandle music);
DWORD __stdcall BASS_MusicGetLength(BassHandle music, BOOL playLength);
float __stdcall BASS_ChannelBytes2Seconds(BassHandle channel, uint64_t bytes);
BOOL __stdcall BASS_ChannelSetPosition(BassHandle channel, uint64_t position);
DWORD __stdcall BASS_ChannelGetData(BassHandle channel, void* buffer, DWORD bytes);
DWORD __stdcall BASS_ChannelIsActive(BassHandle channel);
BOOL __stdcall BASS_ChannelPause(BassHandle channel);
BOOL __stdcall BASS_ChannelResume(BassHandle channel);
BOOL __stdcall BASS_ChannelSetAttributes(BassHandle channel, int rate, int volume, int pan);
int __stdcall BASS_ErrorGetCode();
BOOL __stdcall BASS_SetVolume(DWORD volume);
BassHandle __stdcall BASS_StreamCreateFile(BOOL fromMemory, const void* file, DWORD offset, DWORD length, DWORD flags);
BOOL __stdcall BASS_StreamPlay(BassHandle stream, BOOL flush, DWORD flags);
}

// Values the plug-in passes or tests.
constexpr int bassDeviceDefault = -1;        // the sound device
constexpr int bassDeviceDecodeOnly = -2;     // no device, decoding only
constexpr DWORD bassInitDirectFlag = 0x200;  // added by Play in direct mode
constexpr DWORD bassMusicQueryFlag = 0x400000; // added by the file queries
constexpr DWORD bassStreamAutoFree = 0x40000;
constexpr int bassErrorNotInitialised = 8;
constexpr int bassErrorEnded = 24;
constexpr int bassKeepValue = -1;            // rate or volume left unchanged
constexpr int bassKeepPan = -101;            // pan left unchanged
constexpr DWORD bassLengthUnknown = 0xFFFFFFFF;

// The seconds form of a position: whole seconds in the low 16 bits, every
// higher bit set.
inline uint64_t bassSecondsPosition(uint32_t seconds)
{
    return 0xFFFFFFFFFFFF0000ull | (seconds & 0xFFFFu);
}
