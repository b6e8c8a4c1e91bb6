// Play in this test's own process, where what Play needs can be withheld: a
// song whose block buffer cannot be obtained (the heap refuses that request),
// or whose decode thread cannot start (no room left for its stack), is
// refused like a file the library refuses and leaves the library stopped and
// freed, and nothing of it running. An output plug-in that cannot open ends
// Play the same way.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "base/pluginTitle.h"
#include "fixtures/itBuilder.h"
#include "playback/playbackSession.h"
#include "playback/playbackState.h"
#include "settings/settingsCodec.h"
#include "shell/plugin.h"
#include "support/countingHeap.h"
#include "support/testFiles.h"

namespace {

// Play takes two blocks: first the module image from the loader, released
// before the library's answer is looked at, then the block buffer.
constexpr int blockBufferRequest = 2;

// The names of the library calls logged after the first line that starts
// with `call`.
std::vector<std::string> callsAfter(const std::string& log, const std::string& call)
{
    std::vector<std::string> names;
    size_t at = log.find(call);
    if (at == std::string::npos) return names;
    size_t start = log.find('\n', at);
    while (start != std::string::npos && start + 1 < log.size()) {
        ++start;
        names.push_back(log.substr(start, log.find('(', start) - start));
        start = log.find('\n', start);
    }
    return names;
}

struct ModeCase {
    const char* what;
    bool directMode;
};

void PrintTo(const ModeCase& mode, std::ostream* out)
{
    *out << mode.what << " mode";
}

class PlayWithoutBlockBuffer : public ::testing::TestWithParam<ModeCase> {
protected:
    static void SetUpTestSuite()
    {
        // Taken as every host takes it, so that playback is wired to it.
        ASSERT_EQ(&inModule, winampGetInModule2());
        ASSERT_TRUE(hostAdoptModule(&inModule)) << hostLastError();
        ASSERT_TRUE(fetchBassStandInControl(bass)) << "the BASS.dll beside the program is not the stand-in";
    }

    void SetUp() override
    {
        ASSERT_TRUE(bass.reset);
        bass.reset();
        applyDefaultSettings(playerSettings);
        playerSettings.directMode = GetParam().directMode ? 1 : 0;
        ItModulePlan plan;
        plan.title = "no buffer";
        song = windowsPath(writeScratchFile("noBuffer.it", buildItImage(plan).bytes));
        resetHeapCounters();
        hostClearCalls();
    }

    void TearDown() override
    {
        inModule.Stop();
        resetHeapCounters();
    }

    int play()
    {
        std::vector<char> path(song.begin(), song.end());
        path.push_back('\0');
        bass.setNextSongLength(60000);
        return inModule.Play(path.data());
    }

    static BassStandInDevice device()
    {
        BassStandInDevice state;
        bass.getDevice(&state);
        return state;
    }

    static std::vector<std::string> hostCallNames()
    {
        std::vector<std::string> names;
        for (const HostCall& call : hostCalls()) names.push_back(call.name);
        return names;
    }

