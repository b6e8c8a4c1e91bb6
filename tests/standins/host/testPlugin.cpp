// A tiny input plug-in for the stand-in player's own tests: its operations
// call the host's callbacks and output a little, the way a real plug-in does,
// so the records the player keeps can be checked against known calls.
#include <windows.h>

#include <cstring>

#include "base/hostInterface.h"

#ifndef TEST_PLUGIN_VERSION
// Defined only when the build sets no value of its own, so one source can yield plug-ins that
// differ in the version they report in the record.
#define TEST_PLUGIN_VERSION 0x100
#endif

// opInit calls this and compares the result with 42, so the import is really used and not just
// listed.
extern "C" __declspec(dllimport) int companionValue();

namespace {

constexpr int testRate = 44100;
constexpr int testChannels = 2;
constexpr int testBits = 16;
constexpr int testBlockFrames = 576;
// 576 frames * 2 channels * 2 bytes = 2304 bytes.
constexpr int testBlockBytes = testBlockFrames * testChannels * (testBits / 8);
// The song: this many blocks, each frame's left sample its index in the song,
// the right one its negation.
constexpr int testSongBlocks = 24;

// Shared by both sides: winampGetInModule2 sets the plug-in's fields, and the host sets the
// window, instance, output module and callbacks before Init. Static storage starts as zeros, so a
// field the host forgot is null, which opInit tests for.
In_Module record;
HANDLE songThread = nullptr;
// Set by opStop and polled by songLoop at the top of each pass.
volatile LONG stopSong = 0;
short block[2 * testBlockFrames * testChannels];  // room for a DSP that doubles

// The last frame of the song is 24 * 576 - 1 = 13823, so neither the index nor its negation
// overflows a short.
void fillBlock(int firstFrame) {
    for (int i = 0; i < testBlockFrames; ++i) {
        block[2 * i] = static_cast<short>(firstFrame + i);
        block[2 * i + 1] = static_cast<short>(-(firstFrame + i));
    }
}

// Each pass writes one block or sleeps 5 ms, then looks at stopSong again, so a stop request is
// noticed soon. A stopped song ends without the song-ended message.
DWORD WINAPI songLoop(void*) {
    Out_Module* out = record.outMod;
    int blocks = 0;
    while (!stopSong) {
        // All blocks are written, but the output may still hold sound: the end is reported only
        // once it has drained.
        if (blocks == testSongBlocks) {
            if (!out->IsPlaying()) {
                // Posted, not sent: the host's thread may be waiting in opStop for this thread,
                // and a sent message would then block both.
                PostMessageA(record.hMainWindow, hostSongEndedMessage, 0, 0);
                return 0;
            }
            Sleep(5);
            continue;
        }
        // An active DSP may return up to twice the frames, so 4608 bytes must be free instead of
        // 2304.
        int need = record.dsp_isactive() ? 2 * testBlockBytes : testBlockBytes;
        if (out->CanWrite() < need) {
            Sleep(5);
            continue;
        }
        // Song time at the block's start, rounded down: block 10 gives 5760000 / 44100 = 130 ms.
        int timeMs = blocks * testBlockFrames * 1000 / testRate;
        fillBlock(blocks * testBlockFrames);
        // The visualisers get the block before the DSP changes it in place.
        record.SAAddPCMData(block, testChannels, testBits, timeMs);
        record.VSAAddPCMData(block, testChannels, testBits, timeMs);
        int frames = testBlockFrames;
        if (record.dsp_isactive()) frames = record.dsp_dosamples(block, frames, testBits, testChannels, testRate);
        out->Write(reinterpret_cast<char*>(block), frames * testChannels * (testBits / 8));
        ++blocks;
    }
    return 0;
}

void opInit() {
    // Only a record the host filled completely may be used.
    bool filled = record.hMainWindow && IsWindow(record.hMainWindow) && record.hDllInstance && record.outMod &&
                  record.SAVSAInit && record.SAVSADeInit && record.SAAddPCMData && record.SAGetMode && record.SAAdd &&
                  record.VSAAddPCMData && record.VSAGetMode && record.VSAAdd && record.VSASetInfo &&
                  record.dsp_isactive && record.dsp_dosamples && record.SetInfo;
    // Nothing is returned, so a failed check shows only as a missing Init call on the output
    // module.
    if (filled && companionValue() == 42) record.outMod->Init();
}

void opQuit() { record.outMod->Quit(); }

// Whether the settings file beside the plug-in asks for direct mode: the
// direct-mode flag (offset 14) set and the decode bit of the music flags
// (0x200000 at offset 0) clear.
bool settingsAskForDirectMode() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(record.hDllInstance, path, MAX_PATH);
    char* slash = strrchr(path, '\\');
    // The 20 covers the backslash, the 18 characters of the file name and the terminating zero.
    if (!slash || slash - path + 20 >= MAX_PATH) return false;
    lstrcpyA(slash + 1, "In_Tarnwick_mp.dat");
    HANDLE file = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    unsigned char bytes[16] = {};
    DWORD got = 0;
    ReadFile(file, bytes, sizeof bytes, &got, nullptr);
    CloseHandle(file);
    // The flags are little-endian, so 0x200000 is bit 0x20 of byte 2: 0x202000 is stored as 00 20
    // 20 00 and means decode. A file shorter than 16 bytes counts as not direct.
    return got == 16 && bytes[14] == 1 && (bytes[2] & 0x20) == 0;
}

