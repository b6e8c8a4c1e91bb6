// Playback through the stand-in player and library: what Play sets up, the
// decode thread's blocks, seeks, the DSP, the end of a song, pausing,
// direct mode's tick, volume and pan, lengths and titles.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/pluginTitle.h"
#include "playback/playbackSession.h"
#include "support/testFiles.h"

namespace {

// The frame index the stand-in library encodes in frame 0 of a recorded
// 16-bit stereo block: left holds the low half, right the high half.
uint32_t firstFrameIndex(const HostCall& call)
{
    // A block with fewer than two samples gives a value that no expected index equals. Frame
    // 2866500 is 0x2BBD44, so left holds 0xBD44 and right 0x002B. The casts to 16 bits keep a
    // negative left sample from filling the high half with ones.
    if (call.firstFrames.size() < 2) return 0xFFFFFFFFu;
    return static_cast<uint16_t>(call.firstFrames[0]) | (static_cast<uint32_t>(static_cast<uint16_t>(call.firstFrames[1])) << 16);
}

std::vector<intptr_t> argsOf(const std::string& name)
{
    // Looks at the first call of that name. If there was none the list is empty, so a comparison
    // with expected arguments fails instead of reading past the end.
    std::vector<HostCall> calls = hostCallsNamed(name);
    return calls.empty() ? std::vector<intptr_t>() : calls.front().args;
}

// Index of the first record named `name` at or after `from`, or -1.
int recordIndex(const std::vector<HostCall>& calls, const std::string& name, size_t from = 0)
{
    // The result counts from the start of the whole list, not from `from`, so it can be used
    // directly as an index or as the start of the next search.
    for (size_t i = from; i < calls.size(); ++i)
        if (calls[i].name == name) return static_cast<int>(i);
    return -1;
}

// SetUp writes the module file but does not start the session, because each test picks its own
// output speed and buffer length. The session's destructor unloads the plug-in even when an
// assertion ends the test early.
class DecodePlayback : public ::testing::Test {
protected:
    PlaybackSession session;
    std::string song;

    void SetUp() override { song = session.moduleFile("decode.it"); }

    // Output clock stopped and a buffer larger than the song: the decode
    // thread writes the whole song, then drains until the test lets the
    // output play.
    void startStoppedOutput() { ASSERT_TRUE(session.start(decodeModeSettings(), 0.0, 60000)); }

    bool waitForDraining()
    {
        // The first Out.IsPlaying call is taken as the sign that the decode thread has written its
        // last block and now waits for the output to run empty.
        return hostPumpUntil([] { return hostCallCount("Out.IsPlaying") > 0; }, 5000);
    }
};

struct FormatCase {
    uint32_t sampleRate;
    uint8_t bitsPerSample;
    uint8_t channels;
    int bitrate;      // SetInfo's first argument
    int blockBytes;   // bytes of one block
    int stepMs;       // position advance per block
};

class DecodeFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(DecodeFormat, PlaySetsUpTheHostAndHandsOutWholeBlocks)
{
    const FormatCase& c = GetParam();
    PlaybackSession session;
    PlayerSettings settings = decodeModeSettings();
    settings.sampleRate = c.sampleRate;
    settings.bitsPerSample = c.bitsPerSample;
    settings.channels = c.channels;
    // The mono flag has to agree with the channel count. A record where they disagree is played in
    // another format, as the first case of the next test shows.
    if (c.channels == 1) settings.musicFlags |= musicFlagMono;
    // The library renders 8-bit audio only when initialised for it.
    if (c.bitsPerSample == 8) settings.deviceFlags = deviceFlag8Bit;
    ASSERT_TRUE(session.start(settings, 200.0));
    std::string song = session.moduleFile("format.it");
    ASSERT_EQ(session.play(song, 1000), 0);
    // The end message comes after the last block has been written and played, so the logs read
    // below no longer grow.
    ASSERT_TRUE(waitForEndMessages(1, 10000));

    std::string log = session.bassLog();
    char init[64];
    // The text stops after the flags argument, so the arguments that follow are left unchecked.
    // Device -2 belongs to decode mode; the direct mode test expects -1.
    std::snprintf(init, sizeof init, "BASS_Init(-2,%u,%u,", c.sampleRate, settings.deviceFlags);
    EXPECT_EQ(logLines(log, init).size(), 1u) << log.substr(0, 600);
    EXPECT_EQ(logLines(log, "BASS_MusicLoad(1,").size(), 1u);

    // The rate is announced in whole kilohertz, so 44100 becomes 44, 22050 becomes 22 and 11025
    // becomes 11.
    EXPECT_EQ(argsOf("SetInfo"), (std::vector<intptr_t>{c.bitrate, static_cast<intptr_t>(c.sampleRate / 1000), c.channels, 1}));
    EXPECT_EQ(argsOf("Out.Open"), (std::vector<intptr_t>{static_cast<intptr_t>(c.sampleRate), c.channels, c.bitsPerSample, -1, -1}));
    EXPECT_EQ(argsOf("SAVSAInit"), (std::vector<intptr_t>{2000, static_cast<intptr_t>(c.sampleRate)}));
    EXPECT_EQ(argsOf("VSASetInfo"), (std::vector<intptr_t>{static_cast<intptr_t>(c.sampleRate), c.channels}));
    EXPECT_EQ(argsOf("Out.SetVolume"), (std::vector<intptr_t>{-666}));