    static BassStandInControl bass;
    std::string song;
};

BassStandInControl PlayWithoutBlockBuffer::bass;

TEST_P(PlayWithoutBlockBuffer, ShowsOneBoxStartsNothingAndLeavesTheLibraryFreed)
{
    // The same song plays when the heap gives what is asked, and the block
    // buffer is then the last block Play takes.
    ASSERT_EQ(play(), 0);
    ASSERT_EQ(countingHeap.requests, blockBufferRequest) << "Play no longer takes the image, then the block buffer";
    ASSERT_EQ(countingHeap.liveBlocks, 1) << "the block buffer alone is held while the song plays";
    inModule.Stop();
    ASSERT_EQ(countingHeap.liveBlocks, 0);

    bass.reset();
    resetHeapCounters();
    hostClearCalls();
    countingHeap.refuseRequest = blockBufferRequest;
    int threads = processThreadCount();
    clearSeenWindows();
    watchForWindows([](const SeenWindow&) { return IDOK; });
    int result = play();
    stopWatching();

    EXPECT_EQ(result, -1);
    std::vector<SeenWindow> boxes = seenWindows();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].messageBox);
    EXPECT_EQ(boxes[0].caption, PluginTitle);
    EXPECT_EQ(boxes[0].text, "Unable to load song");
    EXPECT_EQ(boxes[0].iconAndButtons, static_cast<UINT>(MB_OK)) << "one OK button, no icon";
    EXPECT_EQ(boxes[0].buttons, std::vector<std::string>{"OK"});
    EXPECT_EQ(boxes[0].owner, hostMainWindow());

    // Nothing of the song's start reached the host: no format, no output
    // opened, no visualisation set up.
    EXPECT_EQ(hostCallNames(), std::vector<std::string>{});
    // Threads of the earlier song (the timer's, the library's) may still be
    // ending; a decode thread started here would only add to the count.
    EXPECT_LE(processThreadCount(), threads) << "no decode thread";
    EXPECT_EQ(playbackState.decodeThread, nullptr);
    EXPECT_EQ(playbackState.endTimer, 0u);
    EXPECT_EQ(playbackState.music.load(), 0u);
    EXPECT_EQ(playbackState.blockBuffer, nullptr);
    EXPECT_EQ(countingHeap.requests, blockBufferRequest) << "the refused request was the block buffer";
    EXPECT_EQ(countingHeap.liveBlocks, 0) << "the image is released as well";

    BassStandInDevice library = device();
    EXPECT_FALSE(library.initialised);
    EXPECT_FALSE(library.started);
    EXPECT_EQ(library.liveChannels, 0u);
    std::string log = bassStandInLog(bass);
    EXPECT_EQ(logLines(log, "BASS_MusicLoad(").size(), 1u) << log;
    EXPECT_TRUE(logLines(log, "BASS_MusicPlay(").empty()) << log;
    EXPECT_TRUE(logLines(log, "BASS_ChannelGetData(").empty()) << log;
    EXPECT_EQ(callsAfter(log, "BASS_MusicLoad("), (std::vector<std::string>{"BASS_Stop", "BASS_MusicFree", "BASS_Free"}))
        << log;

    // Nothing is left half set up: the next Play starts the song.
    countingHeap.refuseRequest = 0;
    EXPECT_EQ(play(), 0);
    EXPECT_NE(playbackState.decodeThread, nullptr);
    EXPECT_TRUE(device().initialised);
}

// Takes every stretch of free address space of `smallestBytes` or more, so
// that no thread stack (reserved whole, 2 MiB for this program) fits, while
// the smaller stretches stay free for the heap.
struct AddressSpaceHold {
    std::vector<void*> regions;
    void takeAll(size_t smallestBytes)
    {
        for (size_t size = size_t(1) << 30; size >= smallestBytes; size /= 2) {
            while (void* region = VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS)) regions.push_back(region);
        }
    }
    void giveBack()
    {
        for (void* region : regions) VirtualFree(region, 0, MEM_RELEASE);
        regions.clear();
    }
};

AddressSpaceHold addressSpaceHold;
void (*hostVsaSetInfo)(int, int) = nullptr;
void (*hostOutputClose)() = nullptr;

// The host's last call before Play starts the decode thread: from here on no
// thread can start.
void vsaSetInfoThenHoldAddressSpace(int sampleRate, int channels)
{
    hostVsaSetInfo(sampleRate, channels);
    addressSpaceHold.takeAll(2u << 20);
}

// The output is closed once Play has given up: the room comes back for the
// message box.
void giveBackAddressSpaceThenClose()
{
    addressSpaceHold.giveBack();
    hostOutputClose();
}

class PlayWithoutDecodeThread : public PlayWithoutBlockBuffer {};

