// The stand-in sound library: a simulated device clock, musics rendered as
// frame indices (or, in music mode, by libxmp), WAVE streams, and a log of
// every call for the tests.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "playback/bassApi.h"
#include "standins/bass/bassControl.h"
#include "standins/bass/musicDevice.h"
#include "standins/bass/musicRenderer.h"
#include "standins/bass/songFacts.h"

// Simulates a sound library whose playback is worked out from a clock instead of a sound card. One
// global library object, guarded by one lock, holds the device clock, the channels by handle, the
// call log and the one-shot settings made by the control functions. A library call logs itself,
// finds its channel and stores a per-thread error code; finding a channel first settles it, so an
// ended one stops or disappears before the caller sees it. Direct playback has no moving cursor:
// its position is computed from an anchor frame and the device time. Decoding channels advance
// only as data is read.
#define CONTROL_EXPORT extern "C" __declspec(dllexport)

namespace {

// Error codes the stand-in answers with.
constexpr int errorNone = 0;
constexpr int errorFileOpen = 2;
constexpr int errorDriver = 3;
constexpr int errorHandle = 5;
constexpr int errorPosition = 7;
constexpr int errorInit = 8;
constexpr int errorAlready = 14;
constexpr int errorNoPause = 16;
constexpr int errorIllegalParameter = 20;
constexpr int errorDevice = 23;
constexpr int errorNotPlaying = 24;
constexpr int errorFileFormat = 41;

constexpr DWORD initFlag8Bits = 0x1;
constexpr DWORD musicFlagMono = 0x40;
constexpr DWORD musicFlagDecode = 0x200000;
constexpr DWORD flagAutoFree = 0x40000;
constexpr DWORD activeStopped = 0, activePlaying = 1, activePaused = 3;

// Musics and streams have separate ranges but share one serial counter, so a first music is
// 0x10000001 and a stream made next is 0x20000002.
constexpr uint32_t musicHandleBase = 0x10000000;
constexpr uint32_t streamHandleBase = 0x20000000;
constexpr uint32_t maxCopiedBytes = 64u << 20;
constexpr size_t maxLogBytes = 4u << 20;
// Both the render-ahead of feedDevice and the amount BASS_ChannelGetData offers use this value, so
// the device buffer covers what a reader may ask for. At 44100 Hz it is 22050 frames.
constexpr uint32_t playbackBufferMs = 500;

// Lets the unique_ptr in Channel close the renderer, so erasing a channel from the map is enough
// to release it.
struct RendererCloser {
    void operator()(MusicRenderer* renderer) const { closeMusicRenderer(renderer); }
};

// One music or stream, owned by the channel map. It is created with make_unique<Channel>(), which
// zeroes the plain fields, so loaders set only what differs: a new channel is neither playing nor
// paused and stands at frame 0.
struct Channel {
    uint32_t handle;
    bool isMusic;
    DWORD flags;
    bool decoding;
    bool autoFree;
    std::vector<uint8_t> bytes;      // a music's own copy of the module
    // Points into the caller's image for a stream from memory, which must then outlive the
    // channel, or into this channel's own bytes for a stream from a file. Moving the owning
    // unique_ptr leaves that buffer where it is.
    const uint8_t* streamData;       // a stream's sample data, read in place
    SongFacts song;                  // musics only
    uint32_t sampleRate;
    uint32_t channels;
    uint32_t bitsPerSample;
    // For a directly played music with a renderer this is provisional: feedDevice keeps it beyond
    // the rendered audio until the music has really ended.
    uint64_t lengthFrames;
    uint32_t lengthMs;
    // Stays true while paused; the paused flag alone tells the two states apart.
    bool playing;                    // direct playback started and not ended or stopped
    bool paused;
    uint64_t positionFrames;         // decoding: next frame; direct: the frame heard at anchorSeconds
    // Belongs to positionFrames: whoever changes the position of a running channel must take a new
    // anchor too, or the time since the old anchor is added a second time.
    double anchorSeconds;            // device clock when positionFrames was taken
    int rate, volume, pan;
    // Music mode: the song rendered by libxmp, and while it plays directly
    // the device's audio rendered ahead of the frame heard.
    std::unique_ptr<MusicRenderer, RendererCloser> renderer;
    DeviceBuffer device;

