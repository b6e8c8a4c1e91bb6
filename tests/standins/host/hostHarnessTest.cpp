// The stand-in player: loading a plug-in as the player does, the records of
// its callbacks, the output plug-in's clocks and WAVE file, the DSP stage and
// the watcher that reads and answers message boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "base/byteReader.h"
#include "standins/host/hostHarness.h"
#include "support/testFiles.h"

namespace {

constexpr int rate = 44100;
constexpr int frameBytes = 4;                   // stereo, 16 bits
// One millisecond is 176.4 bytes, so the tests write multiples of 10 ms to get whole byte counts:
// 1764 bytes are 10 ms, 7056 are 40 ms and 17640 are 100 ms.
constexpr int bytesPerSecond = rate * frameBytes;  // 176400

std::string pluginPath(const char* name) {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string path = exe;
    return path.substr(0, path.find_last_of('\\') + 1) + "plugins\\" + name;
}

// Byte i is seed + 7 * i cut to eight bits. Because 7 is odd, the values repeat only after 256
// bytes, so shifted or lost data shows up in a comparison. Different seeds keep two writes apart.
std::vector<char> pattern(int bytes, int seed) {
    std::vector<char> data(bytes);
    for (int i = 0; i < bytes; ++i) data[i] = static_cast<char>(seed + i * 7);
    return data;
}

// The buffer length and speed are set before Open, which is expected to return that length as its
// latency in milliseconds. Speed 0 leaves the clock to outputAdvanceClock; a positive speed lets
// it run by itself. The check is an EXPECT because gtest's ASSERT macros cannot be used in a
// function that returns a value.
Out_Module* openOutput(int bufferMs, double speed) {
    outputConfigure(bufferMs, speed);
    Out_Module* out = outputModule();
    EXPECT_EQ(bufferMs, out->Open(rate, 2, 16, -1, -1));
    return out;
}

// Expects 0, the result for accepted data; a closed output gives a non-zero result instead.
void write(Out_Module* out, const std::vector<char>& data) {
    std::vector<char> copy = data;  // Write takes a non-const buffer
    EXPECT_EQ(0, out->Write(copy.data(), static_cast<int>(copy.size())));
}

// ---------------------------------------------------------------------------
// The output plug-in, on a clock stepped by hand unless a test says otherwise.

TEST(StandinOutput, BufferFillsAsWrittenAndEmptiesAsHeard) {
    // With a buffer of 1000 ms the free space of an empty buffer equals bytesPerSecond, which
    // keeps the sums below simple.
    Out_Module* out = openOutput(1000, 0);
    EXPECT_EQ(bytesPerSecond, out->CanWrite());
    EXPECT_EQ(0, out->IsPlaying());

    write(out, pattern(100 * bytesPerSecond / 1000, 1));  // 100 ms
    EXPECT_EQ(bytesPerSecond - 17640, out->CanWrite());
    EXPECT_EQ(100, out->GetWrittenTime());
    EXPECT_EQ(0, out->GetOutputTime());
    EXPECT_NE(0, out->IsPlaying());

    // Hearing 40 ms frees 40 * 176.4 = 7056 bytes, while the written time stays at 100.
    outputAdvanceClock(40);
    EXPECT_EQ(40, out->GetOutputTime());
    EXPECT_EQ(bytesPerSecond - 17640 + 7056, out->CanWrite());
    EXPECT_NE(0, out->IsPlaying());

    // 60 ms are left, so the output time ends at 100 and not at 140.
    outputAdvanceClock(100);  // more than is buffered: the clock stops at the end
    EXPECT_EQ(100, out->GetOutputTime());
    EXPECT_EQ(0, out->IsPlaying());
    EXPECT_EQ(bytesPerSecond, out->CanWrite());

    // An empty buffer banks no time: new audio starts unheard.
    write(out, pattern(17640, 2));
    // The 40 ms by which the last step overshot are not charged to the new audio: 200 ms are
    // written and 100 heard.
    EXPECT_EQ(200, out->GetWrittenTime());
    EXPECT_EQ(100, out->GetOutputTime());
    EXPECT_NE(0, out->IsPlaying());
    out->Close();
    EXPECT_FALSE(outputFormat().open);
}

TEST(StandinOutput, PauseStopsTheClockAndReportsThePreviousState) {
    Out_Module* out = openOutput(1000, 0);
    write(out, pattern(17640, 3));
    // Pause returns the state before the call: 0 here because the output was running, then 1 for
    // the repeated pause and 1 again for the call that resumes.
    EXPECT_EQ(0, out->Pause(1));
    EXPECT_TRUE(outputPaused());
    // Time stepped during a pause is lost, not saved up. After the second step of 50 ms the output
    // time is therefore 50, not 100.
    outputAdvanceClock(50);
    EXPECT_EQ(0, out->GetOutputTime());
    EXPECT_EQ(1, out->Pause(1));
    EXPECT_EQ(1, out->Pause(0));
    outputAdvanceClock(50);
    EXPECT_EQ(50, out->GetOutputTime());
    out->Close();
}

TEST(StandinOutput, FlushDropsWhatItHoldsAndMovesBothClocks) {
    Out_Module* out = openOutput(1000, 0);
    write(out, pattern(17640, 4));
    outputAdvanceClock(30);
    // 30 of the 100 ms have been heard. Flush discards the other 70 and sets both clocks to the
    // given position, as a player's seek needs.
    out->Flush(65000);
    EXPECT_EQ(65000, out->GetOutputTime());
    EXPECT_EQ(65000, out->GetWrittenTime());
    EXPECT_EQ(0, out->IsPlaying());
    EXPECT_EQ(bytesPerSecond, out->CanWrite());
    // The 30 ms already heard are gone from this record too: it starts again at each Flush, so the
    // later comparison sees just the new block.
    EXPECT_TRUE(outputWrittenBytes().empty());

    std::vector<char> after = pattern(1764, 5);  // 10 ms
    write(out, after);
    // Written time counts on from the flushed position: 65000 + 10 ms, with nothing heard yet.
    EXPECT_EQ(65010, out->GetWrittenTime());
    EXPECT_EQ(65000, out->GetOutputTime());
    std::vector<uint8_t> held = outputWrittenBytes();
    EXPECT_EQ(std::vector<uint8_t>(after.begin(), after.end()), held);
    out->Close();
}

TEST(StandinOutput, RefusesFormatsItCannotPlay) {
    outputConfigure(500, 0);
    Out_Module* out = outputModule();
    // Each row has one value that cannot be played: a rate of zero, no channels, 12-bit samples,
    // and a negative rate in an otherwise ordinary mono 8-bit format.
    const struct {
        int rate, channels, bits;
    } refused[] = {{0, 2, 16}, {44100, 0, 16}, {44100, 2, 12}, {-1, 1, 8}};
    for (const auto& format : refused) {
        SCOPED_TRACE(testing::Message() << format.rate << " Hz " << format.channels << " ch " << format.bits << " bit");
        EXPECT_EQ(-1, out->Open(format.rate, format.channels, format.bits, -1, -1));
        EXPECT_FALSE(outputFormat().open);
        // After a refused Open the output behaves as closed: it offers no room, and Write reports
        // failure even for a single byte.
        EXPECT_EQ(0, out->CanWrite());
        char byte = 0;
        EXPECT_NE(0, out->Write(&byte, 1));
    }
}

TEST(StandinOutput, DrainsInRealTimeTimesTheSpeed) {
    // 400 ms of audio at 20 times real time is heard in about 20 ms.
    Out_Module* out = openOutput(500, 20);
    write(out, pattern(400 * bytesPerSecond / 1000, 6));
    int freeAtStart = out->CanWrite();
    // The buffer holds 88200 bytes and 70560 were just written, which leaves 17640 free. The limit
    // is the whole buffer because the clock is already running: the check asks merely that some
    // audio is still waiting, however slow the machine.
    EXPECT_LT(freeAtStart, bytesPerSecond / 2);
    EXPECT_TRUE(hostPumpUntil([&] { return out->IsPlaying() == 0; }, 5000));
    EXPECT_GT(out->CanWrite(), freeAtStart);
    // An exact value is possible even on a running clock, since the clock stops at the end of the
    // written audio.
    EXPECT_EQ(400, out->GetOutputTime());
    out->Close();
}

// Skips the 44-byte header. A file with no more than a header gives an empty vector, so the
// iterator never starts past the end.
std::vector<uint8_t> wavData(const std::vector<uint8_t>& file) {
    return file.size() > 44 ? std::vector<uint8_t>(file.begin() + 44, file.end()) : std::vector<uint8_t>();
}

TEST(StandinOutput, WaveFileHoldsWhatWasPlayed) {
    std::string path = testScratchDirectory() + "/played.wav";
    // The recording path is set before Open and stays in force for the second session below, until
    // it is cleared with a null pointer.
    outputRecordTo(path.c_str());
    Out_Module* out = openOutput(1000, 0);
    std::vector<char> first = pattern(1764 * 3, 7), second = pattern(1764 * 2, 8);
    write(out, first);
    write(out, second);
    // The clock was never stepped, so none of the 50 ms has been heard. Close must still put all
    // of it in the file: 44 + 5292 + 3528 = 8864 bytes.
    out->Close();
    std::vector<uint8_t> file = readWholeFile(path);
    ASSERT_EQ(44u + first.size() + second.size(), file.size());
    EXPECT_TRUE(tagAt(file.data(), file.size(), 0, "RIFF", 4));
    // The RIFF size leaves out its own tag and size field, 8 bytes: 8864 - 8 = 8856.
    EXPECT_EQ(file.size() - 8, peekU32le(file.data(), file.size(), 4));
    EXPECT_TRUE(tagAt(file.data(), file.size(), 8, "WAVEfmt ", 8));
    EXPECT_EQ(16u, peekU32le(file.data(), file.size(), 16));
    EXPECT_EQ(1, peekU16le(file.data(), file.size(), 20));
    EXPECT_EQ(2, peekU16le(file.data(), file.size(), 22));
    EXPECT_EQ(uint32_t(rate), peekU32le(file.data(), file.size(), 24));
    EXPECT_EQ(uint32_t(bytesPerSecond), peekU32le(file.data(), file.size(), 28));
    EXPECT_EQ(4, peekU16le(file.data(), file.size(), 32));
    EXPECT_EQ(16, peekU16le(file.data(), file.size(), 34));
    EXPECT_TRUE(tagAt(file.data(), file.size(), 36, "data", 4));
    EXPECT_EQ(first.size() + second.size(), peekU32le(file.data(), file.size(), 40));
    std::vector<uint8_t> expected(first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(expected, wavData(file));

    // A Flush drops what was not heard yet: it never reaches the file.
    out = openOutput(1000, 0);
    write(out, first);  // 30 ms
    outputAdvanceClock(10);
    // 10 of the 30 ms were heard, so 1764 bytes stay and 3528 are dropped. With the second block
    // the file holds 1764 + 3528 = 5292 bytes of samples, and nothing from the first session.
    out->Flush(5000);
    write(out, second);
    out->Close();
    outputRecordTo(nullptr);
    expected.assign(first.begin(), first.begin() + 1764);
    expected.insert(expected.end(), second.begin(), second.end());
    file = readWholeFile(path);
    EXPECT_EQ(expected, wavData(file));
    EXPECT_EQ(expected.size(), peekU32le(file.data(), file.size(), 40));
}

// ---------------------------------------------------------------------------
// Loading plug-ins

TEST(HostLoading, RefusesWhatThePlayerRefuses) {
    const struct {
        const char* name;
        std::string path;
        const char* reason;
    } cases[] = {
        {"wrong version", pluginPath("testPluginWrongVersion.dll"), "0x101"},
        {"no entry point", pluginPath("testCompanion.dll"), "winampGetInModule2"},
        {"missing file", pluginPath("absent.dll"), "cannot load"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(hostLoadPlugin(c.path.c_str()));
        // Looks for a fragment of the message, so the rest of its wording may change while the
        // cause must still be named.
        EXPECT_NE(std::string::npos, hostLastError().find(c.reason)) << hostLastError();
        EXPECT_EQ(nullptr, hostModule());
        // A refusal must also leave the DLL unloaded. Otherwise a rejected plug-in would stay
        // mapped in the test process.
        EXPECT_EQ(nullptr, GetModuleHandleA(c.path.c_str()));
    }
}

// Loads the test plug-in afresh for each test but does not call its Init; tests that need a
// running plug-in call hostInit themselves. The DSP setting and the call records belong to the
// harness and outlive a test, so they are reset here.
class HostWithPlugin : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(hostLoadPlugin(pluginPath("testPlugin.dll").c_str())) << hostLastError();
        // Cleared after loading, so the counts in a test start from zero.
        hostClearCalls();
        hostSetDsp(false, 100);
    }
    void TearDown() override {
        // Also runs after a test that has already called hostQuit, so hostQuit has to accept that
        // no plug-in is loaded.
        hostQuit();
        hostSetDsp(false, 100);
    }
};

TEST_F(HostWithPlugin, FillsTheHostMembersBeforeInit) {
    In_Module* module = hostModule();
    ASSERT_NE(nullptr, module);
    EXPECT_EQ(hostMainWindow(), module->hMainWindow);
    EXPECT_TRUE(IsWindow(module->hMainWindow));
    // The window belongs to the test's own thread, so messages posted to it are handled only while
    // that thread pumps messages.
    EXPECT_EQ(GetCurrentThreadId(), GetWindowThreadProcessId(module->hMainWindow, nullptr));
    EXPECT_EQ(GetModuleHandleA(pluginPath("testPlugin.dll").c_str()), module->hDllInstance);
    EXPECT_EQ(outputModule(), module->outMod);
    // The plug-in's Init checks every callback and the library it imports
    // from its own folder, and says so by initialising the output.
    EXPECT_EQ(0, hostCallCount("Out.Init"));
    hostInit();
    EXPECT_EQ(1, hostCallCount("Out.Init"));

    std::string path = pluginPath("testPlugin.dll");
    // Quit unloads the DLL, so `module` points to nothing from here on and must not be used again.
    hostQuit();
    EXPECT_EQ(1, hostCallCount("Out.Quit"));
    EXPECT_EQ(nullptr, GetModuleHandleA(path.c_str()));
    EXPECT_EQ(nullptr, hostModule());
}

// Keeps the calls in recorded order, repeats included. A caller that expects a fixed sequence must
// allow for later calls of the same name.
std::vector<std::string> namesOf(const std::vector<HostCall>& calls, const std::vector<std::string>& wanted) {
    std::vector<std::string> names;
    for (const HostCall& call : calls)
        if (std::find(wanted.begin(), wanted.end(), call.name) != wanted.end()) names.push_back(call.name);
    return names;
}

TEST_F(HostWithPlugin, RecordsASongFromStartToEndMessage) {
    hostInit();
    // The song has 24 blocks of 576 frames, 55296 bytes or about 313 ms, while a 200 ms buffer
    // holds 35280 bytes. The plug-in thus has to wait for room, yet at 50 times real time the song
    // lasts only some milliseconds.
    outputConfigure(200, 50);
    char file[] = "song.tst";
    ASSERT_EQ(0, hostModule()->Play(file));
    ASSERT_TRUE(hostPumpUntil([] { return hostEndMessageCount() > 0; }, 10000));
    // Pumps a little longer so that a second end message, if one were posted, would be counted.
    hostPumpMessages(50);
    EXPECT_EQ(1, hostEndMessageCount());
    // Stop comes before the records are copied, because the closing calls checked at the end must
    // be among them.
    hostModule()->Stop();

    std::vector<HostCall> calls = hostCalls();
    std::vector<std::string> start = {"SetInfo", "Out.Open", "SAVSAInit", "VSASetInfo", "Out.SetVolume"};
    std::vector<std::string> order = namesOf(calls, start);
    ASSERT_GE(order.size(), start.size());
    // Only the beginning is compared, since a call such as Out.SetVolume may come again later.
    EXPECT_EQ(start, std::vector<std::string>(order.begin(), order.begin() + start.size()));
    // 44100 * 2 * 16 / 1000 is 1411 kbit/s, and 44 is the rate in kHz, both rounded down.
    EXPECT_EQ((std::vector<intptr_t>{1411, 44, 2, 1}), hostCallsNamed("SetInfo").at(0).args);
    EXPECT_EQ((std::vector<intptr_t>{44100, 2, 16, -1, -1}), hostCallsNamed("Out.Open").at(0).args);
    // The 200 is the latency that Open returned, passed on to the visualisation.
    EXPECT_EQ((std::vector<intptr_t>{200, 44100}), hostCallsNamed("SAVSAInit").at(0).args);
    EXPECT_EQ(hostCurrentVolume, outputVolume());

    // The blocks came from the plug-in's thread with their frames readable.
    std::vector<HostCall> blocks = hostCallsNamed("SAAddPCMData");
    ASSERT_EQ(24u, blocks.size());
    EXPECT_NE(GetCurrentThreadId(), blocks[3].threadId);
    // The first argument is the address of the block, which cannot be predicted, so it is compared
    // with itself. The last is the block's start time: 3 * 576 * 1000 / 44100 = 39 ms in whole
    // numbers.
    EXPECT_EQ((std::vector<intptr_t>{blocks[3].args[0], 2, 16, 3 * 576 * 1000 / 44100}), blocks[3].args);
    // The plug-in's left sample is the frame number and the right one its negative, so block 3
    // begins at 3 * 576 = 1728.
    EXPECT_EQ((std::vector<int32_t>{1728, -1728, 1729, -1729, 1730, -1730, 1731, -1731}), blocks[3].firstFrames);
    EXPECT_EQ(24, hostCallCount("VSAAddPCMData"));
    EXPECT_EQ(24, hostCallCount("Out.Write"));
    EXPECT_EQ(0, hostCallCount("dsp_dosamples"));

    // The end message reached the main window on the host's thread, after
    // the last block was heard.
    std::vector<HostCall> ended = hostCallsNamed("Main.SongEnded");
    ASSERT_EQ(1u, ended.size());
    EXPECT_EQ((std::vector<intptr_t>{0, 0}), ended[0].args);
    EXPECT_EQ(GetCurrentThreadId(), ended[0].threadId);
    // Equal ticks are allowed, as both events may fall within one step of the tick counter.
    EXPECT_GE(ended[0].tickMs, hostCallsNamed("Out.Write").back().tickMs);

    std::vector<std::string> end = {"Out.Close", "SAVSADeInit"};
    order = namesOf(calls, end);
    EXPECT_EQ(end, order);
    std::vector<uint8_t> written = outputWrittenBytes();
    ASSERT_EQ(24u * 576 * 4, written.size());
    // The last four bytes are the last frame, and its left sample must be 13823. A lost or doubled
    // block would change this number or the size.
    EXPECT_EQ(int16_t(24 * 576 - 1), int16_t(peekU16le(written.data(), written.size(), written.size() - 4)));
}

TEST_F(HostWithPlugin, DspStageRewritesBlocksToTheSetShare) {
    In_Module* module = hostModule();
    const struct {
        int percent;
        int frames;      // returned for 10 frames in
        // Output frame k holds input frame k * 10 / frames, rounded down. At 150 percent, frame 2
        // takes 20 / 15 = 1 and frame 14 takes 140 / 15 = 9; at 50 percent, frame 4 takes 40 / 5 =
        // 8.
        int frameAt[4];  // which input frame outputs 0, 1, 2 and last hold
    } cases[] = {
        {100, 10, {0, 1, 2, 9}},
        {200, 20, {0, 0, 1, 9}},
        {150, 15, {0, 0, 1, 9}},
        {50, 5, {0, 2, 4, 8}},
        {400, 20, {0, 0, 1, 9}},  // never beyond twice the input
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percent << "%");
        hostSetDsp(true, c.percent);
        EXPECT_EQ(1, module->dsp_isactive());
        // The stage rewrites the block in place and may double it, so there is room for 20 stereo
        // frames although 10 go in.
        short block[2 * 10 * 2];
        for (int i = 0; i < 10; ++i) block[2 * i] = short(100 + i), block[2 * i + 1] = short(-100 - i);
        hostClearCalls();
        int frames = module->dsp_dosamples(block, 10, 16, 2, rate);
        ASSERT_EQ(c.frames, frames);
        int probes[4] = {0, 1, 2, frames - 1};
        for (int p = 0; p < 4; ++p) {
            EXPECT_EQ(100 + c.frameAt[p], block[2 * probes[p]]) << "output frame " << probes[p];
            EXPECT_EQ(-100 - c.frameAt[p], block[2 * probes[p] + 1]) << "output frame " << probes[p];
        }
        std::vector<HostCall> given = hostCallsNamed("dsp_dosamples");
        ASSERT_EQ(1u, given.size());
        EXPECT_EQ((std::vector<intptr_t>{reinterpret_cast<intptr_t>(block), 10, 16, 2, rate}), given[0].args);
        // These are the frames as they went in. At 50 percent the block itself now begins 100,
        // 102, so the record must have been taken before the rewriting.
        EXPECT_EQ((std::vector<int32_t>{100, -100, 101, -101, 102, -102, 103, -103}), given[0].firstFrames);
    }
    hostSetDsp(false, 100);
    EXPECT_EQ(0, module->dsp_isactive());
}