    // The host hears of the format before the output opens and before any block.
    std::vector<HostCall> calls = hostCalls();
    int setInfo = recordIndex(calls, "SetInfo");
    int open = recordIndex(calls, "Out.Open");
    int savsa = recordIndex(calls, "SAVSAInit");
    int vsaInfo = recordIndex(calls, "VSASetInfo");
    int volume = recordIndex(calls, "Out.SetVolume");
    int firstWrite = recordIndex(calls, "Out.Write");
    // A missing record has index -1, which breaks the chain for all names but the first. That
    // SetInfo was called is already settled by the argument check above.
    EXPECT_TRUE(setInfo < open && open < savsa && savsa < vsaInfo && vsaInfo < volume && volume < firstWrite);

    // Every block but the last is whole; the time stamps advance by the
    // block's whole milliseconds; every frame of the song is written once.
    std::vector<HostCall> writes = hostCallsNamed("Out.Write");
    std::vector<HostCall> shown = hostCallsNamed("VSAAddPCMData");
    ASSERT_GT(writes.size(), 2u);
    ASSERT_EQ(shown.size(), writes.size());
    int totalBytes = 0;
    // At 44100 Hz one second gives 77 writes: 76 blocks of 576 frames and a last one of 324
    // frames, or 1296 bytes. Stamps add the truncated 13 ms per block, so block 76 is stamped 988
    // although its audio starts at about 992.7 ms.
    for (size_t i = 0; i < writes.size(); ++i) {
        if (i + 1 < writes.size()) {
            EXPECT_EQ(writes[i].args[1], c.blockBytes) << "block " << i;
        }
        totalBytes += static_cast<int>(writes[i].args[1]);
        EXPECT_EQ(shown[i].args[3], static_cast<intptr_t>(i) * c.stepMs) << "block " << i;
        EXPECT_EQ(shown[i].args[1], c.channels);
        EXPECT_EQ(shown[i].args[2], c.bitsPerSample);
    }
    EXPECT_EQ(totalBytes, static_cast<int>(c.sampleRate) * c.channels * (c.bitsPerSample / 8));
    EXPECT_EQ(hostCallCount("SAAddPCMData"), static_cast<int>(writes.size()));

