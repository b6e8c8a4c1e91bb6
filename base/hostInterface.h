// The host player's records, as the player lays them out: the input module
// record that the plug-in hands out and the output module record it borrows.
// Every member is one 32-bit word; every function is cdecl.
#pragma once
#include <windows.h>

#include <cstddef>

// Fixes the binary contract between the plug-in and the player: constants, two records of plain
// words and function pointers, and compile-time checks of their layout. The input record comes
// first and ends in a pointer to the output record, so that type is declared ahead of its
// definition. Control enters through the input record's callbacks, and sound leaves through the
// functions reached by its last member. Nothing here runs; a member added, removed or moved stops
// the build.
struct Out_Module;

constexpr int inModuleVersion = 0x100;
// Posted to the host's main window when a song has finished (WM_USER + 2).
constexpr UINT hostSongEndedMessage = WM_USER + 2;
// outMod->SetVolume argument meaning "apply the player's current volume".
constexpr int hostCurrentVolume = -666;
// Size of the title buffer the player passes to GetFileInfo.
constexpr int hostTitleBufferBytes = 2048;

// The player finds members by offset alone, so their order is the contract. A virtual function or
// an extra member would shift or lengthen the record.
struct In_Module {
    int version;
    char* description;
    HWND hMainWindow;
    HINSTANCE hDllInstance;
    char* FileExtensions;
    int is_seekable;
    int UsesOutputPlug;
    // These pointer types name no calling convention, so the compiler's default applies. Building
    // with another default keeps every pointer at four bytes, and the layout checks below would
    // still pass.
    void (*Config)(HWND parent);
    void (*About)(HWND parent);
    void (*Init)();
    void (*Quit)();
    // Results come back through the pointers. Text written to title must fit hostTitleBufferBytes
    // with its terminator, which leaves 2047 characters.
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
    // From here to dsp_dosamples the direction turns: the player fills in these pointers and the
    // plug-in calls them. SetInfo and outMod are the player's too, while EQSet is the plug-in's to
    // supply.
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
    // An array parameter is really a pointer, so the 10 is not enforced by the compiler.
    void (*EQSet)(int on, char data[10], int preamp);
    void (*SetInfo)(int bitrate, int sampleRate, int stereo, int synched);
    Out_Module* outMod;
};

// Names shared with In_Module sit at other words, Config at 5 here against 7 there, so one record
// can never be read as the other.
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
    // The length is in bytes, not frames: 576 frames of 16-bit stereo make 576 * 2 * 2 = 2304.
    int (*Write)(char* buf, int len);
    int (*CanWrite)();
    int (*IsPlaying)();
    int (*Pause)(int pause);
    void (*SetVolume)(int volume);
    void (*SetPan)(int pan);
    void (*Flush)(int ms);
    int (*GetOutputTime)();
    // Counts what has been written, while GetOutputTime follows what is heard. With 5000 ms
    // written and 4200 ms heard, 800 ms are still buffered.
    int (*GetWrittenTime)();
};

