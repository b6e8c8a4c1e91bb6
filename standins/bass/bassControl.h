// Test control of the stand-in sound library BASS.dll. The stand-in exports
// the 20 library functions the plug-in imports (stdcall, plain names) and,
// beside them, the cdecl functions below under names the plug-in never
// imports. Tests fetch them at run time with fetchBassStandInControl().
//
// What the stand-in does, in short:
// - Devices: BASS_Init accepts device -1 (a simulated sound device: a clock,
//   no sound card) and -2 (decoding only; nothing can be played). Any other
//   device fails with code 23, a rate of 0 with code 20. A call while
//   initialised fails with code 14 ("already") and changes nothing.
//   BASS_Start/BASS_Stop run and halt the simulated clock (code 8 before
//   init). BASS_Free drops every music and stream and the device.
// - Musics: BASS_MusicLoad recognises seven formats by signature:
//     IT   "IMPM" at 0              title: 26 bytes at 4
//     XM   "Extended Module: " at 0 title: 20 bytes at 17
//     S3M  "SCRM" at 44             title: 28 bytes at 0
//     MOD  a 4-byte tag at 1080 ("M.K.", "M!K!", "M&K!", "FLT4", "FLT8",
//          "CD81", "OKTA", "OCTA", "nCHN", "nnCH", "nnCN")
//                                   title: 20 bytes at 0
//     MTM  "MTM" at 0               title: 20 bytes at 4
//     MO3  "MO3" at 0               packed: empty title, 60 s long
//     UMX  U32le 0x9E2A83C1 at 0    the first IT, XM, S3M or MOD found
//          inside the package is the song (title and length are its own)
//   A title is the field's bytes up to the first zero. Anything else is
//   refused (0, code 41); before BASS_Init the load fails with code 8.
//   From memory with length 0 (as the plug-in loads) the stand-in takes the
//   rest of the heap block the pointer starts (any heap of the process), or
//   failing that what is readable from it (at most 64 MiB); with a length,
//   that many bytes. It keeps its own copy either way.
// - Play length (no effects are interpreted): every order up to the end
//   marker (IT and S3M: 255; 254 is skipped; XM, MOD and MTM: the song
//   length in the header) plays its pattern's rows at the initial speed and
//   tempo: rows x speed x 2.5 / tempo seconds. Rows: IT and XM from the
//   pattern header (a missing pattern has 64), S3M and MOD 64, MTM its
//   beats per track. Speed and tempo: IT at 50/51, XM at 76/78, S3M at
//   49/50, MOD and MTM 6 and 125; a speed of 0 counts as 6, a tempo of 0 as
//   125. A MOD of 10 orders is 10 x 64 x 6 x 2.5 / 125 = 76.8 s.
//   bassStandInSetNextSongLength() overrides the rule for the next load.
// - Rendering: the init rate; 16 bits unless init flag 0x1 (8 bits); stereo
//   unless music flag 0x40 (mono). Frame i of the song holds the low bits of
//   i, little-endian, in the frame's own bytes (see bassStandInFrameIndex):
//     16-bit stereo: left = i & 0xFFFF, right = i >> 16 (all 32 bits)
//     16-bit mono and 8-bit stereo: the low 16 bits; 8-bit mono: the low 8.
// - BASS_ChannelGetData on a decoding music (flag 0x200000) renders the next
//   bytes (whole frames) and returns their count; once the song has ended it
//   returns -1 with code 24. With a count of 0 it returns the bytes left to
//   the end (ready at once), or -1 with code 24 at the end. On a channel
//   playing directly (or paused) it copies what the playback buffer holds
//   (500 ms from the position being heard, less near the end) without
//   consuming it; a count of 0 returns how much that is. A channel that is
//   not playing (never played, stopped at its end) answers -1 with code 24.
// - BASS_ChannelSetPosition: the seconds form (low 16 bits seconds, the 48
//   higher bits all ones) moves a music to that second; any other value of a
//   music is order (low 16 bits) and row (bits 16..31); of a stream it is a
//   byte offset. A position past the end fails with code 7 and moves nothing.
// - BASS_MusicGetLength(music, 1): the play length in bytes at the init
//   format; (music, 0): the number of orders played.
// - Direct playback runs on the simulated clock at the time factor: it
//   advances only while the device is started and the channel plays.
//   BASS_ChannelIsActive answers 1 playing, 3 paused, 0 stopped or ended
//   (and 0 with code 5 for an unknown handle). A decoding music is active
//   until it ends.
//   Playing needs device -1 (else code 23) and a music without the decode
//   flag (else code 20).
// - BASS_ChannelSetAttributes records rate, volume and pan; -1 leaves rate
//   or volume, -101 the pan unchanged. A pan outside -100..100 fails with
//   code 20 and changes nothing. A new channel starts with rate 0 (its own),
//   volume 100, pan 0. BASS_SetVolume records the master volume (0..100,
//   else code 20); it starts at 100 and outlives BASS_Free.
// - BASS_StreamCreateFile over a RIFF/WAVE image (PCM "fmt " and "data"
//   chunks) reads the sample data in place, as the real library does; flag
//   0x40000 frees the stream when it ends. BASS_StreamPlay plays it on the
//   simulated clock for its duration (flush restarts it from the start).
// - BASS_MusicGetName returns the title, valid until the music is freed;
//   null with code 5 for an unknown handle. Unknown handles fail with 5.
// - Error codes are kept per thread, as the real library keeps them; every
//   call but BASS_ErrorGetCode sets its own (0 on success). Every entry
//   point takes one lock: callable from any thread.
// - Log: one line per library call, "Name(arg,arg,...) thread=N", numbers
//   in decimal, handles and pointers as 0x%X, 64-bit positions as 0x%llX,
//   the window as a pointer. At most 4 MiB are kept: past that the oldest
//   half is dropped. Control calls are not logged.
// - Music mode: with the environment variable TARNWICK_BASS_RENDER set to
//   "music" when a music is loaded, libxmp renders it instead
//   (musicRenderer.h): libxmp loads or refuses the bytes (41), names the song
//   and measures one pass of it (the play length; a length set with
//   bassStandInSetNextSongLength does not apply); decoding hands out its
//   audio in the init format and ends with -1 and code 24 after one pass;
//   the seconds form of a position seeks as libxmp does (to the start of the
//   order playing at that second), any other value enters that order. A
//   music played directly is rendered on the library's own thread as the
//   device clock runs and ends where its music ends; what BASS_ChannelGetData
//   copies of it carries the channel's volume and pan and the master volume.
#pragma once
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

