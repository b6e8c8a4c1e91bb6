// Benchmark of the decode thread, run under Wine: its own processor time per
// second of audio (decode mode, 44100 Hz, stereo, 16-bit), with what the
// stand-in library and the stand-in player spend measured apart and taken
// off; and how many passes a seek takes to reach the output.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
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
    double start = threadCpuMs(GetCurrentThread());
    while (static_cast<int>(getData(music, block.data(), blockBytes)) >= 0) {
    }
    double cost = threadCpuMs(GetCurrentThread()) - start;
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

    double ownMs = threadMs - renderMs - hostMs;
    double stepMs = clockStepMs();
    // Three readings per run, each within a step: the share is known to within
    // three steps a run.
    double mostMs = (ownMs > 0 ? ownMs : 0) + 3 * songRuns * stepMs;
    std::printf("decode thread, %.0f s of audio: %.1f ms processor time in all\n", audioSeconds, threadMs);
    std::printf("  stand-in library rendering: %.1f ms; stand-in player callbacks and output: %.1f ms\n", renderMs,
                hostMs);
    std::printf("  plug-in's own share: %.1f ms = %.4f %% of one core (target at most 0.1 %%)\n", ownMs,
                100.0 * ownMs / (audioSeconds * 1000.0));
    std::printf("  processor time is counted in steps of %.1f ms: the share is at most %.1f ms = %.4f %% of one core\n",
                stepMs, mostMs, 100.0 * mostMs / (audioSeconds * 1000.0));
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