TEST_F(HostWithPlugin, DoubledBlocksReachTheOutputWhole) {
    hostInit();
    hostSetDsp(true, 200);
    outputConfigure(200, 50);
    char file[] = "song.tst";
    ASSERT_EQ(0, hostModule()->Play(file));
    ASSERT_TRUE(hostPumpUntil([] { return hostEndMessageCount() > 0; }, 10000));
    hostModule()->Stop();
    std::vector<HostCall> writes = hostCallsNamed("Out.Write");
    // Doubling makes the blocks longer, not more numerous: still 24 writes, each of 2 * 576 * 4 =
    // 4608 bytes.
    ASSERT_EQ(24u, writes.size());
    EXPECT_EQ(2 * 576 * 4, writes[0].args[1]);
    // The second block starts at input frame 576, and each frame appears twice in a row.
    EXPECT_EQ((std::vector<int32_t>{576, -576, 576, -576, 577, -577, 577, -577}), writes[1].firstFrames);
    EXPECT_EQ(24u * 2 * 576 * 4, outputWrittenBytes().size());
}

// ---------------------------------------------------------------------------
// Watching message boxes

struct BoxCase {
    const char* name;
    UINT style;
    // Both the button the watcher presses and the value MessageBoxA must then return.
    int answer;
    // The style as read back from the shown box. MB_OK is zero, so a plain box without an icon is
    // expected to give 0.
    UINT expectedIconAndButtons;
    std::vector<std::string> buttons;
};