// What a test can see of one music or stream.
struct BassStandInChannel {
    uint32_t exists;          // 0: the handle names nothing (never made, freed, auto-freed)
    uint32_t isMusic;         // 1 music, 0 stream
    uint32_t flags;           // load or create flags as passed
    uint32_t decoding;        // music flag 0x200000: rendered by BASS_ChannelGetData
    uint32_t active;          // what BASS_ChannelIsActive answers now: 0, 1 or 3
    int32_t rate;             // last attributes set
    int32_t volume;
    int32_t pan;
    uint32_t sampleRate;      // format the channel renders (streams: the WAVE's)
    uint32_t channels;
    uint32_t bitsPerSample;
    uint32_t lengthMs;        // play length
    uint64_t lengthFrames;
    uint64_t positionFrames;  // decoding: next frame to render; playing: the frame heard now
};

// What a test can see of the library as a whole.
struct BassStandInDevice {
    uint32_t initialised;
    int32_t device;           // as passed to the BASS_Init that succeeded
    uint32_t rate;
    uint32_t flags;
    uint32_t window;          // the window passed, as a number
    uint32_t started;         // BASS_Start called and no BASS_Stop since
    int32_t masterVolume;     // last BASS_SetVolume, 100 at first
    uint32_t liveChannels;    // musics and streams that exist now
    uint32_t initCalls;       // successful BASS_Init calls since load or reset
    int32_t lastError;        // what BASS_ErrorGetCode would answer
};

extern "C" {
// The next BASS_Init fails (returns 0, code 3: no driver) and changes nothing.
void __cdecl bassStandInFailNextInit();
// The next music loaded plays this many milliseconds, whatever its orders say.
void __cdecl bassStandInSetNextSongLength(uint32_t milliseconds);
// The simulated device plays this many times faster than real time (> 0).
void __cdecl bassStandInSetTimeFactor(double factor);
// The next BASS_ChannelGetData with a nonzero count returns -1 with this code.
void __cdecl bassStandInFailNextGetData(int errorCode);
// Copies the log (zero-terminated, cut to fit) and returns the bytes needed
// for the whole of it, terminating zero included. A null buffer only measures.
int __cdecl bassStandInReadLog(char* buffer, int bufferBytes);
void __cdecl bassStandInClearLog();
// Fills `channel` and returns its `exists`.
int __cdecl bassStandInGetChannel(uint32_t handle, BassStandInChannel* channel);
void __cdecl bassStandInGetDevice(BassStandInDevice* device);
// Back to the state after loading: no device, no channels, empty log, time
// factor 1, master volume 100, no pending failure or length.
void __cdecl bassStandInReset();
}

