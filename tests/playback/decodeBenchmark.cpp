// Benchmark of the decode thread, run under Wine, in decode mode at 44100 Hz,
// stereo, 16-bit: the plug-in's own processor time per second of audio,
// measured in nanoseconds on a thread whose stand-ins cost next to nothing;
// the thread's whole time with the recording stand-ins; and how many passes
// a seek takes to reach the output. The plug-in's own time is measured twice:
// with an output that takes every block at once (the thread never waits),
// and paced, with an output that takes blocks only as real time passes, as
// real playback does, so that the thread's polling while it waits counts.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "playback/playbackSession.h"
#include "support/testFiles.h"

namespace {

// The stand-in output keeps everything written since it opened: songs of five
// minutes, played several times, keep that within a 32-bit process.
constexpr uint32_t songSeconds = 300;
constexpr int songRuns = 4;
constexpr int blockBytes = 576 * 4;

double threadCpuMs(HANDLE thread);

// The step in which the system counts a thread's processor time.
double clockStepMs()
{
    double first = threadCpuMs(GetCurrentThread());
    double next = first;
    while (next == first) next = threadCpuMs(GetCurrentThread());
    double second = next;
    while (next == second) next = threadCpuMs(GetCurrentThread());
    return next - second;
}

double threadCpuMs(HANDLE thread)
{
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return -1.0;
    auto ms = [](const FILETIME& t) {
        return static_cast<double>((static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000.0;
    };
    return ms(kernel) + ms(user);
}

// Linux system calls made straight from the Windows program (Wine runs it
// as a Linux process of 32 bits, whose kernel takes them through int 0x80):
// the thread clocks of the kernel count every thread's processor time in
// nanoseconds, where the Windows thread times come in steps of 10 ms.
constexpr long linuxGetTid = 224;
constexpr long linuxClockGetTime = 265;

long linuxSystemCall(long number, long first, long second)
{
#if defined(__i386__)
    long result;
    __asm__ volatile("int $0x80" : "=a"(result) : "a"(number), "b"(first), "c"(second) : "memory");
    return result;
#else
    (void)number, (void)first, (void)second;
    return -38;  // no such call
#endif
}

// The calling thread's id in the kernel, or a negative number.
long ownKernelThreadId()
{
    return linuxSystemCall(linuxGetTid, 0, 0);
}

// Nanoseconds the thread (of this process) has run on a processor, exact at
// the moment of the call, or -1. The clock of a thread is named by its id:
// ((~id) << 3) | 6 (a per-thread clock of the scheduler's exact runtime).
int64_t threadRunNs(long kernelThreadId)
{
    struct { int32_t seconds; int32_t nanoseconds; } time = {0, 0};
    long clock = (~kernelThreadId << 3) | 6;
    if (linuxSystemCall(linuxClockGetTime, clock, reinterpret_cast<long>(&time)) != 0) return -1;
    return static_cast<int64_t>(time.seconds) * 1000000000 + time.nanoseconds;
}

typedef BOOL(__stdcall* InitFunction)(int, DWORD, DWORD, HWND);
typedef DWORD(__stdcall* LoadFunction)(BOOL, const void*, DWORD, DWORD, DWORD);
typedef DWORD(__stdcall* GetDataFunction)(DWORD, void*, DWORD);
typedef void(__stdcall* FreeFunction)();

// The stand-in library's own cost of rendering the song, block by block, on
// this thread.
double renderCostMs(PlaybackSession& session, const std::vector<uint8_t>& module)
{
    HMODULE bass = GetModuleHandleA("BASS.dll");
    auto init = reinterpret_cast<InitFunction>(reinterpret_cast<void*>(GetProcAddress(bass, "BASS_Init")));
    auto load = reinterpret_cast<LoadFunction>(reinterpret_cast<void*>(GetProcAddress(bass, "BASS_MusicLoad")));
    auto getData = reinterpret_cast<GetDataFunction>(reinterpret_cast<void*>(GetProcAddress(bass, "BASS_ChannelGetData")));
    auto freeLibrary = reinterpret_cast<FreeFunction>(reinterpret_cast<void*>(GetProcAddress(bass, "BASS_Free")));
    init(-2, 44100, 0, nullptr);
    session.nextSongLength(songSeconds * 1000);
    DWORD music = load(TRUE, module.data(), 0, static_cast<DWORD>(module.size()), 0x202000);
    std::vector<uint8_t> block(blockBytes);
    // The kernel's clock of this thread where it can be read (exact), else
    // the system's thread times.
    long self = ownKernelThreadId();
    bool exact = self > 0 && threadRunNs(self) >= 0;
    double start = exact ? static_cast<double>(threadRunNs(self)) / 1e6 : threadCpuMs(GetCurrentThread());
    while (static_cast<int>(getData(music, block.data(), blockBytes)) >= 0) {
    }
    double end = exact ? static_cast<double>(threadRunNs(self)) / 1e6 : threadCpuMs(GetCurrentThread());
    double cost = end - start;
    freeLibrary();
    session.bass().clearLog();
    return cost;
}

// The stand-in player's cost of the callbacks and output calls the decode
// thread makes for each block, on this thread.
double hostCostMs()
{
    In_Module& plugin = *hostModule();
    Out_Module& out = *plugin.outMod;
    std::vector<uint8_t> block(blockBytes);
    out.Open(44100, 2, 16, -1, -1);
    hostClearCalls();
    uint32_t blocks = songSeconds * 44100 / 576;
    double start = threadCpuMs(GetCurrentThread());
    for (uint32_t i = 0; i < blocks; ++i) {
        if (i % 10000 == 0) hostClearCalls();
        out.CanWrite();
        plugin.dsp_isactive();
        plugin.SAAddPCMData(block.data(), 2, 16, 0);
        plugin.VSAAddPCMData(block.data(), 2, 16, 0);
        plugin.dsp_isactive();
        out.Write(reinterpret_cast<char*>(block.data()), blockBytes);
    }
    double cost = threadCpuMs(GetCurrentThread()) - start;
    out.Close();
    hostClearCalls();
    return cost;
}

TEST(DecodeBenchmark, ProcessorTimePerSecondOfAudio)
{
    PlaybackSession session;
    ASSERT_TRUE(session.start(decodeModeSettings(), 1e6, 2000));
    std::string song = session.moduleFile("bench.it");
    std::vector<uint8_t> module = readWholeFile(song);

    double renderMs = 0;
    double hostMs = 0;
    double threadMs = 0;
    for (int run = 0; run < songRuns; ++run) {
        renderMs += renderCostMs(session, module);
        hostMs += hostCostMs();

        ASSERT_EQ(session.play(song, songSeconds * 1000), 0);
        ASSERT_TRUE(hostPumpUntil([] { return hostCallCount("SAAddPCMData") > 0; }, 5000));
        HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, hostCallsNamed("SAAddPCMData").front().threadId);
        ASSERT_TRUE(thread != nullptr);
        // The records of every block would only cost memory: drop them as they come.
        ASSERT_TRUE(hostPumpUntil([] {
            if (hostEndMessageCount() >= 1) return true;
            if (hostCallCount("Out.Write") > 10000) hostClearCalls();
            return false;
        }, 300000));
        WaitForSingleObject(thread, 5000);
        threadMs += threadCpuMs(thread);
        CloseHandle(thread);
        session.plugin().Stop();
        hostClearCalls();
    }
    const double audioSeconds = static_cast<double>(songSeconds) * songRuns;
    // No share of the plug-in's own is made up from these: the stand-ins'
    // costs, measured on another thread, are no part of this thread's time
    // that could be taken off it (see PluginsOwnTimeInNanoseconds).
    std::printf("decode thread with the recording stand-ins, %.0f s of audio: %.1f ms processor time in all\n",
                audioSeconds, threadMs);
    std::printf("  = %.4f %% of one core, in steps of %.1f ms; the stand-in library renders the song in %.1f ms and the\n",
                100.0 * threadMs / (audioSeconds * 1000.0), clockStepMs(), renderMs);
    std::printf("  stand-in player takes the callbacks and output calls in %.1f ms, each on a thread of its own\n", hostMs);
}

// ---------------------------------------------------------------------------
// The plug-in's own time. The decode thread runs with stand-ins whose calls
// cost next to nothing: an output that takes every block at once and keeps
// nothing, callbacks that return at once, and, in place of the library's
// BASS_ChannelGetData (the plug-in's import of it redirected), a function
// that hands out the song's blocks without writing them. The thread's
// processor time is then the plug-in's and these few instructions', read in
// nanoseconds from the kernel's clock of the thread.

constexpr uint32_t freeSongSeconds = 3600;
constexpr int freeSongRuns = 4;
constexpr uint32_t freeSongBlocks = freeSongSeconds * 44100 / 576;

// The paced song: played in real time, with a second of audio buffered.
constexpr uint32_t pacedSongSeconds = 30;
constexpr uint32_t pacedSongBlocks = pacedSongSeconds * 44100 / 576;
constexpr double pacedBufferBlocks = 44100.0 / 576;

// Written by the benchmark's thread, read by the decode thread, and back.
struct FreeRun {
    std::atomic<bool> roomGiven{false};  // the output takes blocks only once the first reading is taken
    std::atomic<bool> ended{false};      // the last block has been handed out and the thread drains
    std::atomic<bool> released{false};   // the output plays on until the second reading is taken
    std::atomic<uint32_t> blocksLeft{0};
    std::atomic<long> kernelThreadId{0}; // the decode thread's id in the kernel, once it has asked for room
    std::atomic<bool> paced{false};      // room only as real time passes, from `pacedFrom` on
    std::atomic<int64_t> pacedFrom{0};   // performance counter when the room was first given
    std::atomic<uint32_t> blocksWritten{0};
};
FreeRun freeRun;

DWORD __stdcall freeGetData(DWORD, void*, DWORD length)
{
    uint32_t left = freeRun.blocksLeft.load(std::memory_order_relaxed);
    if (left == 0) return static_cast<DWORD>(-1);  // the end, as the library reports it
    freeRun.blocksLeft.store(left - 1, std::memory_order_relaxed);
    return length;
}

int64_t performanceCounter()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

// Paced: the blocks a real-time output has room for by now, its second of
// buffer included.
bool pacedRoom()
{
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    const double seconds = static_cast<double>(performanceCounter() - freeRun.pacedFrom.load(std::memory_order_relaxed)) /
                           static_cast<double>(frequency.QuadPart);
    return freeRun.blocksWritten.load(std::memory_order_relaxed) < seconds * 44100.0 / 576 + pacedBufferBlocks;
}

int freeCanWrite()
{
    if (freeRun.kernelThreadId.load() == 0) freeRun.kernelThreadId = ownKernelThreadId();
    if (!freeRun.roomGiven.load(std::memory_order_relaxed)) return 0;
    if (freeRun.paced.load(std::memory_order_relaxed) && !pacedRoom()) return 0;
    return 1 << 20;
}
int freeIsPlaying()
{
    freeRun.ended = true;
    return freeRun.released.load() ? 0 : 1;
}
int freeWrite(char*, int)
{
    freeRun.blocksWritten.fetch_add(1, std::memory_order_relaxed);
    return 0;
}
int freeOpen(int, int, int, int, int) { return 0; }
void freeNothing() {}
void freeSetInt(int) {}
int freePause(int) { return 0; }
int freeTime() { return 0; }
void freeAddPcm(void*, int, int, int) {}
int freeDspInactive() { return 0; }

// The slot of the module's import address table through which it calls
// `function` of `library`, or null.
void** importSlot(HMODULE module, const char* library, const char* function)
{
    uint8_t* base = reinterpret_cast<uint8_t*>(module);
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) return nullptr;
    for (auto* entry = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress); entry->Name; ++entry) {
        if (lstrcmpiA(reinterpret_cast<char*>(base + entry->Name), library) != 0 || entry->OriginalFirstThunk == 0) continue;
        auto* names = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            auto* byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char*>(byName->Name), function) == 0) return reinterpret_cast<void**>(&slots->u1.Function);
        }
    }
    return nullptr;
}