    uint32_t frameBytes() const { return channels * bitsPerSample / 8; }
    MusicFormat format() const { return MusicFormat{sampleRate, channels, bitsPerSample}; }
};

// State shared by all entry points and the device thread, to be touched only while Held exists.
// Static storage starts at zero, so only fields with another starting value carry an initialiser.
struct Library {
    CRITICAL_SECTION lock;
    DWORD errorSlot;                 // per-thread error code, as the real library keeps it
    bool initialised;
    int device;
    DWORD rate, flags;
    HWND window;
    bool started;
    // Counts simulated seconds, already multiplied by the time factor. While the device is
    // started, the time since clockCount comes on top; while it is stopped, this is the whole
    // clock.
    double clockSeconds;             // device time up to clockCount
    LARGE_INTEGER clockCount;
    LARGE_INTEGER countsPerSecond;
    double timeFactor = 1.0;
    int masterVolume = 100;
    uint32_t initCalls;
    // Not set back by BASS_Free or bassStandInReset, so a handle from before either call does not
    // come to name a newer channel.
    uint32_t nextSerial = 1;
    std::map<uint32_t, std::unique_ptr<Channel>> channels;
    bool failNextInit;
    bool haveNextLength;
    uint32_t nextLengthMs;
    int failNextGetDataCode;
    std::string log;
    bool deviceThreadRunning;        // music mode: renders directly played musics as the clock runs
};

Library library;

// Holds the lock for a scope, so the many early returns release it. The destructor must run: a
// thread that ends inside the scope would leave the lock taken.
struct Held {
    Held() { EnterCriticalSection(&library.lock); }
    ~Held() { LeaveCriticalSection(&library.lock); }
};

// The code itself is stored in the slot in place of a pointer, so nothing has to be allocated or
// freed per thread. A thread that has set nothing reads null, which lastError turns into 0, the
// success code.
void setError(int code) { TlsSetValue(library.errorSlot, reinterpret_cast<void*>(static_cast<intptr_t>(code))); }
int lastError() { return static_cast<int>(reinterpret_cast<intptr_t>(TlsGetValue(library.errorSlot))); }

template <typename T> T fail(int code, T result)
{
    setError(code);
    return result;
}

// The format covers only the arguments; the name, brackets and thread number are added here.
// Callers hold the lock and log before their checks, so refused calls appear in the log as well.
void logCall(const char* name, const char* format = "", ...)
{
    char line[512];
    int at = std::snprintf(line, sizeof line, "%s(", name);
    va_list args;
    va_start(args, format);
    at += std::vsnprintf(line + at, sizeof line - at, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, which may exceed the buffer. Pulling the index back
    // to 472 keeps 40 bytes for the thread number and line end, so even a cut line stays a whole
    // line.
    if (at > static_cast<int>(sizeof line) - 40) at = sizeof line - 40;
    std::snprintf(line + at, sizeof line - at, ") thread=%lu\n", GetCurrentThreadId());
    if (library.log.size() > maxLogBytes) {
        // Cutting after a line break keeps the log starting on a whole line. The search begins in
        // the middle, so at least half goes and trimming is not repeated on the next call.
        size_t cut = library.log.find('\n', library.log.size() / 2);
        library.log.erase(0, cut == std::string::npos ? library.log.size() : cut + 1);
    }
    library.log += line;
}

// Device time now. With 20 seconds folded, 2 real seconds since clockCount and a factor of 10, it
// answers 40; a stopped device keeps answering the folded value.
double deviceSeconds()
{
    if (!library.started) return library.clockSeconds;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    double elapsed = double(now.QuadPart - library.clockCount.QuadPart) / double(library.countsPerSecond.QuadPart);
    return library.clockSeconds + elapsed * library.timeFactor;
}

// Folds the running clock into clockSeconds, before its speed or state changes.
void foldClock()
{
    library.clockSeconds = deviceSeconds();
    QueryPerformanceCounter(&library.clockCount);
}

// Frame by the clock, not limited to the length. A channel anchored at frame 1000 with 44100 Hz is
// at 23050 half a device second later; a paused or idle one stays at its stored position. A
// negative elapsed time counts as none.
uint64_t clockFrame(const Channel& c)
{
    if (!c.playing || c.paused) return c.positionFrames;
    double elapsed = deviceSeconds() - c.anchorSeconds;
    return c.positionFrames + (elapsed > 0 ? static_cast<uint64_t>(elapsed * c.sampleRate) : 0);
}

// The clock's frame cut to the length, so a result equal to lengthFrames means the end has been
// reached. settle relies on this.
uint64_t heardFrame(const Channel& c)
{
    uint64_t frame = clockFrame(c);
    return frame < c.lengthFrames ? frame : c.lengthFrames;
}

bool musicModeRequested();
void feedDevice(Channel& c);

// Brings a playing channel up to the clock: at its end it stops, and an
// auto-free one is gone. Returns false when the channel was freed.
bool settle(std::map<uint32_t, std::unique_ptr<Channel>>::iterator at)
{
    Channel& c = *at->second;
    // Feeding comes before the end test because feedDevice corrects lengthFrames. Testing first
    // could stop a music at its measured length while the renderer still has audio.
    if (c.renderer && c.playing && !c.paused) feedDevice(c);
    if (!c.playing || c.paused || heardFrame(c) < c.lengthFrames) return true;
    c.positionFrames = c.lengthFrames;
    c.playing = false;
    if (!c.autoFree) return true;
    library.channels.erase(at);
    return false;
}

void settleAll()
{
    for (auto at = library.channels.begin(); at != library.channels.end();) {
        // The next iterator is taken first because settle may erase the current entry. Erasing
        // from a map leaves the other iterators valid.
        auto next = std::next(at);
        settle(at);
        at = next;
    }
}

// The lookup used by nearly all calls. It settles the channel first, so an auto-free channel past
// its end gives null, just like an unknown handle. The pointer is good only while the lock is
// held.
Channel* findChannel(uint32_t handle)
{
    auto at = library.channels.find(handle);
    if (at == library.channels.end() || !settle(at)) return nullptr;
    return at->second.get();
}

DWORD activeState(const Channel& c)
{
    if (c.decoding && c.renderer) return musicRendererEnded(c.renderer.get()) ? activeStopped : activePlaying;
    if (c.decoding) return c.positionFrames < c.lengthFrames ? activePlaying : activeStopped;
    if (!c.playing) return activeStopped;
    return c.paused ? activePaused : activePlaying;
}

// Readable bytes from `start`, page by page, up to `limit`: what a load from
// memory with no length may copy without touching an unmapped page.
uint32_t readableExtent(const uint8_t* start, uint32_t limit)
{
    uint32_t extent = 0;
    while (extent < limit) {
        MEMORY_BASIC_INFORMATION region;
        if (!VirtualQuery(start + extent, &region, sizeof region)) break;
        DWORD readable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
        if (region.State != MEM_COMMIT || !(region.Protect & readable) || (region.Protect & PAGE_GUARD)) break;
        uintptr_t regionEnd = reinterpret_cast<uintptr_t>(region.BaseAddress) + region.RegionSize;
        uintptr_t here = reinterpret_cast<uintptr_t>(start + extent);
        uint64_t more = regionEnd - here;
        extent = static_cast<uint32_t>(more >= uint64_t(limit - extent) ? limit : extent + more);
    }
    return extent;
}

// Bytes from `start` to the end of the heap block it lies in, when `block`
// is the start of a block of one of the process's heaps (the caller's module
// image); otherwise what is readable from there. A load from memory with no
// length then sees the caller's bytes and nothing of the heap behind them.
uint32_t memoryExtent(const uint8_t* block, DWORD offset, uint32_t limit)
{
    HANDLE heaps[64];
    DWORD count = GetProcessHeaps(64, heaps);
    for (DWORD i = 0; i < count && i < 64; ++i) {
        // HeapValidate serves as the ownership test; HeapSize may only be asked about a block that
        // belongs to the heap.
        if (!HeapValidate(heaps[i], 0, block)) continue;
        SIZE_T size = HeapSize(heaps[i], 0, block);
        if (size == static_cast<SIZE_T>(-1)) break;
        if (size <= offset) return 0;
        return size - offset < limit ? static_cast<uint32_t>(size - offset) : limit;
    }
    return readableExtent(block + offset, limit);
}

// The bytes a load or stream call names: memory (offset added; length 0 is
// as much as can be read) or a file (from offset; length 0 is to its end).
bool takeBytes(BOOL fromMemory, const void* file, DWORD offset, DWORD length, std::vector<uint8_t>& out, int& error)
{
    if (!file) { error = errorIllegalParameter; return false; }
    if (fromMemory) {
        const uint8_t* start = static_cast<const uint8_t*>(file) + offset;
        uint32_t count = length ? length : memoryExtent(static_cast<const uint8_t*>(file), offset, maxCopiedBytes);
        out.assign(start, start + count);
        return true;
    }
    HANDLE handle = CreateFileA(static_cast<const char*>(file), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) { error = errorFileOpen; return false; }
    DWORD size = GetFileSize(handle, nullptr);
    // An offset equal to the size is accepted and yields no bytes. Checking it here keeps size -
    // offset below from wrapping round.
    bool ok = size != INVALID_FILE_SIZE && offset <= size;
    if (ok) {
        DWORD count = size - offset;
        if (length && length < count) count = length;
        out.resize(count);
        DWORD got = 0;
        ok = SetFilePointer(handle, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
             (count == 0 || (ReadFile(handle, out.data(), count, &got, nullptr) && got == count));
    }
    CloseHandle(handle);
    if (!ok) error = errorFileOpen;
    return ok;
}

// Gives the channel its handle and starting attributes and moves it into the map. The returned
// reference stays valid as the map grows, since the map holds pointers, and ends when the channel
// is erased.
Channel& addChannel(std::unique_ptr<Channel> channel, uint32_t base)
{
    channel->handle = base + library.nextSerial++;
    channel->rate = 0;
    channel->volume = 100;
    channel->pan = 0;
    Channel& added = *channel;
    library.channels[added.handle] = std::move(channel);
    return added;
}

// Shared by BASS_Free and bassStandInReset. Clearing the map closes the renderers and releases the
// copied bytes; the master volume, time factor and serial counter are left alone.
void dropEverything()
{
    library.channels.clear();
    library.initialised = false;
    library.started = false;
    library.clockSeconds = 0;
}

// Frame index i of a song, little-endian in the frame's bytes.
void renderFrames(uint8_t* out, uint64_t firstFrame, uint32_t frames, uint32_t frameBytes)
{
    for (uint32_t f = 0; f < frames; ++f) {
        uint64_t index = firstFrame + f;
        for (uint32_t b = 0; b < frameBytes; ++b) out[f * frameBytes + b] = b < 8 ? static_cast<uint8_t>(index >> (8 * b)) : 0;
    }
}

// Copies `frames` frames of a channel's audio starting at `first`.
void copyFrames(const Channel& c, uint8_t* out, uint64_t first, uint32_t frames)
{
    if (c.renderer)
        copyHeard(c.device, out, first, frames, c.format(), c.volume, library.masterVolume, c.pan);
    else if (c.isMusic)
        renderFrames(out, first, frames, c.frameBytes());
    else
        std::memcpy(out, c.streamData + first * c.frameBytes(), size_t(frames) * c.frameBytes());
}

// --- Music mode

// Music mode is asked for by the environment variable TARNWICK_BASS_RENDER
// set to "music" when a music is loaded; otherwise musics render the
// counting signal.
bool musicModeRequested()
{
    char value[16] = {};
    DWORD length = GetEnvironmentVariableA("TARNWICK_BASS_RENDER", value, sizeof value);
    // When the value does not fit, the call returns the size it needs, so the length is checked
    // before the text is compared.
    return length > 0 && length < sizeof value && std::strcmp(value, "music") == 0;
}

// A directly played music in music mode: the device renders half a second
// ahead of the frame heard, and the channel ends where the music ends.
void feedDevice(Channel& c)
{
    uint32_t frameBytes = c.frameBytes();
    // The unlimited clock frame is used because lengthFrames is what this function is about to
    // correct; a position cut to an outdated length would hold back the rendering.
    uint64_t heard = clockFrame(c);
    renderAhead(c.device, c.renderer.get(), frameBytes, heard + uint64_t(c.sampleRate) * playbackBufferMs / 1000);
    uint64_t end = deviceBufferEnd(c.device, frameBytes);
    if (c.device.ended)
        c.lengthFrames = end;
    else if (c.lengthFrames <= end)
        c.lengthFrames = end + 1;
    // Frames already heard are let go so the buffer does not grow with the song. The limit at the
    // buffer's end covers a clock that has run past everything rendered.
    dropHeard(c.device, frameBytes, heard < end ? heard : end);
}

// Moves a music in music mode to a second (or an order) as libxmp seeks;
// a directly played one then hears on from where the seek landed.
bool moveMusic(Channel& c, bool byOrder, uint32_t value)
{
    MusicRenderer* renderer = c.renderer.get();
    if (!(byOrder ? seekMusicOrder(renderer, value) : seekMusicSeconds(renderer, value))) return false;
    // Audio rendered before the seek belongs to the old position, so the buffer starts empty
    // again. The length is also taken anew, since feedDevice may have changed it.
    c.device = DeviceBuffer{};
    c.lengthFrames = musicRendererLengthFrames(renderer);
    if (!c.decoding) {
        // Asking for a single frame makes the renderer produce its first block, and the buffer
        // then shows at which frame the seek landed. That may differ from the second asked for.
        renderAhead(c.device, renderer, c.frameBytes(), 1);
        c.positionFrames = c.device.first;
    } else {
        c.positionFrames = musicRendererPosition(renderer);
    }
    c.anchorSeconds = deviceSeconds();
    return true;
}

HMODULE selfModule()
{
    HMODULE self = nullptr;
    // The reference count is left unchanged, so the thread's final FreeLibrary gives back just the
    // one reference startDeviceThread took.
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&selfModule), &self);
    return self;
}

// The device's own thread: while a music plays directly in music mode it
// renders it as the clock runs, whether or not anyone reads the audio. It
// holds a reference to the library, so the library stays loaded until it
// has left.
DWORD WINAPI deviceThread(void*)
{
    for (;;) {
        Sleep(10);
        // Taken anew on each round, after the sleep, so other callers can get the lock in between.
        Held held;
        settleAll();
        bool playing = false;
        for (const auto& entry : library.channels)
            if (entry.second->renderer && entry.second->playing) playing = true;
        if (!playing) {
            // Cleared under the same lock startPlaying runs under: a music started before this
            // point is seen by the loop above, and one started after it gets a new thread.
            library.deviceThreadRunning = false;
            break;
        }
    }
    // Reached only after the break has left the loop body and released the lock. This call does
    // not return, and it drops the library reference and ends the thread in one step, so no code
    // of an unloaded library has to run afterwards.
    FreeLibraryAndExitThread(selfModule(), 0);
    return 0;
}

void startDeviceThread()
{
    if (library.deviceThreadRunning) return;
    HMODULE held = nullptr;
    // The reference is taken before the thread exists, so the library cannot be unloaded between
    // creation and the thread's first instruction. If creation fails, the reference is given back
    // and playback still advances whenever a call settles the channel.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&deviceThread), &held)) return;
    HANDLE thread = CreateThread(nullptr, 0, deviceThread, nullptr, 0, nullptr);
    if (!thread) {
        FreeLibrary(held);
        return;
    }
    CloseHandle(thread);
    library.deviceThreadRunning = true;
}

// Starts or continues direct playback. Without restart a paused or running channel goes on from
// the frame heard, and one that has reached its end begins again at 0. The caller must already
// have settled the channel, as findChannel does.
bool startPlaying(Channel& c, bool restart)
{
    if (library.device != bassDeviceDefault) return fail(errorDevice, false);
    if (c.decoding) return fail(errorIllegalParameter, false);
    uint64_t from = heardFrame(c);
    if (restart || from >= c.lengthFrames) from = 0;
    // The buffer may have dropped the opening frames or the renderer may have finished, so going
    // back to the start needs a real seek. A freshly loaded music still has its beginning ahead
    // and skips this.
    if (c.renderer && from == 0 && (c.device.first != 0 || c.device.ended)) {
        moveMusic(c, false, 0);
        from = c.positionFrames;
    }
    c.positionFrames = from;
    // The anchor is device time, so a channel started while the device is stopped waits at its
    // frame and moves once BASS_Start runs the clock.
    c.anchorSeconds = deviceSeconds();
    c.playing = true;
    c.paused = false;
    if (c.renderer) {
        feedDevice(c);
        startDeviceThread();
    }
    setError(errorNone);
    return true;
}

} // namespace

