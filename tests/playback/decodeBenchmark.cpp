// Benchmark of the decode thread, run under Wine: its own processor time per
// second of audio (decode mode, 44100 Hz, stereo, 16-bit), with what the
// stand-in library and the stand-in player spend measured apart and taken
// off; and how many passes a seek takes to reach the output.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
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
double hostCostMs(uint32_t blocks = songSeconds * 44100 / 576)
{
    In_Module& plugin = *hostModule();
    Out_Module& out = *plugin.outMod;
    std::vector<uint8_t> block(blockBytes);
    out.Open(44100, 2, 16, -1, -1);
    hostClearCalls();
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
    double hostMs = 0;    // the stand-in player's callbacks and output for the same blocks, alone
    uint32_t blocks = 0;
    double ownMs() const { return threadMs - renderMs - hostMs; }
    double seconds() const { return blocks * 576.0 / 44100.0; }
};

// Plays `song` through the plug-in `runs` times in decode mode and measures
// the decode thread and, apart, what the renderer and the player spend on
// the same blocks.
void measureDecodeRuns(PlaybackSession& session, const std::string& song, const std::vector<uint8_t>& module,
                       uint32_t lengthMs, int runs, DecodeRuns& result)
{
    for (int run = 0; run < runs; ++run) {
        result.renderMs += renderCostMs(session, module);
        ASSERT_EQ(session.play(song, lengthMs), 0);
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
        result.hostMs += hostCostMs(writes);
        result.blocks += writes;
    }
}

} // namespace

// With real music (the stand-in library's music mode, libxmp rendering the
// demo module): the plug-in's own time per second of audio as a share of
// the renderer's (target at most 1 %). Beside libxmp's rendering the
// plug-in's own time is too small to take apart by subtraction: the decode
// thread's rest there also holds what the renderer and the player cost more
// when they take turns on one thread than each alone. So the same song is
// also played with the counting signal, whose rendering costs next to
// nothing, and that run's rest is the plug-in's own time.
TEST(DecodeBenchmark, PluginShareOfTheRenderersTimeWithRealMusic)
{
    const char* dir = std::getenv("TARNWICK_BINARY_DIR");
    std::vector<uint8_t> demo = readWholeFile(std::string(dir ? dir : ".") + "/media/tarnwick-demo.it");
    ASSERT_FALSE(demo.empty());
    // About ten minutes of it: the decode thread's processor time is read in
    // steps of several milliseconds, so one long song per run.
    std::vector<uint8_t> module = repeatOrders(demo, 30);
    std::string song = windowsPath(writeScratchFile("bench-music.it", module));
    const int runs = 4;

    PlaybackSession session;
    ASSERT_TRUE(session.start(decodeModeSettings(), 1e6, 2000));
    SetEnvironmentVariableA("TARNWICK_BASS_RENDER", "music");
    DecodeRuns music;
    measureDecodeRuns(session, song, module, 0, runs, music);
    SetEnvironmentVariableA("TARNWICK_BASS_RENDER", nullptr);
    ASSERT_GT(music.blocks, 0u);
    uint32_t lengthMs = static_cast<uint32_t>(music.seconds() / runs * 1000.0);
    DecodeRuns counting;
    measureDecodeRuns(session, song, module, lengthMs, runs, counting);

    double stepsMs = 3 * runs * clockStepMs();
    double renderPerSecond = music.renderMs / music.seconds();
    double ownPerSecond = counting.ownMs() / counting.seconds();
    double mostPerSecond = ((counting.ownMs() > 0 ? counting.ownMs() : 0) + stepsMs) / counting.seconds();
    std::printf("real music (the demo module repeated, %d runs, %.0f s of audio): decode thread %.1f ms; alone, libxmp "
                "rendering %.1f ms = %.3f ms per second of audio, the stand-in player %.1f ms\n",
                runs, music.seconds(), music.threadMs, music.renderMs, renderPerSecond, music.hostMs);
    std::printf("  the thread's rest beside them: %.1f ms = %.1f %% of the renderer's time (the plug-in plus what "
                "renderer and player cost more when they take turns)\n",
                music.ownMs(), 100.0 * music.ownMs() / music.renderMs);
    std::printf("  the same song with the counting signal: rest %.1f ms = %.5f ms per second of audio, at most %.5f "
                "within the clock's steps\n",
                counting.ownMs(), ownPerSecond, mostPerSecond);
    std::printf("  plug-in's own time as a share of the renderer's: %.3f %%, at most %.3f %% (target at most 1 %%)\n",
                100.0 * ownPerSecond / renderPerSecond, 100.0 * mostPerSecond / renderPerSecond);
}