    session.plugin().Stop();
    // Stop after the natural end must not announce the song a second time.
    EXPECT_EQ(hostEndMessageCount(), 1);
}

// A block is 576 frames in each row. For 44100 Hz, 16 bits, stereo that is 576 * 4 = 2304 bytes
// and 576000 / 44100 = 13 whole milliseconds, at 44100 * 16 * 2 / 1000 = 1411 kbit/s. For 11025 Hz
// mono it is 1152 bytes, 52 ms and 176 kbit/s. Fractions are dropped, not rounded.
INSTANTIATE_TEST_SUITE_P(Table, DecodeFormat, ::testing::Values(
    FormatCase{44100, 16, 2, 1411, 2304, 13},
    FormatCase{48000, 16, 2, 1536, 2304, 12},
    FormatCase{22050, 8, 2, 352, 1152, 26},
    FormatCase{11025, 16, 1, 176, 1152, 52}));

// Settings files that load but, taken as they stand, could not play: the
// plug-in announces and plays the format the library renders, and the song
// plays to its end.
TEST(DecodeFormat, ARecordThatCannotPlayAsItStandsPlaysInTheLibrarysFormat)
{
    struct Case {
        const char* what;
        uint32_t musicFlags;
        uint32_t sampleRate;
        uint8_t bitsPerSample;
        uint8_t channels;
    };
    // Each row leaves the remaining fields at playable values, so a failure points at the
    // combination named in its text.
    const Case cases[] = {
        {"8 bits without the 8-bit flag, mono without the mono flag", defaultMusicFlags, 44100, 8, 1},
        {"no decode flag in decode mode", musicFlagAlways, 44100, 16, 2},
        {"a rate of 1 Hz", defaultMusicFlags, 1, 16, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaybackSession session;
        PlayerSettings settings = decodeModeSettings();
        settings.musicFlags = c.musicFlags;
        settings.sampleRate = c.sampleRate;
        settings.bitsPerSample = c.bitsPerSample;
        settings.channels = c.channels;
        ASSERT_TRUE(session.start(settings, 200.0));
        hostClearCalls();
        ASSERT_EQ(session.play(session.moduleFile("repaired.it"), 1000), 0);
        ASSERT_TRUE(waitForEndMessages(1, 10000));
        EXPECT_EQ(logLines(session.bassLog(), "BASS_MusicLoad(1,0x").size(), 1u);
        EXPECT_NE(session.bassLog().find(",2105344)"), std::string::npos) << "loaded with the decode flag";
        // The expected values are the same for all rows: 44100 Hz, 16 bits, stereo. What the host
        // is told must match the audio it gets, so none of the record's own odd values may show up
        // here, in Out.Open or in VSASetInfo.
        EXPECT_EQ(argsOf("SetInfo"), (std::vector<intptr_t>{1411, 44, 2, 1}));
        EXPECT_EQ(argsOf("Out.Open"), (std::vector<intptr_t>{44100, 2, 16, -1, -1}));
        EXPECT_EQ(argsOf("VSASetInfo"), (std::vector<intptr_t>{44100, 2}));
        int totalBytes = 0;
        for (const HostCall& write : hostCallsNamed("Out.Write")) totalBytes += static_cast<int>(write.args[1]);
        EXPECT_EQ(totalBytes, 44100 * 4) << "the whole second of the song";
        session.plugin().Stop();
    }
}

TEST_F(DecodePlayback, EndIsAnnouncedOnceAndOnlyAfterTheOutputHasPlayedEverything)
{
    startStoppedOutput();
    ASSERT_EQ(session.play(song, 2000), 0);
    ASSERT_TRUE(waitForDraining());
    // Counting from here leaves out the questions asked before the test took over. Passes of 10 ms
    // give about 30 questions in 300 ms; the bounds of 5 and 60 leave room for coarse sleeps and
    // still catch a thread that has stalled or spins.
    int askedBefore = hostCallCount("Out.IsPlaying");
    hostPumpMessages(300);
    int asked = hostCallCount("Out.IsPlaying") - askedBefore;
    EXPECT_EQ(hostEndMessageCount(), 0) << "announced while the output still holds audio";
    EXPECT_GE(asked, 5) << "draining asks the output in 10 ms passes";
    EXPECT_LE(asked, 60) << "draining sleeps between questions";
    // Two seconds at 4 bytes a frame are 352800 bytes, all still waiting because the output clock
    // stands still.
    EXPECT_EQ(outputBufferedBytes(), 2 * 44100 * 4);

    // Exactly the length of the song is played, so the buffer runs empty and the thread's next
    // question finds the output silent.
    outputAdvanceClock(2000);
    ASSERT_TRUE(waitForEndMessages(1, 2000));
    // The extra wait gives a second end message time to arrive before the count is compared.
    hostPumpMessages(200);
    EXPECT_EQ(hostEndMessageCount(), 1);
    std::vector<HostCall> calls = hostCalls();
    int ended = recordIndex(calls, "Main.SongEnded");
    ASSERT_GE(ended, 0);
    EXPECT_EQ(calls[ended].args, (std::vector<intptr_t>{0, 0}));
    session.plugin().Stop();
    EXPECT_EQ(hostEndMessageCount(), 1);
}

TEST_F(DecodePlayback, StopWhileDrainingEndsWithoutTheEndMessage)
{
    startStoppedOutput();
    ASSERT_EQ(session.play(song, 1000), 0);
    ASSERT_TRUE(waitForDraining());
    session.plugin().Stop();
    // The clock moves on after Stop, so a thread that was still draining would now find the output
    // empty and post the end message. The wait that follows gives it time to do so.
    outputAdvanceClock(5000);
    hostPumpMessages(200);
    EXPECT_EQ(hostEndMessageCount(), 0);
    EXPECT_EQ(hostCallCount("Out.Close"), 1);
    EXPECT_EQ(hostCallCount("SAVSADeInit"), 1);
    EXPECT_FALSE(session.device().initialised);
    EXPECT_EQ(session.device().liveChannels, 0u);
}

TEST_F(DecodePlayback, SeekIsCutToTheWholeSecondAndServedOnTheNextBlock)
{
    // The output fills and its clock stands still: the thread waits for room.
    ASSERT_TRUE(session.start(decodeModeSettings(), 0.0, 500));
    ASSERT_EQ(session.play(song, 120000), 0);
    ASSERT_TRUE(hostPumpUntil([] { return hostCallCount("Out.Write") > 5; }, 3000));
    // Time for the thread to fill the 500 ms buffer and block. The seek then has to reach a thread
    // that is waiting for room, not one that is busy decoding.
    hostPumpMessages(50);
    // Later searches start at this record, so the blocks written before the seek are not mistaken
    // for the ones after it.
    size_t before = hostCalls().size();
    // 65999 / 1000 is 65 in whole seconds, so both the flush and the library must be given second
    // 65 and the remaining 999 ms are dropped.
    session.plugin().SetOutputTime(65999);
    ASSERT_TRUE(hostPumpUntil([] { return hostCallCount("Out.Flush") == 1; }, 2000));
    hostPumpMessages(100);

    EXPECT_EQ(argsOf("Out.Flush"), (std::vector<intptr_t>{65000}));
    EXPECT_EQ(logLines(session.bassLog(), "BASS_ChannelSetPosition(").size(), 1u);
    // The second sits in the low 16 bits, 0x0041 being 65, with all the bits above them set.
    EXPECT_NE(session.bassLog().find(",0xFFFFFFFFFFFF0041)"), std::string::npos) << "seconds form of 65";
    std::vector<HostCall> calls = hostCalls();
    int flush = recordIndex(calls, "Out.Flush", before);
    int shown = recordIndex(calls, "VSAAddPCMData", static_cast<size_t>(flush));
    int analysed = recordIndex(calls, "SAAddPCMData", static_cast<size_t>(flush));
    int written = recordIndex(calls, "Out.Write", static_cast<size_t>(flush));
    ASSERT_GE(shown, 0);
    ASSERT_GE(analysed, 0);
    ASSERT_GE(written, 0);
    EXPECT_EQ(calls[shown].args[3], 65000);
    EXPECT_EQ(calls[analysed].args[3], 65000);
    // At 44100 Hz second 65 begins with frame 2866500. Checking the block's content and not just
    // its stamp shows that the library really moved and that no block decoded before the seek
    // slipped in behind the flush.
    EXPECT_EQ(firstFrameIndex(calls[shown]), 65u * 44100u) << "the block after the seek starts at second 65";
    EXPECT_EQ(firstFrameIndex(calls[written]), 65u * 44100u);
    // The output clock stands still, so the time stays near the flushed position; 100 ms either
    // way is accepted.
    int outputTime = session.plugin().GetOutputTime();
    EXPECT_GE(outputTime, 64900);
    EXPECT_LE(outputTime, 65100);
    session.plugin().Stop();
}

TEST_F(DecodePlayback, SeekWhileDrainingResumesDecoding)
{
    startStoppedOutput();
    ASSERT_EQ(session.play(song, 2000), 0);
    ASSERT_TRUE(waitForDraining());
    size_t before = hostCalls().size();
    // 1500 is cut to second 1. The flush throws away the two buffered seconds and the thread has
    // to leave its draining wait and decode the second half again, starting at frame 44100.
    session.plugin().SetOutputTime(1500);
    ASSERT_TRUE(hostPumpUntil([] { return hostCallCount("Out.Flush") == 1; }, 2000));
    hostPumpMessages(100);
    std::vector<HostCall> calls = hostCalls();
    int written = recordIndex(calls, "Out.Write", before);
    ASSERT_GE(written, 0) << "decoding resumed after the seek";
    EXPECT_EQ(firstFrameIndex(calls[written]), 44100u);
    EXPECT_EQ(outputBufferedBytes(), 44100 * 4) << "the second after second 1";
    EXPECT_EQ(hostEndMessageCount(), 0);
    // One second is left to play, so moving the clock by two is enough to empty the output. The
    // song must still be announced just once, although it was drained twice.
    outputAdvanceClock(2000);
    ASSERT_TRUE(waitForEndMessages(1, 2000));
    hostPumpMessages(100);
    EXPECT_EQ(hostEndMessageCount(), 1);
    session.plugin().Stop();
}

TEST_F(DecodePlayback, DspDoublingTheFramesReachesTheOutputWhole)
{
    ASSERT_TRUE(session.start(decodeModeSettings(), 200.0));
    // This has to follow start, which switches the DSP off. At 200 percent each block grows from
    // 576 to 1152 frames, so 2304 bytes become 4608.
    hostSetDsp(true, 200);
    ASSERT_EQ(session.play(song, 500), 0);
    ASSERT_TRUE(waitForEndMessages(1, 10000));
    std::vector<HostCall> dsp = hostCallsNamed("dsp_dosamples");
    std::vector<HostCall> writes = hostCallsNamed("Out.Write");
    ASSERT_GT(writes.size(), 2u);
    ASSERT_EQ(dsp.size(), writes.size());
    EXPECT_EQ(dsp[0].args[1], 576);
    EXPECT_EQ(dsp[0].args[2], 16);
    EXPECT_EQ(dsp[0].args[3], 2);
    EXPECT_EQ(dsp[0].args[4], 44100);
    for (size_t i = 0; i + 1 < writes.size(); ++i) EXPECT_EQ(writes[i].args[1], 2 * 2304) << "block " << i;
    // Each frame twice, in order: frame k of the song at 2k and 2k+1.
    std::vector<uint8_t> played = outputWrittenBytes();
    // Half a second is 22050 frames; doubled and at 4 bytes each that makes 176400 bytes. A
    // shortfall would mean that part of the enlarged blocks was lost.
    ASSERT_EQ(played.size(), 2u * 22050u * 4u);
    // The odd step visits even and odd output frames in turn and lands at changing places within
    // the blocks. Output frame 997, for example, must hold song frame 498.
    for (uint32_t frame = 0; frame < played.size() / 4; frame += 997)
        EXPECT_EQ(bassStandInFrameIndex(played.data(), frame, 2, 16), frame / 2) << "frame " << frame;
    session.plugin().Stop();
}

TEST_F(DecodePlayback, FailedFetchEndsTheSongWithoutANegativeWrite)
{
    ASSERT_TRUE(session.start(decodeModeSettings(), 200.0));
    ASSERT_EQ(session.play(song, 60000), 0);
    ASSERT_TRUE(hostPumpUntil([] { return hostCallCount("Out.Write") > 3; }, 3000));
    // BASS reports a failed fetch as a length of -1. The thread has to treat that as the end of
    // the song; passed on as a byte count it would show up as a negative Out.Write argument below.
    session.bass().failNextGetData(5);
    ASSERT_TRUE(waitForEndMessages(1, 5000));
    for (const HostCall& write : hostCallsNamed("Out.Write")) ASSERT_GE(write.args[1], 0);
    hostPumpMessages(100);
    EXPECT_EQ(hostEndMessageCount(), 1);
    session.plugin().Stop();
}

TEST_F(DecodePlayback, PausedStaysSetAfterStopUntilTheNextPlay)
{
    ASSERT_TRUE(session.start(decodeModeSettings(), 0.0, 500));
    In_Module& plugin = session.plugin();
    ASSERT_EQ(session.play(song, 60000), 0);
    EXPECT_EQ(plugin.IsPaused(), 0);
    plugin.Pause();
    EXPECT_EQ(plugin.IsPaused(), 1);
    EXPECT_TRUE(outputPaused());
    plugin.Stop();
    // Stop leaves the paused state as it is and the next Play clears it, so a host that asks
    // between songs still reads 1.
    EXPECT_EQ(plugin.IsPaused(), 1);
    plugin.Stop();
    EXPECT_EQ(hostCallCount("Out.Close"), 2) << "a second Stop still closes the output";
    EXPECT_EQ(hostCallCount("SAVSADeInit"), 2);
    EXPECT_EQ(logLines(session.bassLog(), "BASS_MusicFree(0x").size(), 2u);
    ASSERT_EQ(session.play(song, 60000), 0);
    EXPECT_EQ(plugin.IsPaused(), 0);
    plugin.Pause();
    plugin.UnPause();
    EXPECT_EQ(plugin.IsPaused(), 0);
    std::vector<HostCall> pauses = hostCallsNamed("Out.Pause");
    // The three records are the two Pause calls and the UnPause. Stop and Play add none of their
    // own, and the 0 in the last one releases the output.
    ASSERT_EQ(pauses.size(), 3u);
    EXPECT_EQ(pauses[2].args, (std::vector<intptr_t>{0}));
    plugin.Stop();
}

TEST_F(DecodePlayback, VolumeAndPanGoToTheOutputAsGiven)
{
    ASSERT_TRUE(session.start(decodeModeSettings(), 0.0, 500));
    ASSERT_EQ(session.play(song, 60000), 0);
    // In decode mode the library only renders, so volume and pan belong to the output and arrive
    // there unscaled. The direct mode test shows the same calls going to the library, scaled and
    // clamped.
    session.plugin().SetVolume(200);
    session.plugin().SetPan(-127);
    EXPECT_EQ(outputVolume(), 200);
    EXPECT_EQ(outputPan(), -127);
    EXPECT_TRUE(logLines(session.bassLog(), "BASS_ChannelSetAttributes(").empty());
    session.plugin().Stop();
}

// Both ways a load can fail: the file can be read but is not a module, or there is no such file.
// The user must see the same box for either.
struct RefusedCase {
    const char* what;
    bool fileExists;
};

class RefusedSong : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSong, ShowsOneBoxAndStartsNothing)
{
    PlaybackSession session;
    ASSERT_TRUE(session.start(decodeModeSettings()));
    std::string file = GetParam().fileExists ? session.refusedFile("refused.bin") : windowsPath(testScratchDirectory()) + "\\missing.it";
    int threads = processThreadCount();
    clearSeenWindows();
    // The box is modal, so without an automatic OK the Play call below would never return. The
    // watcher has to be in place before Play and is removed before anything is asserted.
    watchForWindows([](const SeenWindow&) { return IDOK; });
    int result = session.play(file, 1000);
    stopWatching();
    EXPECT_EQ(result, -1);
    std::vector<SeenWindow> boxes = seenWindows();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, PluginTitle);
    EXPECT_EQ(boxes[0].text, "Unable to load song");
    EXPECT_EQ(boxes[0].iconAndButtons, static_cast<UINT>(MB_OK)) << "one OK button, no icon";
    EXPECT_EQ(boxes[0].owner, hostMainWindow());
    EXPECT_EQ(hostCallCount("Out.Open"), 0);
    EXPECT_EQ(hostCallCount("SetInfo"), 0);
    // Threads of the earlier song (the timer's, the library's) may still be
    // ending; a decode thread started here would only add to the count.
    EXPECT_LE(processThreadCount(), threads) << "no decode thread";
    EXPECT_TRUE(session.device().initialised) << "the library stays up until the next Stop";
    session.plugin().Stop();
    EXPECT_FALSE(session.device().initialised);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedSong, ::testing::Values(RefusedCase{"refused by the library", true},
                                                                  RefusedCase{"unreadable", false}));