TEST_F(HostWithPlugin, WatcherReadsAndAnswersMessageBoxes) {
    const BoxCase cases[] = {
        {"warning, OK", MB_OK | MB_ICONWARNING, IDOK, MB_ICONWARNING | MB_OK, {"OK"}},
        {"no icon", MB_OK, IDOK, MB_OK, {"OK"}},
        {"question, No", MB_YESNO | MB_ICONWARNING, IDNO, MB_ICONWARNING | MB_YESNO, {"&Yes", "&No"}},
        {"error, Cancel", MB_OKCANCEL | MB_ICONERROR, IDCANCEL, MB_ICONERROR | MB_OKCANCEL, {"OK", "Cancel"}},
        {"information", MB_OK | MB_ICONINFORMATION, IDOK, MB_ICONINFORMATION | MB_OK, {"OK"}},
    };
    const char text[] = "Unable to open config file\r\rDefaults loaded.";
    const char caption[] = "Zorvik's Tarnwick ";
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(c.name);
        clearSeenWindows();
        int answer = c.answer;
        // The watcher must be in place before MessageBoxA, which does not return until the box is
        // answered.
        watchForWindows([answer](const SeenWindow&) { return answer; });
        int result = MessageBoxA(hostMainWindow(), text, caption, c.style);
        stopWatching();
        EXPECT_EQ(c.answer, result);
        std::vector<SeenWindow> seen = seenWindows();
        ASSERT_EQ(1u, seen.size());
        EXPECT_EQ(caption, seen[0].caption);
        EXPECT_EQ(text, seen[0].text);
        EXPECT_EQ(hostMainWindow(), seen[0].owner);
        EXPECT_EQ(c.expectedIconAndButtons, seen[0].iconAndButtons);
        std::vector<std::string> buttons = seen[0].buttons;
        // The ampersand only marks the access key in a label, so it is removed on both sides:
        // "&Yes" is compared as "Yes".
        for (std::string& b : buttons) b.erase(std::remove(b.begin(), b.end(), '&'), b.end());
        std::vector<std::string> expected = c.buttons;
        for (std::string& b : expected) b.erase(std::remove(b.begin(), b.end(), '&'), b.end());
        EXPECT_EQ(expected, buttons);
        EXPECT_TRUE(seen[0].messageBox);
        EXPECT_EQ(GetCurrentThreadId(), seen[0].threadId);
    }
}