// The lock and the error slot must exist before any entry point runs, since each begins by taking
// the lock.
BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        InitializeCriticalSection(&library.lock);
        library.errorSlot = TlsAlloc();
        QueryPerformanceFrequency(&library.countsPerSecond);
    }
    return TRUE;
}

extern "C" {

BOOL __stdcall BASS_Init(int device, DWORD rate, DWORD flags, HWND window)
{
    Held held;
    logCall("BASS_Init", "%d,%lu,%lu,0x%X", device, rate, flags, static_cast<unsigned>(reinterpret_cast<uintptr_t>(window)));
    // Tested before the other checks, so the armed failure is used up by the next call even if
    // that call would have been refused anyway.
    if (library.failNextInit) {
        library.failNextInit = false;
        return fail(errorDriver, FALSE);
    }
    if (library.initialised) return fail(errorAlready, FALSE);
    if (device != bassDeviceDefault && device != bassDeviceDecodeOnly) return fail(errorDevice, FALSE);
    if (rate == 0) return fail(errorIllegalParameter, FALSE);
    library.initialised = true;
    library.device = device;
    library.rate = rate;
    library.flags = flags;
    library.window = window;
    library.started = false;
    library.clockSeconds = 0;
    ++library.initCalls;
    setError(errorNone);
    return TRUE;
}

BOOL __stdcall BASS_Start()
{
    Held held;
    logCall("BASS_Start");
    if (!library.initialised) return fail(errorInit, FALSE);
    if (!library.started) {
        // The counter is read only when the clock really starts. A second BASS_Start while running
        // would otherwise discard the time since the last reading.
        QueryPerformanceCounter(&library.clockCount);
        library.started = true;
    }
    setError(errorNone);
    return TRUE;
}

BOOL __stdcall BASS_Stop()
{
    Held held;
    logCall("BASS_Stop");
    if (!library.initialised) return fail(errorInit, FALSE);
    settleAll();
    // The running time must be folded in while started is still set; afterwards deviceSeconds
    // would return the old total and the channels would jump back.
    foldClock();
    library.started = false;
    setError(errorNone);
    return TRUE;
}

void __stdcall BASS_Free()
{
    Held held;
    logCall("BASS_Free");
    dropEverything();
    setError(errorNone);
}

// Builds the channel completely before adding it to the map, so a refused load leaves no handle
// behind. It also leaves a length set by bassStandInSetNextSongLength waiting for the next load
// that succeeds.
BassHandle __stdcall BASS_MusicLoad(BOOL fromMemory, const void* file, DWORD offset, DWORD length, DWORD flags)
{
    Held held;
    logCall("BASS_MusicLoad", "%d,0x%X,%lu,%lu,%lu", fromMemory, static_cast<unsigned>(reinterpret_cast<uintptr_t>(file)), offset, length, flags);
    if (!library.initialised) return fail(errorInit, 0u);
    auto music = std::make_unique<Channel>();
    int error = errorNone;
    if (!takeBytes(fromMemory, file, offset, length, music->bytes, error)) return fail(error, 0u);
    bool musicMode = musicModeRequested();
    if (!musicMode && !readSongFacts(music->bytes.data(), static_cast<uint32_t>(music->bytes.size()), music->song))
        return fail(errorFileFormat, 0u);
    music->isMusic = true;
    music->flags = flags;
    music->decoding = (flags & musicFlagDecode) != 0;
    // Auto-free is tied to the clock reaching the end. A decoding music has no clock, so the flag
    // is ignored there and the caller must free it.
    music->autoFree = (flags & flagAutoFree) != 0 && !music->decoding;
    music->sampleRate = library.rate;
    music->bitsPerSample = (library.flags & initFlag8Bits) ? 8 : 16;
    music->channels = (flags & musicFlagMono) ? 1 : 2;
    if (musicMode) {
        // libxmp reads the module and says how long one pass plays; a length
        // set for the next song does not apply to real music.
        music->renderer.reset(openMusicRenderer(music->bytes.data(), static_cast<uint32_t>(music->bytes.size()), flags,
                                                music->format()));
        if (!music->renderer) return fail(errorFileFormat, 0u);
        // Swapping with an empty vector really releases the memory, which clear would not. The
        // renderer therefore must not read the module bytes after it has been opened.
        std::vector<uint8_t>().swap(music->bytes);
        library.haveNextLength = false;
        music->lengthFrames = musicRendererLengthFrames(music->renderer.get());
        music->lengthMs = static_cast<uint32_t>(music->lengthFrames * 1000 / music->sampleRate);
    } else if (library.haveNextLength) {
        library.haveNextLength = false;
        music->lengthMs = library.nextLengthMs;
        // Widened to 64 bits before multiplying: 76800 ms at 44100 Hz is 3386880 frames, but the
        // product before the division no longer fits in 32 bits.
        music->lengthFrames = uint64_t(library.nextLengthMs) * music->sampleRate / 1000;
    } else {
        music->lengthMs = static_cast<uint32_t>(music->song.lengthMs);
        music->lengthFrames = static_cast<uint64_t>(music->song.lengthMs * music->sampleRate / 1000.0);
    }
    setError(errorNone);
    return addChannel(std::move(music), musicHandleBase).handle;
}

void __stdcall BASS_MusicFree(BassHandle music)
{
    Held held;
    logCall("BASS_MusicFree", "0x%X", music);
    auto at = library.channels.find(music);
    if (at == library.channels.end() || !at->second->isMusic) {
        setError(errorHandle);
        return;
    }
    // Erasing also closes the renderer and ends the life of the title pointer handed out by
    // BASS_MusicGetName.
    library.channels.erase(at);
    setError(errorNone);
}

BOOL __stdcall BASS_MusicPlay(BassHandle music)
{
    Held held;
    logCall("BASS_MusicPlay", "0x%X", music);
    Channel* c = findChannel(music);
    if (!c || !c->isMusic) return fail(errorHandle, FALSE);
    return startPlaying(*c, false);
}

const char* __stdcall BASS_MusicGetName(BassHandle music)
{
    Held held;
    logCall("BASS_MusicGetName", "0x%X", music);
    Channel* c = findChannel(music);
    if (!c || !c->isMusic) return fail<const char*>(errorHandle, nullptr);
    setError(errorNone);
    return c->renderer ? musicRendererTitle(c->renderer.get()) : c->song.title;
}

DWORD __stdcall BASS_MusicGetLength(BassHandle music, BOOL playLength)
{
    Held held;
    logCall("BASS_MusicGetLength", "0x%X,%d", music, playLength);
    Channel* c = findChannel(music);
    if (!c || !c->isMusic) return fail(errorHandle, bassLengthUnknown);
    setError(errorNone);
    if (!playLength) return c->renderer ? musicRendererOrders(c->renderer.get()) : static_cast<DWORD>(c->song.orderStartRow.size());
    // The renderer is asked for the length because lengthFrames may have been moved by feedDevice
    // during direct playback.
    uint64_t frames = c->renderer ? musicRendererLengthFrames(c->renderer.get()) : c->lengthFrames;
    uint64_t bytes = frames * c->frameBytes();
    // Lengths too large for the return type are cut to one below bassLengthUnknown, so a long song
    // cannot be mistaken for a failed call.
    return bytes < bassLengthUnknown ? static_cast<DWORD>(bytes) : bassLengthUnknown - 1;
}

float __stdcall BASS_ChannelBytes2Seconds(BassHandle channel, uint64_t bytes)
{
    Held held;
    logCall("BASS_ChannelBytes2Seconds", "0x%X,%llu", channel, static_cast<unsigned long long>(bytes));
    Channel* c = findChannel(channel);
    if (!c) return fail(errorHandle, -1.0f);
    setError(errorNone);
    // Uses the channel's own format, not the device's: for 16-bit stereo at 44100 Hz, 176400 bytes
    // are 1 second.
    return static_cast<float>(double(bytes) / (double(c->frameBytes()) * c->sampleRate));
}

BOOL __stdcall BASS_ChannelSetPosition(BassHandle channel, uint64_t position)
{
    Held held;
    logCall("BASS_ChannelSetPosition", "0x%X,0x%llX", channel, static_cast<unsigned long long>(position));
    Channel* c = findChannel(channel);
    if (!c) return fail(errorHandle, FALSE);
    if (c->renderer) {
        // Music mode: libxmp's seek, to the second or to an order (rows are
        // not told apart: an order is entered at its first row).
        bool seconds = (position >> 16) == 0xFFFFFFFFFFFFull;
        if (!seconds && (position >> 32) != 0) return fail(errorPosition, FALSE);
        if (!moveMusic(*c, !seconds, static_cast<uint32_t>(position & 0xFFFF))) return fail(errorPosition, FALSE);
        setError(errorNone);
        return TRUE;
    }
    uint64_t frame;
    if (!c->isMusic) {
        // A byte offset inside a frame is rounded down to that frame, so playback cannot start
        // between two channels' samples.
        frame = position / c->frameBytes();
    } else if ((position >> 16) == 0xFFFFFFFFFFFFull) {
        frame = uint64_t(position & 0xFFFF) * c->sampleRate;
    } else {
        uint32_t order = static_cast<uint32_t>(position & 0xFFFF), row = static_cast<uint32_t>((position >> 16) & 0xFFFF);
        if ((position >> 32) != 0 || order >= c->song.orderStartRow.size()) return fail(errorPosition, FALSE);
        // The rows before the order plus the row asked for, times the length of a row. At speed 6
        // and tempo 125 a row lasts 120 ms, so order 1, row 0 after a 64-row pattern is 7680 ms,
        // or frame 338688 at 44100 Hz.
        double ms = (c->song.orderStartRow[order] + row) * c->song.msPerRow;
        frame = static_cast<uint64_t>(ms * c->sampleRate / 1000.0);
    }
    // The end itself is refused as well as anything past it. Frame 0 is allowed even for an empty
    // song, so rewinding always works.
    if (frame > c->lengthFrames || (frame == c->lengthFrames && frame != 0)) return fail(errorPosition, FALSE);
    c->positionFrames = frame;
    c->anchorSeconds = deviceSeconds();
    setError(errorNone);
    return TRUE;
}

DWORD __stdcall BASS_ChannelGetData(BassHandle channel, void* buffer, DWORD bytes)
{
    Held held;
    logCall("BASS_ChannelGetData", "0x%X,0x%X,%lu", channel, static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)), bytes);
    Channel* c = findChannel(channel);
    if (!c) return fail(errorHandle, 0xFFFFFFFFu);
    // A count of 0 only asks how much is ready and leaves the armed failure in place. An unknown
    // handle has already returned above, so it does not use the failure up either.
    if (bytes != 0 && library.failNextGetDataCode != 0) {
        int code = library.failNextGetDataCode;
        library.failNextGetDataCode = 0;
        return fail(code, 0xFFFFFFFFu);
    }
    uint32_t frameBytes = c->frameBytes();
    if (c->decoding && c->renderer) {
        // Music mode, decoding: rendered now, as asked; bytes ready are the
        // bytes left to the end of the pass.
        MusicRenderer* renderer = c->renderer.get();
        if (musicRendererEnded(renderer)) return fail(errorNotPlaying, 0xFFFFFFFFu);
        setError(errorNone);
        uint64_t at = musicRendererPosition(renderer);
        if (bytes == 0) {
            // The measured length can be reached before the renderer reports its end. One frame is
            // then announced instead of none, so a caller that reads only what is ready makes the
            // call that discovers the end.
            uint64_t ready = (at < c->lengthFrames ? c->lengthFrames - at : 1) * frameBytes;
            return ready < 0x7FFFFFFFu ? static_cast<DWORD>(ready) : 0x7FFFFFFFu;
        }
        if (!buffer) return fail(errorIllegalParameter, 0xFFFFFFFFu);
        if (bytes < frameBytes) return 0;
        uint32_t frames = renderMusic(renderer, static_cast<uint8_t*>(buffer), bytes / frameBytes);
        c->positionFrames = musicRendererPosition(renderer);
        if (frames == 0) return fail(errorNotPlaying, 0xFFFFFFFFu);
        return frames * frameBytes;
    }
    uint64_t first, available;
    if (c->decoding) {
        // A decoding music: everything up to the end is ready, and taken.
        if (c->positionFrames >= c->lengthFrames) return fail(errorNotPlaying, 0xFFFFFFFFu);
        first = c->positionFrames;
        available = c->lengthFrames - first;
    } else {
        // Playing directly: what the playback buffer holds, from the frame
        // being heard; reading it takes nothing away.
        if (!c->playing) return fail(errorNotPlaying, 0xFFFFFFFFu);
        first = heardFrame(*c);
        uint64_t buffered = uint64_t(c->sampleRate) * playbackBufferMs / 1000;
        // Near the end less than half a second remains: with 10000 frames left at 44100 Hz, 10000
        // are offered and not 22050.
        available = c->lengthFrames - first < buffered ? c->lengthFrames - first : buffered;
        if (c->renderer) {
            uint64_t rendered = deviceBufferEnd(c->device, frameBytes);
            // The buffer may begin later than the frame heard, and it may hold less than the half
            // second. Both ends are fitted to what is really rendered, so copyFrames is not asked
            // for frames the buffer lacks.
            if (first < c->device.first) first = c->device.first;
            available = rendered > first ? (rendered - first < available ? rendered - first : available) : 0;
        }
    }
    setError(errorNone);
    if (bytes == 0) {
        uint64_t ready = available * frameBytes;
        return ready < 0x7FFFFFFFu ? static_cast<DWORD>(ready) : 0x7FFFFFFFu;
    }
    if (!buffer) return fail(errorIllegalParameter, 0xFFFFFFFFu);
    // Whole frames only: 10 bytes of 16-bit stereo give 2 frames and a return value of 8.
    uint32_t frames = bytes / frameBytes;
    if (frames > available) frames = static_cast<uint32_t>(available);
    copyFrames(*c, static_cast<uint8_t*>(buffer), first, frames);
    // Only decoding consumes what it reads. Moving the position of a playing channel here would
    // make it jump ahead of the clock.
    if (c->decoding) c->positionFrames += frames;
    return frames * frameBytes;
}