class SongLengths : public ::testing::Test {
protected:
    PlaybackSession session;
};

TEST_F(SongLengths, PlayingSongInWholeSecondsAndFilesInMilliseconds)
{
    ASSERT_TRUE(session.start(decodeModeSettings(), 0.0, 500));
    std::string song = session.moduleFile("length.it", "Length title");
    ASSERT_EQ(session.play(song, 12700), 0);
    In_Module& plugin = session.plugin();
    // The playing song's length is cut to whole seconds, 12700 to 12000.
    EXPECT_EQ(plugin.GetLength(), 12000);

    char title[hostTitleBufferBytes];
    int length = -5;
    // A null name asks about the song that is playing, so its length is the same cut value that
    // GetLength gives. The -5 put in beforehand shows whether the length was written at all.
    plugin.GetFileInfo(nullptr, title, &length);
    EXPECT_STREQ(title, "Length title");
    EXPECT_EQ(length, 12000);

    std::vector<char> path(song.begin(), song.end());
    path.push_back('\0');
    // The set length holds for a single load and Play has used it up, so it is set again for the
    // query's own load. Asked by file name, the length keeps its milliseconds: 12700, not 12000.
    session.nextSongLength(12700);
    plugin.GetFileInfo(path.data(), title, &length);
    EXPECT_STREQ(title, "Length title");
    EXPECT_EQ(length, 12700);
    EXPECT_EQ(session.device().liveChannels, 1u) << "the query's own music is freed, the song's stays";
    plugin.Stop();
}