void* exchangeSlot(void** slot, void* value)
{
    DWORD protection = 0;
    VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection);
    void* previous = *slot;
    *slot = value;
    VirtualProtect(slot, sizeof *slot, protection, &protection);
    return previous;
}

// The free stand-ins' own cost for one block, on this thread: the calls a
// decode pass makes (room, DSP check twice, data, both visualisations, write).
double freeStandInsNsPerBlock()
{
    auto getData = &freeGetData;
    const int blocks = 2000000;
    freeRun.blocksLeft = blocks;
    char block[4];
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&start);
    for (int i = 0; i < blocks; ++i) {
        volatile int sink = freeCanWrite() + freeDspInactive() + freeDspInactive();
        sink = sink + static_cast<int>(getData(0, block, 4));
        freeAddPcm(block, 2, 16, i);
        freeAddPcm(block, 2, 16, i);
        sink = sink + freeWrite(block, 4);
    }
    QueryPerformanceCounter(&end);
    return 1e9 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart) / blocks;
}

// Plays a free song of `blocks` blocks `runs` times through the plug-in with
// the free stand-ins in place, paced or not, and gives the decode thread's
// time of each run; fewer runs when one did not finish or the thread's clock
// could not be read. The session runs with an output clock that stands still.
std::vector<int64_t> pluginsOwnRunsNs(PlaybackSession& session, int runs, uint32_t blocks, bool paced)
{
    std::vector<int64_t> runNs;
    In_Module& plugin = session.plugin();
    std::string song = session.moduleFile("free.it");
    void** getDataSlot = importSlot(plugin.hDllInstance, "BASS.dll", "BASS_ChannelGetData");
    if (!getDataSlot) {
        std::printf("the plug-in's import of BASS_ChannelGetData is not where it should be\n");
        return runNs;
    }

    Out_Module freeOutput = *plugin.outMod;
    freeOutput.Open = freeOpen;
    freeOutput.Close = freeNothing;
    freeOutput.Write = freeWrite;
    freeOutput.CanWrite = freeCanWrite;
    freeOutput.IsPlaying = freeIsPlaying;
    freeOutput.Pause = freePause;
    freeOutput.SetVolume = freeSetInt;
    freeOutput.SetPan = freeSetInt;
    freeOutput.Flush = freeSetInt;
    freeOutput.GetOutputTime = freeTime;
    freeOutput.GetWrittenTime = freeTime;
    Out_Module* recordingOutput = plugin.outMod;
    auto saAdd = plugin.SAAddPCMData;
    auto vsaAdd = plugin.VSAAddPCMData;
    auto dspActive = plugin.dsp_isactive;
    plugin.outMod = &freeOutput;
    plugin.SAAddPCMData = freeAddPcm;
    plugin.VSAAddPCMData = freeAddPcm;
    plugin.dsp_isactive = freeDspInactive;
    void* libraryGetData = exchangeSlot(getDataSlot, reinterpret_cast<void*>(&freeGetData));

    for (int run = 0; run < runs; ++run) {
        freeRun.roomGiven = false;
        freeRun.ended = false;
        freeRun.released = false;
        freeRun.kernelThreadId = 0;
        freeRun.blocksLeft = blocks;
        freeRun.paced = paced;
        freeRun.blocksWritten = 0;
        int endsBefore = hostEndMessageCount();
        if (session.play(song, freeSongSeconds * 1000) != 0) {
            std::printf("run %d: Play failed\n", run);
            break;
        }
        // The thread waits for room: its time counts from here.
        if (!hostPumpUntil([] { return freeRun.kernelThreadId.load() != 0; }, 5000) || freeRun.kernelThreadId < 0) {
            std::printf("run %d: the decode thread's kernel id could not be read\n", run);
            break;
        }
        hostPumpMessages(100);
        long thread = freeRun.kernelThreadId;
        int64_t startNs = threadRunNs(thread);
        freeRun.pacedFrom = performanceCounter();
        freeRun.roomGiven = true;
        bool ended = hostPumpUntil([] { return freeRun.ended.load(); }, 120000);
        hostPumpMessages(30);
        int64_t endNs = threadRunNs(thread);
        freeRun.released = true;
        hostPumpUntil([&] { return hostEndMessageCount() > endsBefore; }, 5000);
        plugin.Stop();
        if (!ended || startNs < 0 || endNs < startNs) {
            std::printf("run %d: thread %ld, ended %d, readings %lld and %lld ns\n", run, thread, ended ? 1 : 0,
                        static_cast<long long>(startNs), static_cast<long long>(endNs));
            break;
        }
        runNs.push_back(endNs - startNs);
    }
    exchangeSlot(getDataSlot, libraryGetData);
    plugin.outMod = recordingOutput;
    plugin.SAAddPCMData = saAdd;
    plugin.VSAAddPCMData = vsaAdd;
    plugin.dsp_isactive = dspActive;
    hostClearCalls();
    return runNs;
}

