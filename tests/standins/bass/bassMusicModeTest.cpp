// The stand-in sound library in music mode (TARNWICK_BASS_RENDER=music):
// modules rendered by libxmp, answering the plug-in's calls as the counting
// signal does: loading and refusing, name and length, decoding in every
// format, the end of the song, seeking, and direct playback on the device's
// clock with volume and pan acting on the audio heard.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "playback/bassApi.h"
#include "standins/bass/bassControl.h"
#include "standins/bass/xmpReference.h"
#include "support/testFiles.h"

namespace {

// The stand-in's functions, imported from it as the plug-in imports them.
struct Bass {
    // decltype copies the signature and calling convention from the header, so these pointers
    // follow it when it changes.
    decltype(&BASS_Init) init = BASS_Init;
    decltype(&BASS_Start) start = BASS_Start;
    decltype(&BASS_Free) free = BASS_Free;
    decltype(&BASS_MusicLoad) musicLoad = BASS_MusicLoad;
    decltype(&BASS_MusicPlay) musicPlay = BASS_MusicPlay;
    decltype(&BASS_MusicGetName) musicGetName = BASS_MusicGetName;
    decltype(&BASS_MusicGetLength) musicGetLength = BASS_MusicGetLength;
    decltype(&BASS_ChannelSetPosition) setPosition = BASS_ChannelSetPosition;
    decltype(&BASS_ChannelGetData) getData = BASS_ChannelGetData;
    decltype(&BASS_ChannelIsActive) isActive = BASS_ChannelIsActive;
    decltype(&BASS_ChannelPause) pause = BASS_ChannelPause;
    decltype(&BASS_ChannelResume) resume = BASS_ChannelResume;
    decltype(&BASS_ChannelSetAttributes) setAttributes = BASS_ChannelSetAttributes;
    decltype(&BASS_ErrorGetCode) errorGetCode = BASS_ErrorGetCode;
    decltype(&BASS_SetVolume) setVolume = BASS_SetVolume;
};

Bass bass;
BassStandInControl control;
std::vector<uint8_t> demo;

constexpr DWORD decodeFlag = 0x200000;
constexpr DWORD monoFlag = 0x40;
constexpr DWORD nonInterpolatedFlag = 0x4000;
constexpr DWORD init8Bits = 0x1;
constexpr DWORD directInit = 0x200;
// What getData returns in place of a byte count when it has nothing to give; errorGetCode then
// holds the reason.
constexpr DWORD never = 0xFFFFFFFFu;
constexpr uint32_t blockFrames = 576;

class BassMusicMode : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(fetchBassStandInControl(control));
        demo = readWholeFile(demoModulePath());
        ASSERT_FALSE(demo.empty()) << demoModulePath();
    }
    void SetUp() override
    {
        control.reset();
        SetEnvironmentVariableA("TARNWICK_BASS_RENDER", "music");
    }
    void TearDown() override
    {
        bass.free();
        SetEnvironmentVariableA("TARNWICK_BASS_RENDER", nullptr);
    }

    static BassHandle load(const std::vector<uint8_t>& bytes, DWORD flags)
    {
        return bass.musicLoad(TRUE, bytes.data(), 0, static_cast<DWORD>(bytes.size()), flags);
    }
    static BassStandInChannel channel(BassHandle handle)
    {
        BassStandInChannel state;
        control.getChannel(handle, &state);
        return state;
    }
    // The sound device initialised and started at 44100 Hz, and the demo
    // loaded to be played directly; 0 when that failed.
    static BassHandle loadForDirectPlay()
    {
        // Device -1 is the default output; the decoding tests use -2, no sound, because they fetch
        // the audio themselves.
        if (!bass.init(-1, 44100, directInit, nullptr) || !bass.start()) return 0;
        return load(demo, 0);
    }
    // Waits until the music has stopped, 20 seconds at the most.
    static void waitUntilStopped(BassHandle music)
    {
        // The unsigned difference stays right when the tick count wraps to zero. A timeout is not
        // reported here, so callers check the state or the position afterwards.
        DWORD start = GetTickCount();
        while (bass.isActive(music) != 0 && GetTickCount() - start < 20000) Sleep(5);
    }
    // Blocks of 576 frames until the library reports the end (or `most` blocks).
    static std::vector<uint8_t> fetchBlocks(BassHandle music, uint32_t frameBytes, size_t most = ~size_t(0))
    {
        std::vector<uint8_t> all, block(blockFrames * frameBytes);
        for (size_t n = 0; n < most; ++n) {
            DWORD got = bass.getData(music, block.data(), static_cast<DWORD>(block.size()));
            // The last block may be shorter, so just the bytes delivered are kept. At the end of
            // the song this failed call is the last one made to the library, which lets a test
            // read its error code straight afterwards.
            if (got == never) break;
            all.insert(all.end(), block.begin(), block.begin() + got);
        }
        return all;
    }
};