// The control functions of the BASS.dll loaded in this process.
struct BassStandInControl {
    void(__cdecl* failNextInit)();
    void(__cdecl* setNextSongLength)(uint32_t);
    void(__cdecl* setTimeFactor)(double);
    void(__cdecl* failNextGetData)(int);
    int(__cdecl* readLog)(char*, int);
    void(__cdecl* clearLog)();
    int(__cdecl* getChannel)(uint32_t, BassStandInChannel*);
    void(__cdecl* getDevice)(BassStandInDevice*);
    void(__cdecl* reset)();
};

// Looks every control function up in the loaded BASS.dll; false when the
// library is not loaded or is not the stand-in.
inline bool fetchBassStandInControl(BassStandInControl& control)
{
    std::memset(&control, 0, sizeof control);
    HMODULE library = GetModuleHandleA("BASS.dll");
    if (!library) return false;
    auto find = [library](const char* name) { return reinterpret_cast<void*>(GetProcAddress(library, name)); };
    control.failNextInit = reinterpret_cast<void(__cdecl*)()>(find("bassStandInFailNextInit"));
    control.setNextSongLength = reinterpret_cast<void(__cdecl*)(uint32_t)>(find("bassStandInSetNextSongLength"));
    control.setTimeFactor = reinterpret_cast<void(__cdecl*)(double)>(find("bassStandInSetTimeFactor"));
    control.failNextGetData = reinterpret_cast<void(__cdecl*)(int)>(find("bassStandInFailNextGetData"));
    control.readLog = reinterpret_cast<int(__cdecl*)(char*, int)>(find("bassStandInReadLog"));
    control.clearLog = reinterpret_cast<void(__cdecl*)()>(find("bassStandInClearLog"));
    control.getChannel = reinterpret_cast<int(__cdecl*)(uint32_t, BassStandInChannel*)>(find("bassStandInGetChannel"));
    control.getDevice = reinterpret_cast<void(__cdecl*)(BassStandInDevice*)>(find("bassStandInGetDevice"));
    control.reset = reinterpret_cast<void(__cdecl*)()>(find("bassStandInReset"));
    return control.failNextInit && control.setNextSongLength && control.setTimeFactor && control.failNextGetData &&
           control.readLog && control.clearLog && control.getChannel && control.getDevice && control.reset;
}

// The whole log as one text.
inline std::string bassStandInLog(const BassStandInControl& control)
{
    int needed = control.readLog(nullptr, 0);
    std::string text(static_cast<size_t>(needed), '\0');
    int again = control.readLog(&text[0], needed);
    text.resize(static_cast<size_t>((again < needed ? again : needed) - 1));
    return text;
}

// Bits of the frame index a frame of this format carries: 8 per byte, at
// most 32.
inline uint32_t bassStandInIndexBits(int channels, int bitsPerSample)
{
    int bits = channels * bitsPerSample;
    return static_cast<uint32_t>(bits > 32 ? 32 : bits);
}

// The frame index encoded in frame `frame` of a rendered block, reduced to
// the bits the format carries (compare with index & mask).
inline uint32_t bassStandInFrameIndex(const void* block, uint32_t frame, int channels, int bitsPerSample)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(block);
    uint32_t frameBytes = static_cast<uint32_t>(channels * bitsPerSample / 8);
    uint32_t index = 0;
    for (uint32_t i = 0; i < frameBytes && i < 4; ++i) index |= static_cast<uint32_t>(bytes[frame * frameBytes + i]) << (8 * i);
    return index;
}

inline uint32_t bassStandInIndexMask(int channels, int bitsPerSample)
{
    uint32_t bits = bassStandInIndexBits(channels, bitsPerSample);
    return bits >= 32 ? 0xFFFFFFFFu : ((1u << bits) - 1u);
}