TEST(DecodeBenchmark, PluginsOwnTimeInNanoseconds)
{
    PlaybackSession session;
    ASSERT_TRUE(session.start(decodeModeSettings(), 0.0, 2000));
    std::vector<int64_t> runNs = pluginsOwnRunsNs(session, freeSongRuns, freeSongBlocks, false);
    ASSERT_EQ(runNs.size(), static_cast<size_t>(freeSongRuns)) << "a run did not finish, or the thread's clock could not be read";

    int64_t totalNs = 0;
    for (int64_t ns : runNs) totalNs += ns;
    const double audioSeconds = static_cast<double>(freeSongSeconds) * freeSongRuns;
    const double blocks = static_cast<double>(freeSongBlocks) * freeSongRuns;
    const double sharePercent = 100.0 * static_cast<double>(totalNs) / (audioSeconds * 1e9);
    std::printf("plug-in's own time: decode thread with stand-ins that cost next to nothing, %.0f s of audio in %d runs:\n",
                audioSeconds, freeSongRuns);
    std::printf("  %.3f ms processor time = %.1f ns a block\n", static_cast<double>(totalNs) / 1e6,
                static_cast<double>(totalNs) / blocks);
    std::printf("%-58s %.5f %%  (target at most 0.1 %%)\n", "plug-in's own share of one core, decode mode", sharePercent);
    std::printf("  runs:");
    for (int64_t ns : runNs) std::printf(" %.3f ms", static_cast<double>(ns) / 1e6);
    std::printf("\n  read from the kernel's clock of the thread, exact at each reading, resolution 1 ns; the figure\n");
    std::printf("  includes the stand-ins' seven calls a block, which take about %.1f ns a block on this thread\n",
                freeStandInsNsPerBlock());
}