TEST_F(BassMusicMode, LoadsNamesAndMeasuresTheSongAsLibxmpDoesAndRefusesWhatItRefuses)
{
    ASSERT_TRUE(bass.init(-2, 44100, 0, nullptr));
    BassHandle music = load(demo, decodeFlag);
    ASSERT_NE(music, 0u);

    xmp_context context = xmp_create_context();
    ASSERT_EQ(xmp_load_module_from_memory(context, demo.data(), static_cast<long>(demo.size())), 0);
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    // info.mod points into memory owned by the context, so the comparisons come before the
    // release.
    EXPECT_STREQ(bass.musicGetName(music), info.mod->name);
    // FALSE asks for the length in orders, TRUE below for the bytes of one pass, at 4 bytes a
    // frame.
    EXPECT_EQ(bass.musicGetLength(music, FALSE), static_cast<DWORD>(info.mod->len));
    xmp_release_module(context);
    xmp_free_context(context);

    std::vector<uint8_t> pass = xmpRender(demo, XmpSettings{});
    EXPECT_EQ(bass.musicGetLength(music, TRUE), pass.size());
    EXPECT_EQ(channel(music).lengthFrames, pass.size() / 4);

    // Bytes that are no module, and a format libxmp does not play: refused
    // with the format error, as the counting signal refuses what it does not know.
    const std::vector<std::vector<uint8_t>> refused = {
        std::vector<uint8_t>(600, 0x5A),
        [] {
            std::vector<uint8_t> mo3(2048, 0);
            std::memcpy(mo3.data(), "MO3\x05", 4);
            return mo3;
        }(),
    };
    for (const auto& bytes : refused) {
        EXPECT_EQ(load(bytes, decodeFlag), 0u);
        // 41 is the library's file format error, read straight after the load that failed, since a
        // later call could replace it.
        EXPECT_EQ(bass.errorGetCode(), 41);
    }
}

TEST_F(BassMusicMode, CountingSignalStaysTheDefault)
{
    SetEnvironmentVariableA("TARNWICK_BASS_RENDER", nullptr);
    ASSERT_TRUE(bass.init(-2, 44100, 0, nullptr));
    BassHandle music = load(demo, decodeFlag);
    ASSERT_NE(music, 0u);
    std::vector<uint8_t> block = fetchBlocks(music, 4, 2);
    ASSERT_EQ(block.size(), 2u * blockFrames * 4);
    // In the counting signal frame n carries the number n. Running over two blocks, 0 to 1151,
    // also shows that the second begins at 576, with no frame lost or repeated between fetches.
    for (uint32_t frame = 0; frame < 2 * blockFrames; ++frame)
        ASSERT_EQ(bassStandInFrameIndex(block.data(), frame, 2, 16), frame);
}

struct FormatCase {
    int rate;
    int channels;
    int bits;
    bool nonInterpolated;
};

TEST_F(BassMusicMode, DecodesOnePassAsLibxmpRendersItInEveryFormat)
{
    const FormatCase cases[] = {
        {44100, 2, 16, false},
        {22050, 1, 8, true},
        {48000, 1, 16, false},
        {11025, 2, 8, false},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " channels, " +
                     std::to_string(c.bits) + " bits" + (c.nonInterpolated ? ", non-interpolated" : ""));
        control.reset();
        // Rate and sample size are fixed by Init, for the whole device; mono and interpolation are
        // flags of the loaded module. Hence the new Init for each case and the free at the end of
        // the loop.
        ASSERT_TRUE(bass.init(-2, static_cast<DWORD>(c.rate), c.bits == 8 ? init8Bits : 0, nullptr));
        DWORD flags = decodeFlag | (c.channels == 1 ? monoFlag : 0) | (c.nonInterpolated ? nonInterpolatedFlag : 0);
        BassHandle music = load(demo, flags);
        ASSERT_NE(music, 0u);
        XmpSettings settings{c.rate, c.channels, c.bits, c.nonInterpolated ? XMP_INTERP_NEAREST : XMP_INTERP_LINEAR};
        std::vector<uint8_t> expected = xmpRender(demo, settings);
        ASSERT_FALSE(expected.empty());
        uint32_t frameBytes = static_cast<uint32_t>(c.channels * c.bits / 8);

        // A null buffer fetches nothing and asks how many bytes are ready: for a decoding channel
        // at its start, the whole song.
        EXPECT_EQ(bass.getData(music, nullptr, 0), expected.size()) << "bytes ready at the start";
        EXPECT_EQ(bass.isActive(music), 1u);
        std::vector<uint8_t> got = fetchBlocks(music, frameBytes);
        EXPECT_EQ(bass.errorGetCode(), 24) << "the end of the song";
        EXPECT_EQ(firstDifference(expected, got, frameBytes), "identical");
        EXPECT_EQ(bass.getData(music, nullptr, 0), never);
        EXPECT_EQ(bass.errorGetCode(), 24);
        EXPECT_EQ(bass.isActive(music), 0u);
        bass.free();
    }
}