DWORD __stdcall BASS_ChannelIsActive(BassHandle channel)
{
    Held held;
    logCall("BASS_ChannelIsActive", "0x%X", channel);
    Channel* c = findChannel(channel);
    if (!c) return fail(errorHandle, activeStopped);
    setError(errorNone);
    return activeState(*c);
}

BOOL __stdcall BASS_ChannelPause(BassHandle channel)
{
    Held held;
    logCall("BASS_ChannelPause", "0x%X", channel);
    Channel* c = findChannel(channel);
    if (!c) return fail(errorHandle, FALSE);
    if (c->decoding) return fail(errorIllegalParameter, FALSE);
    if (!c->playing) return fail(errorNotPlaying, FALSE);
    if (!c->paused) {
        // The position must be stored before paused is set, because clockFrame answers with the
        // stored position from then on.
        c->positionFrames = heardFrame(*c);
        c->paused = true;
    }
    setError(errorNone);
    return TRUE;
}

BOOL __stdcall BASS_ChannelResume(BassHandle channel)
{
    Held held;
    logCall("BASS_ChannelResume", "0x%X", channel);
    Channel* c = findChannel(channel);
    if (!c) return fail(errorHandle, FALSE);
    if (!c->paused) return fail(errorNoPause, FALSE);
    c->paused = false;
    // The old anchor dates from before the pause; without a new one the channel would skip ahead
    // by the length of the pause.
    c->anchorSeconds = deviceSeconds();
    setError(errorNone);
    return TRUE;
}