// Paced as real playback is: the output takes a block only once real time
// has played one (with a second buffered), so the thread spends the song
// waiting for room, and its polling is counted.
TEST(DecodeBenchmark, PluginsOwnTimePacedInRealTime)
{
    PlaybackSession session;
    ASSERT_TRUE(session.start(decodeModeSettings(), 0.0, 2000));
    std::vector<int64_t> runNs = pluginsOwnRunsNs(session, 1, pacedSongBlocks, true);
    ASSERT_EQ(runNs.size(), 1u) << "the run did not finish, or the thread's clock could not be read";
    const double sharePercent = 100.0 * static_cast<double>(runNs[0]) / (pacedSongSeconds * 1e9);
    std::printf("plug-in's own time, paced: %u s of audio taken by the output in real time, %.3f ms processor time\n",
                pacedSongSeconds, static_cast<double>(runNs[0]) / 1e6);
    std::printf("  = %.1f us per second of audio, the thread's waits for room included\n",
                static_cast<double>(runNs[0]) / 1e3 / pacedSongSeconds);
    std::printf("%-58s %.5f %%  (target at most 0.1 %%)\n", "plug-in's own share of one core, decode mode, paced", sharePercent);
}

TEST(DecodeBenchmark, PassesFromSeekToTheFirstBlockOfTheNewPosition)
{
    PlaybackSession session;
    ASSERT_TRUE(session.start(decodeModeSettings(), 0.0, 500));
    std::string song = session.moduleFile("bench-seek.it");
    ASSERT_EQ(session.play(song, 120000), 0);
    hostPumpMessages(200);
    int most = 0;
    int total = 0;
    const int seeks = 40;
    for (int k = 1; k <= seeks; ++k) {
        size_t marker = hostCalls().size();
        session.plugin().SetOutputTime(k * 1000 + 123);
        int passes = -1;
        hostPumpUntil([&] {
            std::vector<HostCall> calls = hostCalls();
            int canWrite = 0;
            for (size_t i = marker; i < calls.size(); ++i) {
                // The room check opens every pass that gets as far as it.
                if (calls[i].name == "Out.CanWrite") ++canWrite;
                if (calls[i].name == "VSAAddPCMData" && calls[i].args[3] == k * 1000) {
                    passes = canWrite;
                    return true;
                }
            }
            return false;
        }, 2000);
        ASSERT_GE(passes, 1) << "seek " << k << " not served";
        most = passes > most ? passes : most;
        total += passes;
        hostPumpMessages(60);
    }
    session.plugin().Stop();
    std::printf("seek to first block of the new position: %.2f passes on average, %d at most, over %d seeks\n",
                static_cast<double>(total) / seeks, most, seeks);
    std::printf("  (1 pass: served on the next pass; 2: the request came in between a pass's seek step and its room check)\n");
}

} // namespace

