// Playback under many host calls at random moments, in both modes, and the
// tick's Stop colliding with the host's: nothing may hang or crash, no song
// may be announced twice, and no thread or handle may stay behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <random>
#include <string>
#include <vector>

#include "playback/playbackSession.h"

namespace {

struct Counts {
    int threads;
    int handles;
};

Counts countsNow()
{
    return {processThreadCount(), processHandleCount()};
}

// One warm-up song, so that what the system creates once (the multimedia
// timer's thread, the output's buffers) is in the baseline.
Counts baselineAfterWarmUp(PlaybackSession& session, const std::string& song)
{
    EXPECT_EQ(session.play(song, 400), 0);
    hostPumpMessages(1100);
    session.plugin().Stop();
    hostPumpMessages(50);
    return countsNow();
}

// The host's side of one random run: every end message is answered with
// Stop, as the player does; a Play always follows a Stop.
void randomRun(PlaybackSession& session, const std::string& song, bool direct, int operations, unsigned seed)
{
    std::mt19937 random(seed);
    In_Module& plugin = session.plugin();
    bool playing = false;
    uint32_t lengthMs = 0;
    int endsAtPlay = hostEndMessageCount();
    int songs = 0;
    for (int i = 0; i < operations; ++i) {
        if (playing && hostEndMessageCount() > endsAtPlay) {
            plugin.Stop();
            playing = false;
        }
        int choice = static_cast<int>(random() % 100);
        if (!playing || choice < 6) {
            if (playing) plugin.Stop();
            hostPumpMessages(0);
            ASSERT_LE(hostEndMessageCount() - endsAtPlay, 1) << "song " << songs << " announced twice";
            endsAtPlay = hostEndMessageCount();
            lengthMs = direct ? 200 + random() % 1800 : 1000 + random() % 20000;
            ASSERT_EQ(session.play(song, lengthMs), 0);
            playing = true;
            ++songs;
        } else if (choice < 30) {
            plugin.SetOutputTime(static_cast<int>(random() % (lengthMs + 2000)));
        } else if (choice < 42) {
            plugin.Pause();
        } else if (choice < 58) {
            plugin.UnPause();
        } else if (choice < 64) {
            plugin.Stop();
            playing = false;
        } else if (choice < 80) {
            plugin.GetOutputTime();
            plugin.IsPaused();
            plugin.GetLength();
        } else {
            char title[hostTitleBufferBytes];
            int length = 0;
            plugin.GetFileInfo(nullptr, title, &length);
        }
        hostPumpMessages(static_cast<int>(random() % (direct ? 40 : 12)));
    }
    plugin.Stop();
    hostPumpMessages(50);
    EXPECT_LE(hostEndMessageCount() - endsAtPlay, 1) << "last song announced twice";
    EXPECT_FALSE(session.device().initialised);
    EXPECT_EQ(session.device().liveChannels, 0u);
    ::testing::Test::RecordProperty(direct ? "directSongs" : "decodeSongs", songs);
}

struct ModeCase {
    const char* what;
    bool direct;
    int operations;
};

class RandomHostCalls : public ::testing::TestWithParam<ModeCase> {};

TEST_P(RandomHostCalls, NeverHangAnnounceTwiceOrLeakAThreadOrHandle)
{
    const ModeCase& c = GetParam();
    PlaybackSession session;
    ASSERT_TRUE(session.start(c.direct ? directModeSettings() : decodeModeSettings(), 50.0, 500));
    std::string song = session.moduleFile(c.direct ? "stress-direct.it" : "stress-decode.it");
    Counts before = baselineAfterWarmUp(session, song);
    for (unsigned seed = 1; seed <= 3; ++seed) {
        randomRun(session, song, c.direct, c.operations, seed);
        if (HasFatalFailure()) return;
    }
    EXPECT_TRUE(countsSettleTo(before.threads, before.handles, 3000))
        << "threads " << before.threads << " -> " << processThreadCount() << ", handles " << before.handles << " -> "
        << processHandleCount();
}

INSTANTIATE_TEST_SUITE_P(Modes, RandomHostCalls, ::testing::Values(ModeCase{"decode mode", false, 150},
                                                                   ModeCase{"direct mode", true, 150}));

// The song ends before the first tick; the host stops it at moments swept
// across that tick, so that the host's Stop meets the tick's Stop while the
// tick is still waiting for the decode thread.
TEST(TickAndHostStop, CollideWithoutDeadlockOrSecondRelease)
{
    PlaybackSession session;
    ASSERT_TRUE(session.start(directModeSettings()));
    std::string song = session.moduleFile("collide.it");
    Counts before = baselineAfterWarmUp(session, song);
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // The sweep runs on past its planned end (22 ms after the tick is due)
    // while the tick has not yet stopped a song first, so that a late timer
    // cannot leave the collision unexercised; then both orders must have
    // happened, and the moment the tick ran lies inside the sweep.
    int tickWon = 0;
    int hostWon = 0;
    for (int offsetMs = -10; offsetMs <= 22 || (tickWon == 0 && offsetMs <= 400); offsetMs += 2) {
        int endsBefore = hostEndMessageCount();
        int closesBefore = hostCallCount("Out.Close");
        ASSERT_EQ(session.play(song, 100), 0);
        LARGE_INTEGER started, now;
        QueryPerformanceCounter(&started);
        double dueMs = 1000.0 + offsetMs;
        for (;;) {
            QueryPerformanceCounter(&now);
            double elapsedMs = 1000.0 * static_cast<double>(now.QuadPart - started.QuadPart) / static_cast<double>(frequency.QuadPart);
            if (elapsedMs >= dueMs) break;
            Sleep(elapsedMs < dueMs - 30 ? 10 : 0);
        }
        session.plugin().Stop();
        hostPumpMessages(30);
        int ends = hostEndMessageCount() - endsBefore;
        ASSERT_LE(ends, 1) << "offset " << offsetMs;
        tickWon += ends;
        hostWon += 1 - ends;
        // Each Stop closes the output once: the tick's (if it ran) and the host's.
        EXPECT_EQ(hostCallCount("Out.Close") - closesBefore, 1 + ends) << "offset " << offsetMs;
        EXPECT_FALSE(session.device().initialised) << "offset " << offsetMs;
        EXPECT_EQ(session.device().liveChannels, 0u) << "offset " << offsetMs;
    }
    EXPECT_GT(hostWon, 0) << "the host never stopped a song before the tick: the sweep starts too late";
    EXPECT_GT(tickWon, 0) << "the tick never stopped a song before the host: the sweep never met it";
    RecordProperty("tickStoppedFirst", tickWon);
    hostPumpMessages(1100);
    EXPECT_TRUE(countsSettleTo(before.threads, before.handles, 3000))
        << "threads " << before.threads << " -> " << processThreadCount() << ", handles " << before.handles << " -> "
        << processHandleCount();
}

} // namespace