BOOL __stdcall BASS_ChannelSetAttributes(BassHandle channel, int rate, int volume, int pan)
{
    Held held;
    logCall("BASS_ChannelSetAttributes", "0x%X,%d,%d,%d", channel, rate, volume, pan);
    Channel* c = findChannel(channel);
    if (!c) return fail(errorHandle, FALSE);
    // Checked before anything is stored, so a refused call leaves rate and volume as they were
    // too.
    if (pan != bassKeepPan && (pan < -100 || pan > 100)) return fail(errorIllegalParameter, FALSE);
    if (rate != bassKeepValue) c->rate = rate;
    if (volume != bassKeepValue) c->volume = volume;
    if (pan != bassKeepPan) c->pan = pan;
    setError(errorNone);
    return TRUE;
}

int __stdcall BASS_ErrorGetCode()
{
    Held held;
    logCall("BASS_ErrorGetCode");
    // Sets no code of its own, so asking repeatedly gives the same answer.
    return lastError();
}

BOOL __stdcall BASS_SetVolume(DWORD volume)
{
    Held held;
    logCall("BASS_SetVolume", "%lu", volume);
    if (!library.initialised) return fail(errorInit, FALSE);
    if (volume > 100) return fail(errorIllegalParameter, FALSE);
    library.masterVolume = static_cast<int>(volume);
    setError(errorNone);
    return TRUE;
}