TEST_F(BassMusicMode, SeeksToASecondAsLibxmpSeeks)
{
    ASSERT_TRUE(bass.init(-2, 44100, 0, nullptr));
    BassHandle music = load(demo, decodeFlag);
    ASSERT_NE(music, 0u);
    const size_t before = 100, after = 200;
    std::vector<uint8_t> got = fetchBlocks(music, 4, before);
    ASSERT_TRUE(bass.setPosition(music, bassSecondsPosition(10)));
    std::vector<uint8_t> rest = fetchBlocks(music, 4, after);
    got.insert(got.end(), rest.begin(), rest.end());
    // The reference seeks at the same point, after 100 x 576 = 57600 frames, and stops at 300 x
    // 576 = 172800, so the audio before the jump and the change-over itself are both compared.
    std::vector<uint8_t> expected = xmpRender(demo, XmpSettings{}, XmpSeek{before * blockFrames, 10}, (before + after) * blockFrames);
    EXPECT_EQ(firstDifference(expected, got, 4), "identical");
    // Without the seek the audio after block 100 is another.
    std::vector<uint8_t> straight = xmpRender(demo, XmpSettings{}, XmpSeek{}, (before + after) * blockFrames);
    EXPECT_NE(straight, got);

    // Past the end: refused, nothing moves.
    EXPECT_FALSE(bass.setPosition(music, bassSecondsPosition(600)));
    EXPECT_EQ(bass.errorGetCode(), 7);

    // After the end of the song a seek plays on from there.
    fetchBlocks(music, 4);
    ASSERT_EQ(bass.isActive(music), 0u);
    ASSERT_TRUE(bass.setPosition(music, bassSecondsPosition(5)));
    EXPECT_EQ(bass.isActive(music), 1u);
    std::vector<uint8_t> again = fetchBlocks(music, 4, 50);
    EXPECT_EQ(firstDifference(xmpRender(demo, XmpSettings{}, XmpSeek{0, 5}, 50 * blockFrames), again, 4), "identical");
}

TEST_F(BassMusicMode, DirectPlaybackEndsWhereTheMusicEnds)
{
    BassHandle music = loadForDirectPlay();
    ASSERT_NE(music, 0u);
    uint64_t frames = xmpRender(demo, XmpSettings{}).size() / 4;
    // The device's clock runs 40 times as fast, so the 20 seconds of waitUntilStopped cover 800
    // seconds of music, more than the song has.
    control.setTimeFactor(40.0);
    ASSERT_TRUE(bass.musicPlay(music));
    waitUntilStopped(music);
    EXPECT_EQ(bass.isActive(music), 0u);
    BassStandInChannel state = channel(music);
    EXPECT_EQ(state.positionFrames, frames);
    EXPECT_EQ(state.lengthFrames, frames);
    EXPECT_EQ(bass.getData(music, nullptr, 0), never) << "nothing more to hear";
}

TEST_F(BassMusicMode, DirectPlaybackSeeksToTheOrderPlayingAtThatSecond)
{
    BassHandle music = loadForDirectPlay();
    ASSERT_NE(music, 0u);
    uint64_t frames = xmpRender(demo, XmpSettings{}).size() / 4;
    ASSERT_TRUE(bass.musicPlay(music));
    // Paused at once, so the position stays put between the seek and the check.
    ASSERT_TRUE(bass.pause(music));
    // Orders of 32 rows at speed 6, 882 frames a tick: the third order, the
    // one playing at second 10, starts at frame 2 x 32 x 6 x 882.
    ASSERT_TRUE(bass.setPosition(music, bassSecondsPosition(10)));
    // The product is 338688 frames, or 7.68 seconds. An order lasts 3.84 seconds, so the third
    // runs to 11.52 and contains second 10. Direct playback thus lands on the start of the order
    // and not on the second asked for.
    EXPECT_EQ(channel(music).positionFrames, 2u * 32 * 6 * 882);
    // 0 is stopped, 1 playing, 3 paused: seeking must not set a paused song going.
    EXPECT_EQ(bass.isActive(music), 3u) << "still paused";
    control.setTimeFactor(40.0);
    ASSERT_TRUE(bass.resume(music));
    waitUntilStopped(music);
    EXPECT_EQ(channel(music).positionFrames, frames) << "plays on to the end of the song";
}

