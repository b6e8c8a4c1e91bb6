// The host player's records, as the player lays them out: the input module
// record that the plug-in hands out and the output module record it borrows.
// Every member is one 32-bit word; every function is cdecl.
#pragma once
#include <windows.h>

#include <cstddef>

struct Out_Module;

constexpr int inModuleVersion = 0x100;
// Posted to the host's main window when a song has finished (WM_USER + 2).
constexpr UINT hostSongEndedMessage = WM_USER + 2;
// outMod->SetVolume argument meaning "apply the player's current volume".
constexpr int hostCurrentVolume = -666;
// Size of the title buffer the player passes to GetFileInfo.
constexpr int hostTitleBufferBytes = 2048;

struct In_Module {
    int version;
    char* description;
    HWND hMainWindow;
    HINSTANCE hDllInstance;
    char* FileExtensions;
    int is_seekable;
    int UsesOutputPlug;
    void (*Config)(HWND parent);
    void (*About)(HWND parent);
    void (*Init)();
    void (*Quit)();
    void (*GetFileInfo)(char* file, char* title, int* lengthMs);
    int (*InfoBox)(char* file, HWND parent);
    int (*IsOurFile)(char* name);
    int (*Play)(char* file);
    void (*Pause)();
    void (*UnPause)();
    int (*IsPaused)();
    void (*Stop)();
    int (*GetLength)();
    int (*GetOutputTime)();
    void (*SetOutputTime)(int ms);
    void (*SetVolume)(int volume);
    void (*SetPan)(int pan);
    void (*SAVSAInit)(int maxLatencyMs, int sampleRate);
    void (*SAVSADeInit)();
    void (*SAAddPCMData)(void* pcm, int channels, int bits, int timestampMs);
    int (*SAGetMode)();
    void (*SAAdd)(void* data, int timestamp, int csa);
    void (*VSAAddPCMData)(void* pcm, int channels, int bits, int timestampMs);
    int (*VSAGetMode)(int* specChannels, int* waveChannels);
    void (*VSAAdd)(void* data, int timestamp);
    void (*VSASetInfo)(int sampleRate, int channels);
    int (*dsp_isactive)();
    int (*dsp_dosamples)(short* samples, int frames, int bits, int channels, int sampleRate);
    void (*EQSet)(int on, char data[10], int preamp);
    void (*SetInfo)(int bitrate, int sampleRate, int stereo, int synched);
    Out_Module* outMod;
};

struct Out_Module {
    int version;
    char* description;
    int id;
    HWND hMainWindow;
    HINSTANCE hDllInstance;
    void (*Config)(HWND parent);
    void (*About)(HWND parent);
    void (*Init)();
    void (*Quit)();
    int (*Open)(int sampleRate, int channels, int bits, int bufferLenMs, int prebufferMs);
    void (*Close)();
    int (*Write)(char* buf, int len);
    int (*CanWrite)();
    int (*IsPlaying)();
    int (*Pause)(int pause);
    void (*SetVolume)(int volume);
    void (*SetPan)(int pan);
    void (*Flush)(int ms);
    int (*GetOutputTime)();
    int (*GetWrittenTime)();
};

// The layout is the player's, not ours: fix it.
static_assert(sizeof(void*) == 4, "the host records are 32-bit records");
static_assert(sizeof(In_Module) == 152, "In_Module is 38 words");
static_assert(offsetof(In_Module, hMainWindow) == 8, "In_Module layout");
static_assert(offsetof(In_Module, FileExtensions) == 16, "In_Module layout");
static_assert(offsetof(In_Module, Config) == 28, "In_Module layout");
static_assert(offsetof(In_Module, GetFileInfo) == 44, "In_Module layout");
static_assert(offsetof(In_Module, Play) == 56, "In_Module layout");
static_assert(offsetof(In_Module, SetPan) == 92, "In_Module layout");
static_assert(offsetof(In_Module, SAVSAInit) == 96, "In_Module layout");
static_assert(offsetof(In_Module, VSASetInfo) == 128, "In_Module layout");
static_assert(offsetof(In_Module, dsp_isactive) == 132, "In_Module layout");
static_assert(offsetof(In_Module, EQSet) == 140, "In_Module layout");
static_assert(offsetof(In_Module, SetInfo) == 144, "In_Module layout");
static_assert(offsetof(In_Module, outMod) == 148, "In_Module layout");
static_assert(sizeof(Out_Module) == 80, "Out_Module is 20 words");
static_assert(offsetof(Out_Module, Open) == 36, "Out_Module layout");
static_assert(offsetof(Out_Module, Write) == 44, "Out_Module layout");
static_assert(offsetof(Out_Module, Flush) == 68, "Out_Module layout");
static_assert(offsetof(Out_Module, GetWrittenTime) == 76, "Out_Module layout");