TEST_P(PlayWithoutDecodeThread, ShowsOneBoxClosesWhatTheHostOpenedAndLeavesTheLibraryFreed)
{
    ASSERT_EQ(play(), 0) << "the song plays when its thread can start";
    inModule.Stop();

    bass.reset();
    resetHeapCounters();
    hostClearCalls();
    clearSeenWindows();
    watchForWindows([](const SeenWindow&) { return IDOK; });
    hostVsaSetInfo = inModule.VSASetInfo;
    hostOutputClose = inModule.outMod->Close;
    inModule.VSASetInfo = vsaSetInfoThenHoldAddressSpace;
    inModule.outMod->Close = giveBackAddressSpaceThenClose;
    int result = play();
    size_t regionsHeld = addressSpaceHold.regions.size();
    addressSpaceHold.giveBack();
    inModule.VSASetInfo = hostVsaSetInfo;
    inModule.outMod->Close = hostOutputClose;
    stopWatching();

    EXPECT_EQ(result, -1);
    EXPECT_EQ(regionsHeld, 0u) << "Play returned without closing the output";
    std::vector<SeenWindow> boxes = seenWindows();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, PluginTitle);
    EXPECT_EQ(boxes[0].text, "Unable to load song");
    EXPECT_EQ(boxes[0].owner, hostMainWindow());

    // What the host opened for the song is closed again, as Stop closes it.
    std::vector<std::string> calls = hostCallNames();
    auto setInfo = std::find(calls.begin(), calls.end(), "VSASetInfo");
    ASSERT_NE(setInfo, calls.end());
    EXPECT_NE(std::find(setInfo, calls.end(), "Out.Close"), calls.end());
    EXPECT_NE(std::find(setInfo, calls.end(), "SAVSADeInit"), calls.end());

    EXPECT_EQ(playbackState.decodeThread, nullptr);
    EXPECT_EQ(playbackState.endTimer, 0u);
    EXPECT_EQ(playbackState.music.load(), 0u);
    EXPECT_EQ(playbackState.blockBuffer, nullptr);
    EXPECT_EQ(countingHeap.liveBlocks, 0);
    BassStandInDevice library = device();
    EXPECT_FALSE(library.initialised);
    EXPECT_FALSE(library.started);
    EXPECT_EQ(library.liveChannels, 0u);

    EXPECT_EQ(play(), 0) << "nothing is left half set up";
    EXPECT_NE(playbackState.decodeThread, nullptr);
}

// An output that refuses every format, counting how often it was asked.
int refusedOpens = 0;
int refuseOpen(int, int, int, int, int)
{
    ++refusedOpens;
    return -1;
}

// Decode mode only: direct mode opens no output.
class PlayWithoutOutput : public PlayWithoutBlockBuffer {};

TEST_P(PlayWithoutOutput, AnOutputThatCannotOpenEndsPlayLikeAMissingBuffer)
{
    Out_Module& output = *inModule.outMod;
    auto open = output.Open;
    output.Open = refuseOpen;
    refusedOpens = 0;
    int threads = processThreadCount();
    clearSeenWindows();
    watchForWindows([](const SeenWindow&) { return IDOK; });
    int result = play();
    stopWatching();
    output.Open = open;

    EXPECT_EQ(result, -1);
    EXPECT_EQ(refusedOpens, 1);
    std::vector<SeenWindow> boxes = seenWindows();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, PluginTitle);
    EXPECT_EQ(boxes[0].text, "Unable to load song");
    EXPECT_EQ(boxes[0].owner, hostMainWindow());
    // The host was told the format before the output was asked; nothing
    // after that: no visualisation, no volume, no blocks.
    EXPECT_EQ(hostCallNames(), std::vector<std::string>{"SetInfo"});
    EXPECT_LE(processThreadCount(), threads) << "no decode thread";
    EXPECT_EQ(playbackState.decodeThread, nullptr);
    EXPECT_EQ(playbackState.music.load(), 0u);
    EXPECT_EQ(playbackState.blockBuffer, nullptr);
    EXPECT_EQ(countingHeap.liveBlocks, 0) << "the block buffer is released";
    BassStandInDevice library = device();
    EXPECT_FALSE(library.initialised);
    EXPECT_EQ(library.liveChannels, 0u);
    std::string log = bassStandInLog(bass);
    EXPECT_TRUE(logLines(log, "BASS_ChannelGetData(").empty()) << log;
    EXPECT_EQ(callsAfter(log, "BASS_MusicLoad("), (std::vector<std::string>{"BASS_Stop", "BASS_MusicFree", "BASS_Free"}))
        << log;

    // With an output that opens, the next Play starts the song.
    EXPECT_EQ(play(), 0);
    EXPECT_NE(playbackState.decodeThread, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Modes, PlayWithoutOutput, ::testing::Values(ModeCase{"decode", false}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.what); });

INSTANTIATE_TEST_SUITE_P(Modes, PlayWithoutDecodeThread,
                         ::testing::Values(ModeCase{"decode", false}, ModeCase{"direct", true}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.what); });

INSTANTIATE_TEST_SUITE_P(Modes, PlayWithoutBlockBuffer,
                         ::testing::Values(ModeCase{"decode", false}, ModeCase{"direct", true}),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.what); });

} // namespace