namespace {

uint32_t itU32(const std::vector<uint8_t>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

void putItU32(std::vector<uint8_t>& b, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The IT module with its played orders repeated `times` times (at most 255
// orders): a longer song of the same music. Every file offset behind the
// order list moves by the orders added.
std::vector<uint8_t> repeatOrders(const std::vector<uint8_t>& it, int times)
{
    const size_t ordersAt = 192;
    uint16_t orderCount = it[32] | (it[33] << 8);
    uint32_t pointers = (it[34] | (it[35] << 8)) + (it[36] | (it[37] << 8)) + (it[38] | (it[39] << 8));
    std::vector<uint8_t> played;
    for (size_t i = 0; i < orderCount && it[ordersAt + i] != 255; ++i) played.push_back(it[ordersAt + i]);
    std::vector<uint8_t> orders;
    for (int t = 0; t < times && orders.size() + played.size() < 255; ++t) orders.insert(orders.end(), played.begin(), played.end());
    orders.push_back(255);
    uint32_t shift = static_cast<uint32_t>(orders.size() - orderCount);
    std::vector<uint8_t> out(it.begin(), it.begin() + ordersAt);
    out[32] = static_cast<uint8_t>(orders.size());
    out[33] = static_cast<uint8_t>(orders.size() >> 8);
    out.insert(out.end(), orders.begin(), orders.end());
    out.insert(out.end(), it.begin() + ordersAt + orderCount, it.end());
    size_t table = ordersAt + orders.size();
    for (uint32_t i = 0; i < pointers; ++i)
        if (uint32_t at = itU32(out, table + 4 * i)) putItU32(out, table + 4 * i, at + shift);
    if (uint32_t message = itU32(out, 56)) putItU32(out, 56, message + shift);
    uint32_t instruments = out[34] | (out[35] << 8), samples = out[36] | (out[37] << 8);
    for (uint32_t i = 0; i < samples; ++i) {
        uint32_t header = itU32(out, table + 4 * (instruments + i));
        putItU32(out, header + 0x48, itU32(out, header + 0x48) + shift);
    }
    return out;
}

struct DecodeRuns {
    double threadMs = 0;  // the decode thread, in all
    double renderMs = 0;  // the stand-in library rendering the same song, alone
    uint32_t blocks = 0;
    double seconds() const { return blocks * 576.0 / 44100.0; }
};

// Plays `song` through the plug-in `runs` times in decode mode and measures
// the decode thread and, apart, what the renderer spends on the same song.
void measureDecodeRuns(PlaybackSession& session, const std::string& song, const std::vector<uint8_t>& module,
                       int runs, DecodeRuns& result)
{
    for (int run = 0; run < runs; ++run) {
        result.renderMs += renderCostMs(session, module);
        ASSERT_EQ(session.play(song, 0), 0);
        ASSERT_TRUE(hostPumpUntil([] { return hostCallCount("SAAddPCMData") > 0; }, 5000));
        HANDLE thread = OpenThread(THREAD_QUERY_INFORMATION, FALSE, hostCallsNamed("SAAddPCMData").front().threadId);
        ASSERT_TRUE(thread != nullptr);
        // Read while the thread lives: after it has ended Wine may answer 0.
        // The records are counted once at the end: reading them while the
        // thread writes would have it wait for the player's lock.
        double latestMs = 0;
        ASSERT_TRUE(hostPumpUntil([&] {
            double now = threadCpuMs(thread);
            if (now > latestMs) latestMs = now;
            return hostEndMessageCount() >= 1;
        }, 300000));
        uint32_t writes = static_cast<uint32_t>(hostCallCount("Out.Write"));
        WaitForSingleObject(thread, 5000);
        double last = threadCpuMs(thread);
        result.threadMs += last > latestMs ? last : latestMs;
        CloseHandle(thread);
        session.plugin().Stop();
        hostClearCalls();
        result.blocks += writes;
    }
}

} // namespace

// With real music (the stand-in library's music mode, libxmp rendering the
// demo module): the plug-in's own time per second of audio as a share of
// the renderer's (target at most 1 %). Beside libxmp's rendering on the same
// thread the plug-in's own time cannot be read apart, so it is read as
// above, on the decode thread with stand-ins that cost next to nothing, in
// the same run; libxmp's time is read on this thread's clock while it
// renders the same song alone.
TEST(DecodeBenchmark, PluginShareOfTheRenderersTimeWithRealMusic)
{
    std::vector<uint8_t> demo = readWholeFile(demoModulePath());
    ASSERT_FALSE(demo.empty());
    // About ten minutes of it: one long song per run.
    std::vector<uint8_t> module = repeatOrders(demo, 30);
    std::string song = windowsPath(writeScratchFile("bench-music.it", module));
    const int runs = 4;

    PlaybackSession session;
    ASSERT_TRUE(session.start(decodeModeSettings(), 1e6, 2000));
    SetEnvironmentVariableA("TARNWICK_BASS_RENDER", "music");
    DecodeRuns music;
    measureDecodeRuns(session, song, module, runs, music);
    SetEnvironmentVariableA("TARNWICK_BASS_RENDER", nullptr);
    session.finish();
    ASSERT_GT(music.blocks, 0u);

    ASSERT_TRUE(session.start(decodeModeSettings(), 0.0, 2000));
    std::vector<int64_t> ownNs = pluginsOwnRunsNs(session, freeSongRuns, freeSongBlocks, false);
    ASSERT_EQ(ownNs.size(), static_cast<size_t>(freeSongRuns)) << "a run did not finish, or the thread's clock could not be read";
    int64_t totalOwnNs = 0;
    for (int64_t ns : ownNs) totalOwnNs += ns;

    double renderMsPerSecond = music.renderMs / music.seconds();
    double ownMsPerSecond = static_cast<double>(totalOwnNs) / 1e6 / (static_cast<double>(freeSongSeconds) * freeSongRuns);
    std::printf("real music (the demo module repeated, %d runs, %.0f s of audio): decode thread %.1f ms in all; libxmp\n",
                runs, music.seconds(), music.threadMs);
    std::printf("  alone renders it in %.1f ms = %.3f ms per second of audio; the plug-in's own time is %.6f ms per\n",
                music.renderMs, renderMsPerSecond, ownMsPerSecond);
    std::printf("  second of audio (decode thread with stand-ins that cost next to nothing, %u s of audio)\n",
                freeSongSeconds * freeSongRuns);
    std::printf("%-58s %.4f %%  (target at most 1 %%)\n", "plug-in's own time as a share of the renderer's",
                100.0 * ownMsPerSecond / renderMsPerSecond);
}