bool playing = false;
bool playingDirect = false;

// File names ending in ".bad" are refused, as a library refuses a song.
bool refused(const char* file) {
    size_t length = strlen(file);
    // The length test keeps the pointer inside short names; the comparison ignores case, so
    // "X.BAD" is refused too.
    return length >= 4 && lstrcmpiA(file + length - 4, ".bad") == 0;
}

int opPlay(char* file) {
    // Refusal comes before any state or output is touched, so the host sees no callbacks for such
    // a file.
    if (!file || !file[0] || refused(file)) return -1;
    playing = true;
    playingDirect = settingsAskForDirectMode();
    // Passes 44100 * 16 * 2 / 1000 = 1411 and 44100 / 1000 = 44.
    record.SetInfo(testRate * testBits * testChannels / 1000, testRate / 1000, testChannels, 1);
    int latency = record.outMod->Open(testRate, testChannels, testBits, -1, -1);
    record.SAVSAInit(latency, testRate);
    record.VSASetInfo(testRate, testChannels);
    record.outMod->SetVolume(hostCurrentVolume);
    // An earlier opStop leaves this at 1; unless it is cleared before the thread starts, the new
    // song would end at once.
    stopSong = 0;
    songThread = CreateThread(nullptr, 0, songLoop, nullptr, 0, nullptr);
    return 0;
}

void opStop() {
    // The thread uses the output module, so it must have ended before Close. With no thread the
    // wait is skipped, but the output is still closed.
    if (songThread) {
        stopSong = 1;
        WaitForSingleObject(songThread, INFINITE);
        CloseHandle(songThread);
        songThread = nullptr;
    }
    record.outMod->Close();
    record.SAVSADeInit();
    playing = false;
}

void opPause() { record.outMod->Pause(1); }
void opUnPause() { record.outMod->Pause(0); }
int opIsPaused() { return 0; }
// 24 * 576 * 1000 / 44100 = 313 ms, rounded down.
int opGetLength() { return testSongBlocks * testBlockFrames * 1000 / testRate; }
int opGetOutputTime() { return record.outMod->GetOutputTime(); }
void opSetOutputTime(int ms) { record.outMod->Flush(ms); }
void opSetVolume(int volume) { record.outMod->SetVolume(volume); }
void opSetPan(int pan) { record.outMod->SetPan(pan); }

// A null or empty name asks about the current song; its title then tells which mode opPlay read
// from the settings, or is empty when stopped. Either result pointer may be null.
void opGetFileInfo(char* file, char* title, int* lengthMs) {
    if (file && file[0]) {
        if (title) lstrcpynA(title, file, hostTitleBufferBytes);
    } else if (title) {
        lstrcpyA(title, !playing ? "" : playingDirect ? "direct" : "decode");
    }
    if (lengthMs) *lengthMs = opGetLength();
}

void opConfig(HWND parent) { MessageBoxA(parent, "Test plug-in settings", "Test plug-in", MB_OK | MB_ICONASTERISK); }
void opAbout(HWND parent) { MessageBoxA(parent, "Test plug-in", "About the test plug-in", MB_OK); }
int opInfoBox(char* file, HWND parent) {
    MessageBoxA(parent, file ? file : "", "Test plug-in information", MB_YESNO | MB_ICONQUESTION);
    return 0;
}
int opIsOurFile(char*) { return 0; }
void opEqSet(int, char*, int) {}

char description[] = "Stand-in test plug-in";
// The literal's own terminator follows the written zero, so the list ends with two zeros.
char extensions[] = "TST\0Test files (*.TST)\0";

}  // namespace

// Returns the same static record on each call and leaves the host's fields alone.
extern "C" __declspec(dllexport) In_Module* winampGetInModule2() {
    record.version = TEST_PLUGIN_VERSION;
    record.description = description;
    record.FileExtensions = extensions;
    record.is_seekable = 1;
    record.UsesOutputPlug = 1;
    record.Config = opConfig;
    record.About = opAbout;
    record.Init = opInit;
    record.Quit = opQuit;
    record.GetFileInfo = opGetFileInfo;
    record.InfoBox = opInfoBox;
    record.IsOurFile = opIsOurFile;
    record.Play = opPlay;
    record.Pause = opPause;
    record.UnPause = opUnPause;
    record.IsPaused = opIsPaused;
    record.Stop = opStop;
    record.GetLength = opGetLength;
    record.GetOutputTime = opGetOutputTime;
    record.SetOutputTime = opSetOutputTime;
    record.SetVolume = opSetVolume;
    record.SetPan = opSetPan;
    record.EQSet = opEqSet;
    return &record;
}