// The layout is the player's, not ours: fix it.
static_assert(sizeof(void*) == 4, "the host records are 32-bit records");
// Catches a member appended at the end, which the offset checks below would miss.
static_assert(sizeof(In_Module) == 152, "In_Module is 38 words");
static_assert(sizeof(Out_Module) == 80, "Out_Module is 20 words");
// Every member at its word: the n-th member of each record sits at 4 * n.
#define TARNWICK_AT_WORD(record, member, word) \
    static_assert(offsetof(record, member) == 4 * (word), #record " layout: " #member)
// Swapping two members keeps the size at 152, so only these offset checks notice it.
TARNWICK_AT_WORD(In_Module, version, 0);
TARNWICK_AT_WORD(In_Module, description, 1);
TARNWICK_AT_WORD(In_Module, hMainWindow, 2);
TARNWICK_AT_WORD(In_Module, hDllInstance, 3);
TARNWICK_AT_WORD(In_Module, FileExtensions, 4);
TARNWICK_AT_WORD(In_Module, is_seekable, 5);
TARNWICK_AT_WORD(In_Module, UsesOutputPlug, 6);
TARNWICK_AT_WORD(In_Module, Config, 7);
TARNWICK_AT_WORD(In_Module, About, 8);
TARNWICK_AT_WORD(In_Module, Init, 9);
TARNWICK_AT_WORD(In_Module, Quit, 10);
TARNWICK_AT_WORD(In_Module, GetFileInfo, 11);
TARNWICK_AT_WORD(In_Module, InfoBox, 12);
TARNWICK_AT_WORD(In_Module, IsOurFile, 13);
TARNWICK_AT_WORD(In_Module, Play, 14);
TARNWICK_AT_WORD(In_Module, Pause, 15);
TARNWICK_AT_WORD(In_Module, UnPause, 16);
TARNWICK_AT_WORD(In_Module, IsPaused, 17);
TARNWICK_AT_WORD(In_Module, Stop, 18);
TARNWICK_AT_WORD(In_Module, GetLength, 19);
TARNWICK_AT_WORD(In_Module, GetOutputTime, 20);
TARNWICK_AT_WORD(In_Module, SetOutputTime, 21);
TARNWICK_AT_WORD(In_Module, SetVolume, 22);
TARNWICK_AT_WORD(In_Module, SetPan, 23);
TARNWICK_AT_WORD(In_Module, SAVSAInit, 24);
TARNWICK_AT_WORD(In_Module, SAVSADeInit, 25);
TARNWICK_AT_WORD(In_Module, SAAddPCMData, 26);
TARNWICK_AT_WORD(In_Module, SAGetMode, 27);
TARNWICK_AT_WORD(In_Module, SAAdd, 28);
TARNWICK_AT_WORD(In_Module, VSAAddPCMData, 29);
TARNWICK_AT_WORD(In_Module, VSAGetMode, 30);
TARNWICK_AT_WORD(In_Module, VSAAdd, 31);
TARNWICK_AT_WORD(In_Module, VSASetInfo, 32);
TARNWICK_AT_WORD(In_Module, dsp_isactive, 33);
TARNWICK_AT_WORD(In_Module, dsp_dosamples, 34);
TARNWICK_AT_WORD(In_Module, EQSet, 35);
TARNWICK_AT_WORD(In_Module, SetInfo, 36);
TARNWICK_AT_WORD(In_Module, outMod, 37);
TARNWICK_AT_WORD(Out_Module, version, 0);
TARNWICK_AT_WORD(Out_Module, description, 1);
TARNWICK_AT_WORD(Out_Module, id, 2);
TARNWICK_AT_WORD(Out_Module, hMainWindow, 3);
TARNWICK_AT_WORD(Out_Module, hDllInstance, 4);
TARNWICK_AT_WORD(Out_Module, Config, 5);
TARNWICK_AT_WORD(Out_Module, About, 6);
TARNWICK_AT_WORD(Out_Module, Init, 7);
TARNWICK_AT_WORD(Out_Module, Quit, 8);
TARNWICK_AT_WORD(Out_Module, Open, 9);
TARNWICK_AT_WORD(Out_Module, Close, 10);
TARNWICK_AT_WORD(Out_Module, Write, 11);
TARNWICK_AT_WORD(Out_Module, CanWrite, 12);
TARNWICK_AT_WORD(Out_Module, IsPlaying, 13);
TARNWICK_AT_WORD(Out_Module, Pause, 14);
TARNWICK_AT_WORD(Out_Module, SetVolume, 15);
TARNWICK_AT_WORD(Out_Module, SetPan, 16);
TARNWICK_AT_WORD(Out_Module, Flush, 17);
TARNWICK_AT_WORD(Out_Module, GetOutputTime, 18);
TARNWICK_AT_WORD(Out_Module, GetWrittenTime, 19);
#undef TARNWICK_AT_WORD