struct FileInfoCase {
    const char* what;
    bool named;       // a file name is given
    bool refused;     // the file is not a module
    bool wantTitle;
    bool wantLength;
    const char* title;
    int lengthMs;
};

class FileInfo : public ::testing::TestWithParam<FileInfoCase> {};

TEST_P(FileInfo, FillsWhatIsAskedFor)
{
    const FileInfoCase& c = GetParam();
    PlaybackSession session;
    ASSERT_TRUE(session.start(decodeModeSettings()));
    // An empty name stands for the playing song, just as a null one does. No song is playing in
    // this test, so that row expects an empty title and a length of 0.
    std::string file = !c.named ? "" : c.refused ? session.refusedFile("info.bin") : session.moduleFile("info.it", "Info title");
    std::vector<char> path(file.begin(), file.end());
    path.push_back('\0');
    std::string original(path.data());
    char title[hostTitleBufferBytes];
    // The filler makes an untouched title buffer fail the comparison, and the zero at its end
    // keeps that comparison inside the array.
    std::memset(title, 'x', sizeof title);
    title[sizeof title - 1] = '\0';
    int length = -5;
    session.nextSongLength(3250);
    // A null pointer stands for a part the host does not want. The call must cope with either one
    // missing, and the other part must still be filled.
    session.plugin().GetFileInfo(path.data(), c.wantTitle ? title : nullptr, c.wantLength ? &length : nullptr);
    if (c.wantTitle) {
        EXPECT_STREQ(title, c.title);
    }
    EXPECT_EQ(length, c.wantLength ? c.lengthMs : -5);
    EXPECT_EQ(std::string(path.data()), original) << "the file name is only read";
    EXPECT_EQ(session.device().liveChannels, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, FileInfo, ::testing::Values(
    FileInfoCase{"a module", true, false, true, true, "Info title", 3250},
    FileInfoCase{"title only", true, false, true, false, "Info title", 0},
    FileInfoCase{"length only", true, false, false, true, "", 3250},
    FileInfoCase{"refused file", true, true, true, true, "", 0},
    FileInfoCase{"nothing playing", false, false, true, true, "", 0}));

class DirectPlayback : public ::testing::Test {
protected:
    PlaybackSession session;
    std::string song;

    void SetUp() override
    {
        ASSERT_TRUE(session.start(directModeSettings()));
        song = session.moduleFile("direct.it");
    }
};

TEST_F(DirectPlayback, LibraryPlaysAndTheTickEndsTheSong)
{
    In_Module& plugin = session.plugin();
    DWORD started = GetTickCount();
    ASSERT_EQ(session.play(song, 1500), 0);
    std::string log = session.bassLog();
    // Direct mode opens device -1, the default one, because the library itself is heard here. That
    // is also why Out.Open must not be called.
    EXPECT_EQ(logLines(log, "BASS_Init(-1,44100,512,").size(), 1u) << log.substr(0, 400);
    EXPECT_EQ(logLines(log, "BASS_MusicPlay(0x").size(), 1u);
    EXPECT_EQ(hostCallCount("Out.Open"), 0);
    EXPECT_EQ(hostCallCount("Out.SetVolume"), 0);
    EXPECT_EQ(argsOf("SAVSAInit"), (std::vector<intptr_t>{0, 44100}));
    // In direct mode the time is a count of one-second ticks, so it stays 0 until the first one
    // has run.
    EXPECT_EQ(plugin.GetOutputTime(), 0);

    // The song lasts 1500 ms. The tick at about 1 s finds it playing and counts a second; the one
    // at about 2 s finds it over, stops playback and announces the end.
    ASSERT_TRUE(hostPumpUntil([&] { return plugin.GetOutputTime() == 1000; }, 1500)) << "first tick";
    ASSERT_TRUE(waitForEndMessages(1, 2500)) << "second tick finds the end";
    DWORD elapsed = GetTickCount() - started;
    EXPECT_EQ(plugin.GetOutputTime(), 1000) << "the tick that found the end still counts";
    EXPECT_FALSE(session.device().initialised) << "the tick stopped playback";
    EXPECT_EQ(hostCallCount("Out.Close"), 1);
    EXPECT_EQ(hostCallCount("SAVSADeInit"), 1);

    // The visualisation gets blocks stamped 0, paced as they are heard.
    std::vector<HostCall> shown = hostCallsNamed("VSAAddPCMData");
    ASSERT_FALSE(shown.empty());
    for (const HostCall& call : shown) ASSERT_EQ(call.args[3], 0);
    // A block of 576 frames lasts 13 ms, so 2000 ms of playing allows about 153 copies, plus 20 as
    // slack. A loop without pacing would go far beyond that.
    EXPECT_LE(shown.size(), elapsed / 13 + 20) << "copies are paced, not spun";
    EXPECT_EQ(hostCallCount("SAAddPCMData"), static_cast<int>(shown.size()));

    // Longer than one tick period, so a timer left running would fire and show up in the count.
    hostPumpMessages(1300);
    EXPECT_EQ(hostEndMessageCount(), 1) << "no tick after the end";
    plugin.Stop();
    EXPECT_EQ(hostEndMessageCount(), 1);
}

TEST_F(DirectPlayback, PauseStopsTheSecondsUntilUnPause)
{
    In_Module& plugin = session.plugin();
    ASSERT_EQ(session.play(song, 60000), 0);
    ASSERT_TRUE(hostPumpUntil([&] { return plugin.GetOutputTime() == 1000; }, 1500));
    plugin.Pause();
    EXPECT_EQ(plugin.IsPaused(), 1);
    uint32_t music = session.lastMusic();
    // BASS reports 3 for a paused channel and 1 for a playing one, so the pause has reached the
    // music itself and not merely the plug-in's flag.
    EXPECT_EQ(session.channel(music).active, 3u);
    // At least one tick would fall into this wait, so an unchanged time means that pausing holds
    // back the counting as well as the sound.
    hostPumpMessages(1500);
    EXPECT_EQ(plugin.GetOutputTime(), 1000);
    plugin.UnPause();
    EXPECT_EQ(plugin.IsPaused(), 0);
    EXPECT_EQ(session.channel(music).active, 1u);
    EXPECT_TRUE(hostPumpUntil([&] { return plugin.GetOutputTime() == 2000; }, 1500));
    plugin.Stop();
    EXPECT_EQ(plugin.IsPaused(), 0);
    // No song is loaded here. If this started the timer again, its tick would find nothing playing
    // and announce an end; the wait covers more than one period to catch that.
    plugin.UnPause();
    hostPumpMessages(1300);
    EXPECT_EQ(hostEndMessageCount(), 0) << "UnPause after Stop starts no seconds to count";
}

TEST_F(DirectPlayback, VolumeSeekAndPanGoToTheLibrary)
{
    In_Module& plugin = session.plugin();
    ASSERT_EQ(session.play(song, 120000), 0);
    uint32_t music = session.lastMusic();
    // The host's 0 to 255 is scaled by 4 for the library, so 255 becomes 1020. The -1 in the
    // expected call leaves the frequency alone.
    plugin.SetVolume(255);
    char expected[80];
    std::snprintf(expected, sizeof expected, "BASS_ChannelSetAttributes(0x%X,-1,1020,-101)", music);
    EXPECT_EQ(logLines(session.bassLog(), expected).size(), 1u) << session.bassLog();
    EXPECT_EQ(session.channel(music).volume, 1020);
    EXPECT_EQ(session.channel(music).pan, 0) << "-101 leaves the pan";

    // The host's pan reaches from -127 to 127, the library's from -100 to 100. Values inside the
    // smaller range pass unchanged and the rest are clamped. The pair -101 and -100 matters most:
    // unclamped, -101 would mean "leave the pan" and the call would have no effect.
    const int pans[][2] = {{-127, -100}, {-101, -100}, {-100, -100}, {-1, -1}, {0, 0}, {55, 55}, {100, 100}, {127, 100}};
    for (const auto& pan : pans) {
        plugin.SetPan(pan[0]);
        EXPECT_EQ(session.channel(music).pan, pan[1]) << "host pan " << pan[0];
    }

    plugin.SetOutputTime(65999);
    // The tick count itself is set to the cut second, so the new time can be read at once, without
    // waiting for a thread as in decode mode.
    EXPECT_EQ(plugin.GetOutputTime(), 65000);
    EXPECT_NE(session.bassLog().find("BASS_ChannelSetPosition(0x"), std::string::npos);
    EXPECT_NE(session.bassLog().find(",0xFFFFFFFFFFFF0041)"), std::string::npos);
    // The song plays on after the seek, so the position is compared in whole seconds and not as an
    // exact frame.
    EXPECT_EQ(session.channel(music).positionFrames / 44100, 65u);
    plugin.Stop();
}

} // namespace