TEST_F(HostWithPlugin, WatcherSeesBoxesThePluginShowsWithTheParentItWasGiven) {
    clearSeenWindows();
    // Presses Yes only in the box with this caption; for other windows it returns 0, which is no
    // button's identifier.
    watchForWindows([](const SeenWindow& window) { return window.caption == "Test plug-in information" ? IDYES : 0; });
    char file[] = "C:\\music\\a.tst";
    EXPECT_EQ(0, hostModule()->InfoBox(file, hostMainWindow()));
    stopWatching();
    std::vector<SeenWindow> seen = seenWindows();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(file, seen[0].text);
    EXPECT_EQ(UINT(MB_ICONQUESTION | MB_YESNO), seen[0].iconAndButtons);
    EXPECT_EQ(hostMainWindow(), seen[0].owner);
}

// A control's place inside its window's screenshot: the window's frame is
// the picture's edge.
struct PictureArea {
    int left, top, right, bottom;
};

// Both rectangles are in screen coordinates, so subtracting the window's corner gives picture
// coordinates. A window at (100, 200) with a control at (120, 260) gives left 20 and top 60. Right
// and bottom lie just outside the area.
PictureArea areaInPicture(HWND window, HWND control) {
    RECT frame = {}, inner = {};
    GetWindowRect(window, &frame);
    GetWindowRect(control, &inner);
    return PictureArea{inner.left - frame.left, inner.top - frame.top, inner.right - frame.left, inner.bottom - frame.top};
}

