// The stand-in player's side of the input plug-in record: loading the DLL,
// the main window, the recording callbacks, the DSP stage and the call log.
#include "standins/host/hostHarness.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "standins/host/hostRecords.h"

namespace {

// One instance serves the whole process. `library` and `module` are separate because an adopted
// record has a module but no library, and hostQuit tells the two cases apart by that. The atomic
// members are read inside callbacks on the plug-in's threads; the plain ones have no lock and
// belong to the host's thread.
struct HostState {
    HMODULE library = nullptr;
    In_Module* module = nullptr;
    HWND mainWindow = nullptr;
    std::string lastError;
    // Set by the test's thread, read by the decode thread.
    std::atomic<bool> dspActive{false};
    // Kept as the test passed it; cbDspDoSamples limits it to 1..200 when it is used.
    std::atomic<int> dspFactorPercent{100};
    std::atomic<int> saMode{0};
    std::atomic<int> vsaMode{0};
};
HostState host;

// Callbacks arrive on the decode and timer threads while the test reads the
// log on the host's thread: every access goes through this lock.
std::mutex callLock;
std::vector<HostCall> calls;
// Outside callLock: changed with interlocked operations instead.
LONG endMessages = 0;

// The player's own main window class, by which installers and other programs
// find a running player.
const char mainWindowClass[] = "Winamp v1.x";

// Puts the value together from two bytes, low byte first, so `at` needs no alignment. Bytes FF FF
// give 65535, which the cast turns into -1.
int16_t readSample16(const uint8_t* at) {
    return static_cast<int16_t>(at[0] | (at[1] << 8));
}

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == hostSongEndedMessage) {
        // The count rises before the record is appended, so another thread may briefly see the new
        // count without its log entry.
        InterlockedIncrement(&endMessages);
        recordHostCall("Main.SongEnded", {static_cast<intptr_t>(wParam), static_cast<intptr_t>(lParam)});
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

bool createMainWindow() {
    // The window outlives hostQuit and is reused by later loads, so the thread that first created
    // it stays the host's thread.
    if (host.mainWindow) return true;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = mainWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = mainWindowClass;
    windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassA(&windowClass);  // fails harmlessly when already registered
    host.mainWindow = CreateWindowExA(0, mainWindowClass, "Winamp (Tarnwick stand-in)", WS_OVERLAPPEDWINDOW,
                                      40, 40, 320, 120, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    return host.mainWindow != nullptr;
}

// --- The callbacks, as the player lends them. All cdecl, like the record.

void cbSAVSAInit(int maxLatencyMs, int sampleRate) { recordHostCall("SAVSAInit", {maxLatencyMs, sampleRate}); }
void cbSAVSADeInit() { recordHostCall("SAVSADeInit", {}); }
// The callback is not told how long the block is, so it counts on at least hostRecordedFrames
// frames: for 16-bit stereo 4 * 2 * 2 = 16 bytes are read.
void cbSAAddPCMData(void* pcm, int channels, int bits, int timestampMs) {
    recordHostCall("SAAddPCMData", {reinterpret_cast<intptr_t>(pcm), channels, bits, timestampMs}, pcm,
                   hostRecordedFrames * channels * (bits / 8), bits, channels);
}
int cbSAGetMode() {
    recordHostCall("SAGetMode", {});
    return host.saMode;
}
void cbSAAdd(void* data, int timestamp, int csa) {
    recordHostCall("SAAdd", {reinterpret_cast<intptr_t>(data), timestamp, csa});
}
void cbVSAAddPCMData(void* pcm, int channels, int bits, int timestampMs) {
    recordHostCall("VSAAddPCMData", {reinterpret_cast<intptr_t>(pcm), channels, bits, timestampMs}, pcm,
                   hostRecordedFrames * channels * (bits / 8), bits, channels);
}
int cbVSAGetMode(int* specChannels, int* waveChannels) {
    recordHostCall("VSAGetMode", {reinterpret_cast<intptr_t>(specChannels), reinterpret_cast<intptr_t>(waveChannels)});
    // Either pointer may be null. Both channel counts are answered as 0, whatever the mode.
    if (specChannels) *specChannels = 0;
    if (waveChannels) *waveChannels = 0;
    return host.vsaMode;
}
void cbVSAAdd(void* data, int timestamp) { recordHostCall("VSAAdd", {reinterpret_cast<intptr_t>(data), timestamp}); }
void cbVSASetInfo(int sampleRate, int channels) { recordHostCall("VSASetInfo", {sampleRate, channels}); }
int cbDspIsActive() {
    recordHostCall("dsp_isactive", {});
    return host.dspActive ? 1 : 0;
}

// Rewrites the block in place to factor% of its frames: output frame j is
// input frame j * 100 / factor, so 200 repeats every frame once. The result
// never exceeds twice the input, the room the player promises a DSP.
int cbDspDoSamples(short* samples, int frames, int bits, int channels, int sampleRate) {
    int frameBytes = channels * (bits / 8);
    // Logged before the block is rewritten, so the record shows the plug-in's own samples. A block
    // shorter than four frames is read only to its end.
    recordHostCall("dsp_dosamples", {reinterpret_cast<intptr_t>(samples), frames, bits, channels, sampleRate}, samples,
                   std::min(frames, hostRecordedFrames) * frameBytes, bits, channels);
    int factor = host.dspFactorPercent;
    if (!samples || frames <= 0 || frameBytes <= 0 || factor == 100) return frames;
    // A factor of 0 or less becomes 1, which also keeps the division below from dividing by zero.
    factor = std::max(1, std::min(factor, 200));
    // Widened to 64 bits so the product cannot overflow. The division rounds down: 3 frames at 50%
    // give 1.
    int outFrames = static_cast<int>(static_cast<int64_t>(frames) * factor / 100);
    auto* bytes = reinterpret_cast<uint8_t*>(samples);
    // The output overwrites the input, so the frames are read from a copy. At 200%, output frame 1
    // repeats input frame 0 and lands on input frame 1, which outputs 2 and 3 still need.
    std::vector<uint8_t> input(bytes, bytes + static_cast<size_t>(frames) * frameBytes);
    for (int j = 0; j < outFrames; ++j) {
        // At 150%, 4 frames become 6, taken from input frames 0, 0, 1, 2, 2, 3. Rounding down
        // keeps `from` below `frames`.
        int from = static_cast<int>(static_cast<int64_t>(j) * 100 / factor);
        std::copy_n(&input[static_cast<size_t>(from) * frameBytes], frameBytes, bytes + static_cast<size_t>(j) * frameBytes);
    }
    return outFrames;
}
void cbSetInfo(int bitrate, int sampleRate, int stereo, int synched) {
    recordHostCall("SetInfo", {bitrate, sampleRate, stereo, synched});
}

// Needs the main window to exist already, and must run before Init so the plug-in finds its
// callbacks in place. For an adopted record host.library is null, so hostAdoptModule sets the
// instance again afterwards.
void fillHostMembers(In_Module* module) {
    module->hMainWindow = host.mainWindow;
    module->hDllInstance = host.library;
    module->SAVSAInit = cbSAVSAInit;
    module->SAVSADeInit = cbSAVSADeInit;
    module->SAAddPCMData = cbSAAddPCMData;
    module->SAGetMode = cbSAGetMode;
    module->SAAdd = cbSAAdd;
    module->VSAAddPCMData = cbVSAAddPCMData;
    module->VSAGetMode = cbVSAGetMode;
    module->VSAAdd = cbVSAAdd;
    module->VSASetInfo = cbVSASetInfo;
    module->dsp_isactive = cbDspIsActive;
    module->dsp_dosamples = cbDspDoSamples;
    module->SetInfo = cbSetInfo;
    module->outMod = outputModule();
}

bool failLoad(const std::string& reason) {
    host.lastError = reason;
    if (host.library) FreeLibrary(host.library);
    host.library = nullptr;
    host.module = nullptr;
    return false;
}

}  // namespace

// Copies the sample values at once, because the caller may reuse or rewrite its buffer after the
// call. A null or empty block, or a bit depth other than 8 or 16, leaves firstFrames empty, but
// the call is still logged.
void recordHostCall(const char* name, std::initializer_list<intptr_t> args, const void* block, int blockBytes,
                    int bits, int channels) {
    HostCall call;
    call.name = name;
    call.args.assign(args.begin(), args.end());
    call.threadId = GetCurrentThreadId();
    call.tickMs = GetTickCount();
    if (block && blockBytes > 0 && (bits == 8 || bits == 16) && channels > 0) {
        const auto* bytes = static_cast<const uint8_t*>(block);
        int sampleBytes = bits / 8;
        // Counts samples, not frames: 16 bytes of 16-bit stereo give min(8, 4 * 2) = 8 values,
        // left and right in turn.
        int count = std::min(blockBytes / sampleBytes, hostRecordedFrames * channels);
        for (int i = 0; i < count; ++i)
            call.firstFrames.push_back(bits == 16 ? readSample16(bytes + 2 * i) : bytes[i]);
    }
    // The lock covers only the append, so callbacks hold each other up briefly. Records stand in
    // the order they were appended, which can differ slightly from the order of tickMs across
    // threads.
    std::lock_guard<std::mutex> guard(callLock);
    calls.push_back(std::move(call));
}

namespace {

// Takes the record of the library just loaded (`name` for messages).
bool takeLoadedRecord(const std::string& name) {
    // The message reports the error code of the failed load, so no other Windows call may come
    // between the load and this line.
    if (!host.library)
        return failLoad("cannot load " + name + " (error " + std::to_string(GetLastError()) + ")");
    using GetModule = In_Module* (*)();
    auto getModule = reinterpret_cast<GetModule>(reinterpret_cast<void*>(GetProcAddress(host.library, "winampGetInModule2")));
    if (!getModule) return failLoad(name + " does not export winampGetInModule2");
    In_Module* module = getModule();
    if (!module) return failLoad("winampGetInModule2 returned no record");
    // Checked before anything is written, since fillHostMembers relies on the record having the
    // layout of this version.
    if (module->version != inModuleVersion) {
        char reason[96];
        // With two numbers of up to eight hex digits the text takes at most 60 bytes, zero
        // included.
        wsprintfA(reason, "the plug-in's record has version 0x%X, not 0x%X", module->version, inModuleVersion);
        return failLoad(reason);
    }
    host.module = module;
    fillHostMembers(module);
    return true;
}

} // namespace

bool hostLoadPlugin(const char* dllPath, ImportSearch search) {
    host.lastError.clear();
    if (host.library) return failLoad("a plug-in is already loaded");
    if (!createMainWindow()) return failLoad("cannot create the main window");
    char fullPath[MAX_PATH] = {};
    DWORD length = GetFullPathNameA(dllPath, MAX_PATH, fullPath, nullptr);
    // GetFullPathNameA returns 0 on failure and the size it needs when the buffer is too small; in
    // neither case is fullPath usable.
    if (length == 0 || length >= MAX_PATH) return failLoad(std::string("cannot resolve ") + dllPath);
    // The altered search order looks in the folder named by the path, so it needs the absolute
    // path made above.
    host.library = search == ImportSearch::playerFolder ? LoadLibraryA(fullPath)
                                                        : LoadLibraryExA(fullPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return takeLoadedRecord(dllPath);
}

// Follows the same steps as hostLoadPlugin. Its messages name no path, because lastError is a
// narrow string that may not be able to hold it.
bool hostLoadPluginWide(const wchar_t* dllPath, ImportSearch search) {
    host.lastError.clear();
    if (host.library) return failLoad("a plug-in is already loaded");
    if (!createMainWindow()) return failLoad("cannot create the main window");
    wchar_t fullPath[MAX_PATH] = {};
    DWORD length = GetFullPathNameW(dllPath, MAX_PATH, fullPath, nullptr);
    if (length == 0 || length >= MAX_PATH) return failLoad("cannot resolve a wide path");
    host.library = search == ImportSearch::playerFolder ? LoadLibraryW(fullPath)
                                                        : LoadLibraryExW(fullPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    return takeLoadedRecord("the plug-in of a wide path");
}

// `module` must not be null. host.library stays null, so a later adoption simply replaces this
// record.
bool hostAdoptModule(In_Module* module) {
    host.lastError.clear();
    if (host.library) {
        host.lastError = "a plug-in is already loaded";
        return false;
    }
    if (!createMainWindow()) {
        host.lastError = "cannot create the main window";
        return false;
    }
    host.module = module;
    fillHostMembers(module);
    // Must follow fillHostMembers, which has just stored the null library here.
    module->hDllInstance = GetModuleHandleA(nullptr);
    return true;
}

void hostInit() {
    if (host.module && host.module->Init) host.module->Init();
}

// Quit has to run while its code is still mapped, so the library is freed after it. An adopted
// record has no library and returns at the first line.
void hostQuit() {
    if (!host.library) return;
    if (host.module && host.module->Quit) host.module->Quit();
    FreeLibrary(host.library);
    host.library = nullptr;
    host.module = nullptr;
}

std::string hostLastError() { return host.lastError; }
In_Module* hostModule() { return host.module; }
// Creates the window if there is none yet, which makes the calling thread the host's thread.
HWND hostMainWindow() {
    createMainWindow();
    return host.mainWindow;
}
HINSTANCE hostPluginInstance() { return host.library; }

void hostPumpMessages(int milliseconds) {
    hostPumpUntil([] { return false; }, milliseconds);
}

// Sees messages of the calling thread's windows only. Waiting messages are dispatched before
// done() is asked, so it can depend on their effects, and it is asked at least once even with a
// timeout of 0.
bool hostPumpUntil(std::function<bool()> done, int timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (done()) return true;
        // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= static_cast<DWORD>(timeoutMs)) return false;
        // Wakes early for a message, and otherwise after 5 ms at most, so that done() also notices
        // changes made by other threads. The last wait is shortened to the time left: 2 ms when 10
        // of 12 have passed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, std::min<DWORD>(5, timeoutMs - elapsed), QS_ALLINPUT);
    }
}

int hostEndMessageCount() { return static_cast<int>(endMessages); }

// Returns a copy, so the test can walk through it while callbacks go on appending.
std::vector<HostCall> hostCalls() {
    std::lock_guard<std::mutex> guard(callLock);
    return calls;
}

std::vector<HostCall> hostCallsNamed(const std::string& name) {
    std::lock_guard<std::mutex> guard(callLock);
    std::vector<HostCall> found;
    for (const HostCall& call : calls)
        if (call.name == name) found.push_back(call);
    return found;
}

int hostCallCount(const std::string& name) {
    std::lock_guard<std::mutex> guard(callLock);
    return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const HostCall& c) { return c.name == name; }));
}

// Resets the end message count along with the log, so both cover the same stretch of a test.
void hostClearCalls() {
    std::lock_guard<std::mutex> guard(callLock);
    calls.clear();
    InterlockedExchange(&endMessages, 0);
}

// `active` changes only what dsp_isactive answers; cbDspDoSamples applies the factor whenever it
// is called. The two values are stored one after the other, not as a pair.
void hostSetDsp(bool active, int framesFactorPercent) {
    host.dspActive = active;
    host.dspFactorPercent = framesFactorPercent;
}

void hostSetVisualisationModes(int saMode, int vsaMode) {
    host.saMode = saMode;
    host.vsaMode = vsaMode;
}