namespace {

// Gives its tests a call to InfoBox owned by the host's main window and settings that name an
// external viewer. Tests start the session themselves, because the viewer command has to be in the
// settings file before the plug-in loads.
class InfoBox : public ::testing::Test {
protected:
    PlaybackSession session;

    int infoBox(const std::string& file)
    {
        std::vector<char> path(file.begin(), file.end());
        path.push_back('\0');
        return session.plugin().InfoBox(path.data(), hostMainWindow());
    }

    PlayerSettings viewerSettings(const std::string& command)
    {
        PlayerSettings settings = decodeModeSettings();
        settings.useExternalViewer = 1;
        std::snprintf(settings.viewerCommand, sizeof settings.viewerCommand, "%s", command.c_str());
        return settings;
    }
};

TEST_F(InfoBox, StartsTheViewerWithThePathInPlaceOfTheLastPercent)
{
    std::string probe = windowsPath(TARNWICK_VIEWER_PROBE);
    // The command holds two percent signs. The last one and the text attached to it, "%mod", give
    // way to the path, while "/a%b" must reach the viewer as it is.
    ASSERT_TRUE(session.start(viewerSettings(probe + " /a%b /view %mod")));
    std::string song = session.moduleFile("viewed.it");
    std::string output = song + ".probe.txt";
    // A file left by an earlier run would satisfy the wait below before the viewer had written
    // anything.
    DeleteFileA(output.c_str());
    clearSeenWindows();
    watchForWindows([](const SeenWindow&) { return IDCANCEL; });
    EXPECT_EQ(infoBox(song), 0);
    // The viewer is a process of its own and may still be starting when InfoBox returns, so its
    // output file is polled for.
    ASSERT_TRUE(hostPumpUntil([&] { return !readWholeFile(output).empty(); }, 5000)) << "the viewer did not run";
    stopWatching();
    std::vector<uint8_t> line = readWholeFile(output);
    EXPECT_EQ(std::string(line.begin(), line.end()), probe + " /a%b /view " + song);
    EXPECT_TRUE(seenWindows().empty()) << "nothing shown when the viewer starts";
    EXPECT_EQ(session.device().liveChannels, 0u) << "the title's music is freed";
}

struct ViewerAnswerCase {
    const char* what;
    int answer;
};

class ViewerFails : public InfoBox, public ::testing::WithParamInterface<ViewerAnswerCase> {};

TEST_P(ViewerFails, AsksWhetherToOpenTheBuiltInViewer)
{
    // No file exists at this path, so starting the viewer fails and the plug-in has to ask what to
    // do.
    ASSERT_TRUE(session.start(viewerSettings("Z:\\no\\such\\viewer.exe %")));
    std::string song = session.moduleFile("unviewed.it");
    int answer = GetParam().answer;
    clearSeenWindows();
    // The question gets the row's answer and other windows are cancelled. After Yes the built-in
    // viewer may open, and left alone it would keep InfoBox from returning.
    watchForWindows([answer](const SeenWindow& window) { return window.messageBox ? answer : IDCANCEL; });
    EXPECT_EQ(infoBox(song), 0);
    stopWatching();
    std::vector<SeenWindow> seen = seenWindows();
    ASSERT_GE(seen.size(), 1u);
    EXPECT_TRUE(seen[0].messageBox);
    EXPECT_EQ(seen[0].caption, PluginTitle);
    EXPECT_EQ(seen[0].text,
              "Unable to execute specified external viewer\r\rDo you want to open module in build-in viewer?");
    EXPECT_EQ(seen[0].iconAndButtons, static_cast<UINT>(MB_ICONWARNING | MB_YESNO));
    EXPECT_EQ(seen[0].owner, hostMainWindow());
    if (answer == IDNO) {
        EXPECT_EQ(seen.size(), 1u) << "No opens nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, ViewerFails, ::testing::Values(ViewerAnswerCase{"yes", IDYES},
                                                                 ViewerAnswerCase{"no", IDNO}));

TEST_F(InfoBox, RefusedFileShowsNothingAndFreesAnIdleLibrary)
{
    ASSERT_TRUE(session.start(decodeModeSettings()));
    std::string refused = session.refusedFile("box-refused.bin");
    clearSeenWindows();
    watchForWindows([](const SeenWindow&) { return IDCANCEL; });
    EXPECT_EQ(infoBox(refused), 0);
    stopWatching();
    EXPECT_TRUE(seenWindows().empty());
    std::string log = session.bassLog();
    // The first load fails because the library is not initialised yet, so it is initialised and
    // the load tried again. The second attempt is refused because of the file, and with no song
    // using the library it is freed again.
    EXPECT_EQ(logLines(log, "BASS_MusicLoad(1,").size(), 2u) << "loaded again after initialising";
    EXPECT_EQ(logLines(log, "BASS_Init(-2,44100,0,").size(), 1u);
    EXPECT_FALSE(session.device().initialised);
}

TEST_F(InfoBox, RefusedFileWhileASongPlaysLeavesTheSongPlaying)
{
    ASSERT_TRUE(session.start(decodeModeSettings(), 20.0));
    std::string song = session.moduleFile("playing.it");
    std::string refused = session.refusedFile("box-refused-playing.bin");
    ASSERT_EQ(session.play(song, 4000), 0);
    // Here the library is already up for the song. The refused query may free nothing but its own
    // things, or the song would be cut off; the single live channel is the song's music.
    EXPECT_EQ(infoBox(refused), 0);
    EXPECT_TRUE(session.device().initialised);
    EXPECT_EQ(session.device().liveChannels, 1u);
    ASSERT_TRUE(waitForEndMessages(1, 10000)) << "the song plays on to its end";
    session.plugin().Stop();
}

// A host that quits while a song still plays (without its Stop): Quit ends
// the song first, so no thread or timer of the plug-in outlives the library.
TEST(QuitWhilePlaying, EndsTheSongBeforeTheLibraryGoes)
{
    for (bool direct : {false, true}) {
        SCOPED_TRACE(direct ? "direct mode" : "decode mode");
        {
            // The counts to come back to: those after a song that was stopped.
            PlaybackSession warmUp;
            ASSERT_TRUE(warmUp.start(direct ? directModeSettings() : decodeModeSettings()));
            ASSERT_EQ(warmUp.play(warmUp.moduleFile("warm.it"), 60000), 0);
            warmUp.plugin().Stop();
            warmUp.finish();
        }
        hostPumpMessages(50);
        // Taken after the warm-up plug-in has been unloaded, so threads the system creates once
        // and keeps are part of the baseline.
        const int threads = processThreadCount();

        PlaybackSession session;
        ASSERT_TRUE(session.start(direct ? directModeSettings() : decodeModeSettings()));
        ASSERT_EQ(session.play(session.moduleFile("quit.it"), 60000), 0);
        hostPumpMessages(100);
        // From here the log holds just what Quit causes, so one BASS_Stop and one BASS_Free can be
        // put down to it.
        session.bass().clearLog();
        session.finish();
        // The session still holds the library after finish, which is why its log and device can be
        // read once the plug-in is gone.
        std::string log = session.bassLog();
        EXPECT_EQ(logLines(log, "BASS_Stop(").size(), 1u) << log;
        EXPECT_EQ(logLines(log, "BASS_Free(").size(), 1u) << log;
        EXPECT_FALSE(session.device().initialised);
        // Loading and unloading the plug-in leaves system handles behind; its
        // threads it must not.
        for (int waitedMs = 0; processThreadCount() > threads && waitedMs < 3000; waitedMs += 50) hostPumpMessages(50);
        EXPECT_LE(processThreadCount(), threads) << "a thread of the song outlived Quit";
        // A song's thread or timer left running would call into the unloaded library now.
        hostPumpMessages(1100);
    }
}

} // namespace
