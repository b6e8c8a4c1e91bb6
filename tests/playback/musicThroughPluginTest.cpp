// The plug-in hands the output plug-in the music untouched: the demo module
// played through the plug-in in decode mode (DSP off) with the stand-in
// sound library in music mode, against libxmp rendering it directly at the
// same settings: the same samples, the same length, and a seek that lands
// where libxmp's own seek lands.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "playback/playbackSession.h"
#include "standins/bass/xmpReference.h"
#include "support/testFiles.h"

namespace {

constexpr uint32_t blockFrames = 576;

class MusicThroughPlugin : public ::testing::Test {
protected:
    void SetUp() override { SetEnvironmentVariableA("TARNWICK_BASS_RENDER", "music"); }
    void TearDown() override
    {
        session.finish();
        SetEnvironmentVariableA("TARNWICK_BASS_RENDER", nullptr);
    }
    int play()
    {
        std::string path = windowsPath(demoModulePath());
        return session.plugin().Play(&path[0]);
    }
    PlaybackSession session;
};

struct FormatCase {
    uint32_t rate;
    uint32_t channels;
    uint32_t bits;
};

TEST_F(MusicThroughPlugin, OutputReceivesExactlyWhatLibxmpRenders)
{
    std::vector<uint8_t> module = readWholeFile(demoModulePath());
    ASSERT_FALSE(module.empty()) << demoModulePath();
    const FormatCase cases[] = {{44100, 2, 16}, {22050, 1, 8}};
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
                     std::to_string(c.bits) + " bits");
        PlayerSettings settings = decodeModeSettings();
        settings.sampleRate = c.rate;
        settings.channels = c.channels;
        settings.bitsPerSample = c.bits;
        if (c.channels == 1) settings.musicFlags |= musicFlagMono;
        if (c.bits == 8) settings.deviceFlags |= 0x1;  // the library renders 8 bits
        ASSERT_TRUE(session.start(settings, 1e6, 2000));
        ASSERT_EQ(play(), 0);
        ASSERT_TRUE(waitForEndMessages(1, 60000));

        std::vector<uint8_t> expected = xmpRender(module, XmpSettings{int(c.rate), int(c.channels), int(c.bits)});
        std::vector<uint8_t> recorded = outputWrittenBytes();
        uint32_t frameBytes = c.channels * c.bits / 8;
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(firstDifference(expected, recorded, frameBytes), "identical");
        // The same length to the block: every block but the last is whole.
        size_t blocks = (expected.size() / frameBytes + blockFrames - 1) / blockFrames;
        EXPECT_EQ(static_cast<size_t>(hostCallCount("Out.Write")), blocks);
        EXPECT_EQ(session.plugin().GetLength(), static_cast<int>(expected.size() / frameBytes / c.rate) * 1000);
        session.plugin().Stop();
        session.finish();
        hostClearCalls();
    }
}

TEST_F(MusicThroughPlugin, SeekLandsWhereLibxmpsOwnSeekLands)
{
    std::vector<uint8_t> module = readWholeFile(demoModulePath());
    ASSERT_FALSE(module.empty());
    // The output's clock stands still: the decode thread fills its buffer and
    // waits, so the blocks fetched before the seek are known.
    ASSERT_TRUE(session.start(decodeModeSettings(), 0.0, 1000));
    ASSERT_EQ(play(), 0);
    int writes = -1;
    ASSERT_TRUE(hostPumpUntil([&] {
        int now = hostCallCount("Out.Write");
        bool still = now == writes && now > 0;
        writes = now;
        return still;
    }, 10000));
    hostPumpMessages(100);
    std::vector<uint8_t> before = outputWrittenBytes();
    ASSERT_EQ(before.size() % (blockFrames * 4), 0u);
    uint64_t framesBefore = before.size() / 4;

    const int seconds = 10;
    session.plugin().SetOutputTime(seconds * 1000 + 400);
    ASSERT_TRUE(hostPumpUntil([] { return hostCallCount("Out.Flush") > 0; }, 5000));
    int after = -1;
    ASSERT_TRUE(hostPumpUntil([&] {
        int now = static_cast<int>(outputWrittenBytes().size());
        bool still = now == after && now > 0;
        after = now;
        return still;
    }, 10000));
    std::vector<uint8_t> recorded = outputWrittenBytes();  // since the flush
    ASSERT_GT(recorded.size(), 0u);
    std::vector<HostCall> flushes = hostCallsNamed("Out.Flush");
    EXPECT_EQ(flushes.front().args[0], seconds * 1000);

    std::vector<uint8_t> expected =
        xmpRender(module, XmpSettings{}, XmpSeek{framesBefore, seconds}, framesBefore + recorded.size() / 4);
    ASSERT_EQ(expected.size(), before.size() + recorded.size());
    std::vector<uint8_t> expectedBefore(expected.begin(), expected.begin() + before.size());
    std::vector<uint8_t> expectedAfter(expected.begin() + before.size(), expected.end());
    EXPECT_EQ(firstDifference(expectedBefore, before, 4), "identical") << "before the seek";
    EXPECT_EQ(firstDifference(expectedAfter, recorded, 4), "identical") << "after the seek";
    session.plugin().Stop();
}

TEST_F(MusicThroughPlugin, DirectModeSongEndsWhenItsMusicEnds)
{
    std::vector<uint8_t> module = readWholeFile(demoModulePath());
    ASSERT_FALSE(module.empty());
    double songSeconds = xmpRender(module, XmpSettings{}).size() / 4 / 44100.0;
    ASSERT_TRUE(session.start(directModeSettings()));
    // The device plays the whole song in 1.5 s of real time.
    const double factor = songSeconds / 1.5;
    session.bass().setTimeFactor(factor);
    DWORD started = GetTickCount();
    ASSERT_EQ(play(), 0);
    ASSERT_TRUE(waitForEndMessages(1, 5000));
    DWORD elapsed = GetTickCount() - started;
    EXPECT_GE(elapsed, 1500u) << "not before the music has played";
    EXPECT_EQ(hostCallCount("Out.Write"), 0) << "direct mode: the output hears nothing";

    // The visualisation was shown the music the device played.
    bool heardMusic = false;
    for (const HostCall& call : hostCallsNamed("VSAAddPCMData"))
        for (int32_t value : call.firstFrames) heardMusic = heardMusic || value != 0;
    EXPECT_TRUE(heardMusic);
    session.plugin().Stop();
}

} // namespace