// The pixels of the area, in a 24-bit bottom-up BMP file, that differ from
// its top left pixel: what is drawn on the area's background.
size_t drawnPixels(const std::vector<uint8_t>& bmp, const PictureArea& area) {
    const uint32_t width = peekU32le(bmp.data(), bmp.size(), 18), height = peekU32le(bmp.data(), bmp.size(), 22);
    // BMP rows are padded to a multiple of four bytes: 50 pixels take 150 bytes and are stored in
    // 152.
    const size_t rowBytes = (width * 3 + 3) & ~3u;
    auto pixel = [&](int x, int y) -> uint32_t {
        // Rows are stored from the bottom up, after 54 bytes of headers. In a picture 30 pixels
        // high, y = 0 is therefore stored row 29.
        const size_t at = 54 + (height - 1 - static_cast<uint32_t>(y)) * rowBytes + static_cast<uint32_t>(x) * 3;
        return at + 3 <= bmp.size() ? (bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16) : 0;
    };
    // Must come before the first pixel is read, because a negative coordinate would wrap round in
    // the unsigned sums. An empty area, or one that reaches outside the picture, counts as having
    // nothing drawn.
    if (area.left < 0 || area.top < 0 || area.right > int(width) || area.bottom > int(height) || area.left >= area.right ||
        area.top >= area.bottom)
        return 0;
    const uint32_t background = pixel(area.left, area.top);
    size_t drawn = 0;
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (pixel(x, y) != background) ++drawn;
    return drawn;
}