BassHandle __stdcall BASS_StreamCreateFile(BOOL fromMemory, const void* file, DWORD offset, DWORD length, DWORD flags)
{
    Held held;
    logCall("BASS_StreamCreateFile", "%d,0x%X,%lu,%lu,%lu", fromMemory, static_cast<unsigned>(reinterpret_cast<uintptr_t>(file)), offset, length, flags);
    if (!library.initialised) return fail(errorInit, 0u);
    auto stream = std::make_unique<Channel>();
    const uint8_t* image = nullptr;
    uint32_t imageBytes = 0;
    if (fromMemory) {
        // Read in place, as the real library does: the caller keeps the image.
        if (!file) return fail(errorIllegalParameter, 0u);
        image = static_cast<const uint8_t*>(file) + offset;
        imageBytes = length ? length : memoryExtent(static_cast<const uint8_t*>(file), offset, maxCopiedBytes);
    } else {
        int error = errorNone;
        // A file is copied into the channel itself, so unlike a stream from memory it does not
        // depend on the caller's storage.
        if (!takeBytes(FALSE, file, offset, length, stream->bytes, error)) return fail(error, 0u);
        image = stream->bytes.data();
        imageBytes = static_cast<uint32_t>(stream->bytes.size());
    }
    WaveFacts wave;
    if (!readWaveFacts(image, imageBytes, wave)) return fail(errorFileFormat, 0u);
    stream->isMusic = false;
    stream->flags = flags;
    stream->autoFree = (flags & flagAutoFree) != 0;
    stream->streamData = image + wave.dataOffset;
    stream->sampleRate = wave.sampleRate;
    stream->channels = wave.channels;
    // Derived from the frame size so that frameBytes gives blockAlign back: 4 bytes over 2
    // channels are 16 bits.
    stream->bitsPerSample = wave.blockAlign * 8 / wave.channels;
    stream->lengthFrames = wave.dataBytes / wave.blockAlign;
    stream->lengthMs = static_cast<uint32_t>(stream->lengthFrames * 1000 / wave.sampleRate);
    setError(errorNone);
    return addChannel(std::move(stream), streamHandleBase).handle;
}