// Two 16-bit stereo frames compared sample by sample with a gain per side.
void expectScaled(const std::vector<uint8_t>& full, const std::vector<uint8_t>& got, double left, double right)
{
    ASSERT_EQ(full.size(), got.size());
    for (size_t i = 0; i + 1 < full.size(); i += 2) {
        // Low byte first: 0x17 and 0xFC make 0xFC17, which is -1001.
        int16_t value = static_cast<int16_t>(full[i] | (full[i + 1] << 8));
        int16_t scaled = static_cast<int16_t>(got[i] | (got[i + 1] << 8));
        double gain = (i / 2) % 2 == 0 ? left : right;
        // The cast drops the fraction towards zero, -1001 x 0.5 giving -500, and the library has
        // to round the same way.
        ASSERT_EQ(scaled, static_cast<int16_t>(value * gain)) << "sample " << i / 2;
    }
}

TEST_F(BassMusicMode, DirectPlaybackRendersTheSongAndVolumeAndPanActOnWhatIsHeard)
{
    BassHandle music = loadForDirectPlay();
    ASSERT_NE(music, 0u);
    std::vector<uint8_t> pass = xmpRender(demo, XmpSettings{});
    control.setTimeFactor(10.0);
    ASSERT_TRUE(bass.musicPlay(music));
    // At 10 times the normal speed about a second and a half of music goes by. The exact frame
    // varies from run to run, so it is read back and the reference is cut there.
    Sleep(150);
    ASSERT_TRUE(bass.pause(music));
    uint64_t heard = channel(music).positionFrames;
    ASSERT_GT(heard, 0u);
    ASSERT_LT(heard + 4096, pass.size() / 4);

    // Paused, the device holds still: every read is the same half second.
    std::vector<uint8_t> full(4096 * 4), half(full.size()), panned(full.size());
    ASSERT_EQ(bass.getData(music, full.data(), static_cast<DWORD>(full.size())), full.size());
    std::vector<uint8_t> expected(pass.begin() + heard * 4, pass.begin() + (heard + 4096) * 4);
    EXPECT_EQ(firstDifference(expected, full, 4), "identical") << "at frame " << heard;
    // Silence stays silence at any gain, so the scaling checks would prove nothing on it.
    bool silent = true;
    for (uint8_t b : full) silent = silent && b == 0;
    ASSERT_FALSE(silent) << "a stretch of the song with music in it";

    // -1 leaves the frequency and -101 the pan as they are. With the pan still central, volume 50
    // halves both sides.
    ASSERT_TRUE(bass.setAttributes(music, -1, 50, -101));
    ASSERT_EQ(bass.getData(music, half.data(), static_cast<DWORD>(half.size())), half.size());
    expectScaled(full, half, 0.5, 0.5);
    // Pan 100 is fully right: the left side falls silent and the right keeps its level.
    ASSERT_TRUE(bass.setAttributes(music, -1, 100, 100));
    ASSERT_EQ(bass.getData(music, panned.data(), static_cast<DWORD>(panned.size())), panned.size());
    expectScaled(full, panned, 0.0, 1.0);
    ASSERT_TRUE(bass.setAttributes(music, -1, 400, -50));  // more than 100 counts as 100
    ASSERT_TRUE(bass.setVolume(50));                        // the master volume
    ASSERT_EQ(bass.getData(music, panned.data(), static_cast<DWORD>(panned.size())), panned.size());
    // The gains multiply: volume 1.0 after the cap, pan -50 leaves the left whole and halves the
    // right, and the master volume halves both, giving 0.5 and 0.25.
    expectScaled(full, panned, 0.5, 0.25);
    bass.setVolume(100);

    EXPECT_EQ(channel(music).positionFrames, heard) << "paused";
    ASSERT_TRUE(bass.resume(music));
    Sleep(100);
    EXPECT_GT(channel(music).positionFrames, heard);
}

} // namespace