TEST_F(HostWithPlugin, ControlsAndScreenshotOfAShownBox) {
    std::string shot = testScratchDirectory() + "/box.bmp";
    std::string readText;
    bool saved = false;
    size_t textInk = 0, buttonInk = 0;
    std::vector<uint8_t> bmp;
    // MessageBoxA holds the test's thread until the box closes, so the box is examined from a
    // second one. That thread writes to the test's variables by reference; they are read only
    // after join.
    std::thread inspector([&] {
        HWND box = findDialog("Zorvik's Tarnwick ", 5000);
        if (!box) return;
        readText = controlText(box, 0xFFFF);
        const PictureArea text = areaInPicture(box, GetDlgItem(box, 0xFFFF));
        const PictureArea button = areaInPicture(box, GetDlgItem(box, IDOK));
        // A busy machine may not have painted the box yet: the picture is
        // taken again until its text and its button are in it.
        for (int attempt = 0; attempt < 40 && (textInk == 0 || buttonInk == 0); ++attempt) {
            // The first try is immediate. Up to 39 more follow at intervals of 250 ms, just under
            // ten seconds of waiting in all.
            if (attempt) Sleep(250);
            saved = saveWindowScreenshot(box, shot.c_str());
            if (!saved) continue;
            bmp = readWholeFile(shot);
            if (bmp.size() <= 54) continue;
            textInk = drawnPixels(bmp, text);
            buttonInk = drawnPixels(bmp, button);
        }
        // Pressed whether or not the pictures succeeded, because MessageBoxA returns only once the
        // box is closed. Missing ink is then reported by the checks after join.
        pressControl(box, IDOK);
    });
    int result = MessageBoxA(hostMainWindow(), "Unable to load song", "Zorvik's Tarnwick ", MB_OK);
    inspector.join();
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ("Unable to load song", readText);
    ASSERT_TRUE(saved);
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_TRUE(tagAt(bmp.data(), bmp.size(), 0, "BM", 2));
    uint32_t width = peekU32le(bmp.data(), bmp.size(), 18), height = peekU32le(bmp.data(), bmp.size(), 22);
    EXPECT_GT(width, 50u);
    EXPECT_GT(height, 30u);
    // The exact size shows that the file is headers and padded 24-bit rows and nothing else, the
    // layout drawnPixels relies on.
    EXPECT_EQ(54 + ((width * 3 + 3) & ~3u) * height, bmp.size());
    // The picture shows what the box shows: the text's letters on the
    // text's place, the button's edge and label on the button's.
    EXPECT_GT(textInk, 0u) << "no text where the box's text is";
    EXPECT_GT(buttonInk, 0u) << "nothing drawn where the box's button is";
}

}  // namespace