BOOL __stdcall BASS_StreamPlay(BassHandle stream, BOOL flush, DWORD flags)
{
    Held held;
    logCall("BASS_StreamPlay", "0x%X,%d,%lu", stream, flush, flags);
    Channel* c = findChannel(stream);
    if (!c || c->isMusic) return fail(errorHandle, FALSE);
    return startPlaying(*c, flush != 0);
}

} // extern "C"

CONTROL_EXPORT void __cdecl bassStandInFailNextInit()
{
    Held held;
    library.failNextInit = true;
}

CONTROL_EXPORT void __cdecl bassStandInSetNextSongLength(uint32_t milliseconds)
{
    Held held;
    library.haveNextLength = true;
    library.nextLengthMs = milliseconds;
}

CONTROL_EXPORT void __cdecl bassStandInSetTimeFactor(double factor)
{
    Held held;
    // Written as a negated comparison so that a NaN is refused along with zero and negative
    // factors.
    if (!(factor > 0)) return;
    // Every playing channel keeps the frame it is at: re-anchor them on the
    // folded clock so the new speed applies from now on.
    foldClock();
    library.timeFactor = factor;
}

CONTROL_EXPORT void __cdecl bassStandInFailNextGetData(int errorCode)
{
    Held held;
    // A later call replaces a pending code, and 0 cancels it.
    library.failNextGetDataCode = errorCode;
}

CONTROL_EXPORT int __cdecl bassStandInReadLog(char* buffer, int bufferBytes)
{
    Held held;
    int needed = static_cast<int>(library.log.size()) + 1;
    if (buffer && bufferBytes > 0) {
        // One byte is kept for the terminating zero. With a log of 25 bytes and a buffer of 10, 9
        // bytes are copied and 26 is returned, which tells the caller that the text was cut.
        size_t count = library.log.size() < size_t(bufferBytes - 1) ? library.log.size() : size_t(bufferBytes - 1);
        std::memcpy(buffer, library.log.data(), count);
        buffer[count] = 0;
    }
    return needed;
}

CONTROL_EXPORT void __cdecl bassStandInClearLog()
{
    Held held;
    library.log.clear();
}

CONTROL_EXPORT int __cdecl bassStandInGetChannel(uint32_t handle, BassStandInChannel* channel)
{
    Held held;
    // Cleared first, so a handle that names nothing leaves exists and every other field at 0.
    std::memset(channel, 0, sizeof *channel);
    Channel* c = findChannel(handle);
    if (!c) return 0;
    channel->exists = 1;
    channel->isMusic = c->isMusic;
    channel->flags = c->flags;
    channel->decoding = c->decoding;
    channel->active = activeState(*c);
    channel->rate = c->rate;
    channel->volume = c->volume;
    channel->pan = c->pan;
    channel->sampleRate = c->sampleRate;
    channel->channels = c->channels;
    channel->bitsPerSample = c->bitsPerSample;
    channel->lengthMs = c->lengthMs;
    channel->lengthFrames = c->lengthFrames;
    // heardFrame covers both kinds: a decoding channel is never playing, so it answers with the
    // stored next frame.
    channel->positionFrames = heardFrame(*c);
    return 1;
}

CONTROL_EXPORT void __cdecl bassStandInGetDevice(BassStandInDevice* device)
{
    Held held;
    // Ended auto-free channels are removed first, so liveChannels does not count them.
    settleAll();
    device->initialised = library.initialised;
    device->device = library.initialised ? library.device : 0;
    device->rate = library.initialised ? library.rate : 0;
    device->flags = library.initialised ? library.flags : 0;
    device->window = library.initialised ? static_cast<uint32_t>(reinterpret_cast<uintptr_t>(library.window)) : 0;
    device->started = library.started;
    device->masterVolume = library.masterVolume;
    device->liveChannels = static_cast<uint32_t>(library.channels.size());
    device->initCalls = library.initCalls;
    device->lastError = lastError();
}

CONTROL_EXPORT void __cdecl bassStandInReset()
{
    Held held;
    // A device thread may still be running. It finds no playing music on its next round and ends
    // by itself, so nothing waits for it here.
    dropEverything();
    library.timeFactor = 1.0;
    library.masterVolume = 100;
    library.initCalls = 0;
    library.failNextInit = false;
    library.haveNextLength = false;
    library.failNextGetDataCode = 0;
    library.log.clear();
    setError(errorNone);
}
