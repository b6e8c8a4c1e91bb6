// The stand-in sound library answers each call as the plug-in relies on:
// devices, module recognition and lengths, rendering with frame indices,
// seeking, direct playback on the simulated clock, attributes, WAVE streams,
// the call log and calls from several threads.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "playback/bassApi.h"
#include "standins/bass/bassControl.h"
#include "standins/bass/moduleImages.h"

namespace {

// The library's functions, looked up by their plain names.
struct Bass {
    // decltype only reads the declaration, so each pointer gets the exact signature and calling
    // convention from bassApi.h without the test having to link against the function itself.
    decltype(&BASS_Init) init;
    decltype(&BASS_Start) start;
    decltype(&BASS_Stop) stop;
    decltype(&BASS_Free) free;
    decltype(&BASS_MusicLoad) musicLoad;
    decltype(&BASS_MusicFree) musicFree;
    decltype(&BASS_MusicPlay) musicPlay;
    decltype(&BASS_MusicGetName) musicGetName;
    decltype(&BASS_MusicGetLength) musicGetLength;
    decltype(&BASS_ChannelBytes2Seconds) bytes2Seconds;
    decltype(&BASS_ChannelSetPosition) setPosition;
    decltype(&BASS_ChannelGetData) getData;
    decltype(&BASS_ChannelIsActive) isActive;
    decltype(&BASS_ChannelPause) pause;
    decltype(&BASS_ChannelResume) resume;
    decltype(&BASS_ChannelSetAttributes) setAttributes;
    decltype(&BASS_ErrorGetCode) errorGetCode;
    decltype(&BASS_SetVolume) setVolume;
    decltype(&BASS_StreamCreateFile) streamCreateFile;
    decltype(&BASS_StreamPlay) streamPlay;
};

// Filled once by SetUpTestSuite and only read afterwards, so every test, and the worker threads
// too, can share it.
Bass bass;
BassStandInControl control;

// F is deduced from the field, so the looked-up address takes that field's signature. The ASSERT
// leaves only this helper: after a missing name SetUpTestSuite goes on with the next one, and a
// single run reports them all.
template <typename F> void find(HMODULE library, F& function, const char* name)
{
    function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    ASSERT_NE(function, nullptr) << name;
}

// Music loaded with this flag is pulled through getData and is active from the start. Without it
// the music waits for musicPlay and follows the simulated clock.
constexpr DWORD decodeFlag = 0x200000;
constexpr DWORD monoFlag = 0x40;
constexpr DWORD init8Bits = 0x1;
// What getData returns on failure: -1 seen as a DWORD. It can't be confused with a byte count, and
// the reason is then read with errorGetCode.
constexpr DWORD never = 0xFFFFFFFFu;

class BassStandIn : public ::testing::Test {
protected:
    // Runs once before the first test. The module stays loaded, because the pointers in bass are
    // valid only as long as it is.
    static void SetUpTestSuite()
    {
        HMODULE library = LoadLibraryA("BASS.dll");
        ASSERT_NE(library, nullptr);
        find(library, bass.init, "BASS_Init");
        find(library, bass.start, "BASS_Start");
        find(library, bass.stop, "BASS_Stop");
        find(library, bass.free, "BASS_Free");
        find(library, bass.musicLoad, "BASS_MusicLoad");
        find(library, bass.musicFree, "BASS_MusicFree");
        find(library, bass.musicPlay, "BASS_MusicPlay");
        find(library, bass.musicGetName, "BASS_MusicGetName");
        find(library, bass.musicGetLength, "BASS_MusicGetLength");
        find(library, bass.bytes2Seconds, "BASS_ChannelBytes2Seconds");
        find(library, bass.setPosition, "BASS_ChannelSetPosition");
        find(library, bass.getData, "BASS_ChannelGetData");
        find(library, bass.isActive, "BASS_ChannelIsActive");
        find(library, bass.pause, "BASS_ChannelPause");
        find(library, bass.resume, "BASS_ChannelResume");
        find(library, bass.setAttributes, "BASS_ChannelSetAttributes");
        find(library, bass.errorGetCode, "BASS_ErrorGetCode");
        find(library, bass.setVolume, "BASS_SetVolume");
        find(library, bass.streamCreateFile, "BASS_StreamCreateFile");
        find(library, bass.streamPlay, "BASS_StreamPlay");
        ASSERT_TRUE(fetchBassStandInControl(control));
    }
    // Each test begins with an uninitialised library. Without the reset, the device of the
    // previous test would still be open and the next init would be refused with code 14.
    void SetUp() override { control.reset(); }

    // Loads as the plug-in does: from memory, offset 0, length 0.
    static BassHandle load(const ByteImage& image, DWORD flags = decodeFlag)
    {
        // Length 0 leaves the library to find the size from the heap block that holds the bytes,
        // so the image must start at the beginning of its block. A temporary image is enough,
        // since a music keeps its own copy.
        return bass.musicLoad(TRUE, image.bytes.data(), 0, 0, flags);
    }
    // Also works for a handle that is already gone: the state then has exists at 0, which the
    // auto-free test relies on.
    static BassStandInChannel channel(BassHandle handle)
    {
        BassStandInChannel state;
        control.getChannel(handle, &state);
        return state;
    }
    static BassStandInDevice device()
    {
        BassStandInDevice state;
        control.getDevice(&state);
        return state;
    }
    // Polls until the channel stops, at most `limitMs`; returns the time taken.
    static DWORD waitUntilInactive(BassHandle handle, DWORD limitMs)
    {
        // Unsigned subtraction keeps the elapsed time right even when the tick count wraps to 0
        // during the wait.
        DWORD start = GetTickCount();
        while (bass.isActive(handle) != 0 && GetTickCount() - start < limitMs) Sleep(2);
        // A result near the limit can mean that the channel is still playing, so callers check
        // isActive again or set an upper bound on the time.
        return GetTickCount() - start;
    }
};

ByteImage songOfSeconds(uint32_t seconds)
{
    // The length applies to the next load only, so the returned image has to be loaded before any
    // other. In load(songOfSeconds(2)) the argument is evaluated first, which gives the right
    // order.
    control.setNextSongLength(seconds * 1000);
    return modModule("timed", "M.K.", 1);
}

// --- Devices -----------------------------------------------------------------

TEST_F(BassStandIn, InitAcceptsTheTwoDevicesAndRefusesASecondCallUnchanged)
{
    struct Case { int device; DWORD rate; BOOL result; int error; };
    // Device -1 is the sound device and -2 the one without sound; other numbers give code 23. A
    // rate of 0 is refused with 20 even on a valid device.
    const Case cases[] = {
        {-1, 44100, TRUE, 0}, {-2, 22050, TRUE, 0}, {0, 44100, FALSE, 23}, {3, 44100, FALSE, 23}, {-2, 0, FALSE, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        // Needed for each case, as a successful init would make the following one fail with 14
        // instead of its own result.
        control.reset();
        EXPECT_EQ(bass.init(c.device, c.rate, 0, nullptr), c.result);
        EXPECT_EQ(bass.errorGetCode(), c.error);
        EXPECT_EQ(device().initialised, static_cast<uint32_t>(c.result));
    }

    control.reset();
    HWND window = reinterpret_cast<HWND>(0x1234);
    ASSERT_TRUE(bass.init(-2, 48000, init8Bits, window));
    // Every argument differs from the first call, so any value taken over by the refused call
    // would show in the state below. The count of init calls stays at 1 as well.
    EXPECT_FALSE(bass.init(-1, 11025, 0x200, nullptr));
    EXPECT_EQ(bass.errorGetCode(), 14);
    BassStandInDevice state = device();
    EXPECT_EQ(state.device, -2);
    EXPECT_EQ(state.rate, 48000u);
    EXPECT_EQ(state.flags, init8Bits);
    EXPECT_EQ(state.window, 0x1234u);
    EXPECT_EQ(state.initCalls, 1u);
}

TEST_F(BassStandIn, FailNextInitFailsOnceAndChangesNothing)
{
    control.failNextInit();
    EXPECT_FALSE(bass.init(-1, 44100, 0, nullptr));
    // Only a nonzero code is required here; the test doesn't fix which one.
    EXPECT_NE(bass.errorGetCode(), 0);
    EXPECT_EQ(device().initialised, 0u);
    EXPECT_TRUE(bass.init(-1, 44100, 0, nullptr));
}

TEST_F(BassStandIn, FreeDropsEveryMusicStreamAndTheDevice)
{
    ASSERT_TRUE(bass.init(-1, 44100, 0, nullptr));
    BassHandle music = load(modModule("a", "M.K.", 2));
    // Kept in a named variable because a stream reads the caller's image in place, so the image
    // has to live until the stream is freed.
    ByteImage wave = waveImage(8000, 1, 16, 800);
    BassHandle stream = bass.streamCreateFile(TRUE, wave.bytes.data(), 0, static_cast<DWORD>(wave.size()), 0);
    ASSERT_NE(music, 0u);
    ASSERT_NE(stream, 0u);
    EXPECT_EQ(device().liveChannels, 2u);

    bass.free();
    EXPECT_EQ(device().initialised, 0u);
    EXPECT_EQ(device().liveChannels, 0u);
    // Old handles stay harmless after free: isActive answers 0 and a name query gives null with
    // code 5. A new load fails with 8, because the library needs another init first.
    EXPECT_EQ(bass.isActive(music), 0u);
    EXPECT_EQ(bass.musicGetName(music), nullptr);
    EXPECT_EQ(bass.errorGetCode(), 5);
    EXPECT_EQ(load(modModule("a", "M.K.", 2)), 0u);
    EXPECT_EQ(bass.errorGetCode(), 8);
}

TEST_F(BassStandIn, StartAndStopNeedAnInitialisedLibrary)
{
    EXPECT_FALSE(bass.start());
    EXPECT_EQ(bass.errorGetCode(), 8);
    EXPECT_FALSE(bass.stop());
    ASSERT_TRUE(bass.init(-1, 44100, 0, nullptr));
    EXPECT_TRUE(bass.start());
    EXPECT_EQ(device().started, 1u);
    EXPECT_TRUE(bass.stop());
    EXPECT_EQ(device().started, 0u);
}

// --- Loading: formats, titles, lengths ---------------------------------------

TEST_F(BassStandIn, LoadRecognisesTheSevenFormatsWithTitleAndLength)
{
    // Lengths by the rule rows x speed x 2.5 / tempo over the played orders.
    PatternOrder itSong{{0, 254, 1, 255, 0}, {32, 64}};  // 96 rows at 3 x 2500 / 150 = 50 ms
    PatternOrder xmSong{{0, 1}, {16, 100}};              // 116 rows at 4 x 2500 / 100 = 100 ms
    struct Case { const char* name; ByteImage image; const char* title; uint32_t lengthMs; uint32_t orders; };
    // The rows work out by the rule above. The first S3M skips marker 254 and ends at 255, so it
    // plays orders 0 and 2: 128 rows x 120 ms = 15360 ms. An IT with speed and tempo 0 counts as 6
    // and 125, giving 64 x 120 = 7680 ms. The MTM has 2 orders of 32 rows, so also 7680 ms. The
    // package reports the title and length of the S3M inside it.
    const Case cases[] = {
        {"IT", itModule("it title", itSong, 3, 150), "it title", 4800, 2},
        {"IT without speed and tempo", itModule("zero", PatternOrder{{0, 255}, {64}}, 0, 0), "zero", 7680, 1},
        {"XM", xmModule("xm title", xmSong, 4, 100), "xm title", 11600, 2},
        {"S3M", s3mModule("s3m title", {0, 254, 2, 255, 1}, 6, 125), "s3m title", 15360, 2},
        {"MOD M.K.", modModule("mod title", "M.K.", 10), "mod title", 76800, 10},
        {"MOD 8CHN", modModule("eight", "8CHN", 1), "eight", 7680, 1},
        {"MOD FLT4", modModule("startrekker", "FLT4", 2), "startrekker", 15360, 2},
        {"MOD 12CH", modModule("twelve", "12CH", 1), "twelve", 7680, 1},
        {"MTM", mtmModule("mtm title", 1, 32), "mtm title", 7680, 2},
        {"MO3", mo3Module(), "", 60000, 0},
        {"UMX holding an S3M", umxPackage(s3mModule("inside", {0, 255}, 6, 125), 100), "inside", 7680, 1},
    };
    ASSERT_TRUE(bass.init(-2, 44100, 0, nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BassHandle music = load(c.image);
        ASSERT_NE(music, 0u);
        EXPECT_EQ(bass.errorGetCode(), 0);
        EXPECT_STREQ(bass.musicGetName(music), c.title);
        EXPECT_EQ(channel(music).lengthMs, c.lengthMs);
        // FALSE asks for the number of orders, TRUE for the length in bytes. Only played orders
        // count, so the IT list of five entries gives 2.
        EXPECT_EQ(bass.musicGetLength(music, FALSE), c.orders);
        bass.musicFree(music);
    }
}

TEST_F(BassStandIn, LoadRefusesEverythingElse)
{
    ByteImage noise;
    // Longer than the 1084 bytes a MOD needs to show its tag, so the refusal rests on the content
    // at 1080 and not on a short image.
    for (int i = 0; i < 2000; ++i) noise.putU8(i, static_cast<uint8_t>(i * 7 + 3));
    // The wrapper is a proper package but its content is no module, so recognising the package
    // alone must not be enough.
    ByteImage emptyPackage = umxPackage(noise, 8);
    ByteImage shortIt;
    // One letter short of the IT tag IMPM: the check has to cope with an image that ends inside
    // the tag.
    shortIt.putText(0, "IMP");
    const ByteImage* images[] = {&noise, &emptyPackage, &shortIt};
    ASSERT_TRUE(bass.init(-2, 44100, 0, nullptr));
    for (const ByteImage* image : images) {
        EXPECT_EQ(load(*image), 0u);
        EXPECT_EQ(bass.errorGetCode(), 41);
    }
    // A refused load must not leave a half-made channel behind.
    EXPECT_EQ(device().liveChannels, 0u);
}

TEST_F(BassStandIn, LoadWithNoLengthReadsOnlyTheCallersHeapBlock)
{
    // A block that held a whole module and was shrunk in place to its first
    // 100 bytes: the tag at 1080 is still in memory, but not in the block.
    ByteImage image = modModule("shrunk", "M.K.", 1);
    // The block comes straight from the process heap, so that its size can be changed under the
    // test's control and the heap knows the new size.
    HANDLE heap = GetProcessHeap();
    void* block = HeapAlloc(heap, 0, image.size());
    ASSERT_NE(block, nullptr);
    std::memcpy(block, image.bytes.data(), image.size());
    // The flag forbids moving the block, which would leave the old tail behind at another address.
    // A heap that can't do this makes the test meaningless, so it is skipped and not failed.
    if (!HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, block, 100)) {
        HeapFree(heap, 0, block);
        GTEST_SKIP() << "the heap cannot shrink a block in place";
    }
    ASSERT_TRUE(bass.init(-2, 44100, 0, nullptr));
    EXPECT_EQ(bass.musicLoad(TRUE, block, 0, 0, decodeFlag), 0u);
    EXPECT_EQ(bass.errorGetCode(), 41);
    // The same pointer loads once the length is given, which shows that the refusal above came
    // from the size of the block and not from changed bytes.
    EXPECT_NE(bass.musicLoad(TRUE, block, 0, static_cast<DWORD>(image.size()), decodeFlag), 0u);
    HeapFree(heap, 0, block);
}

TEST_F(BassStandIn, LoadBeforeInitFailsWithCode8)
{
    EXPECT_EQ(load(modModule("a", "M.K.", 1)), 0u);
    EXPECT_EQ(bass.errorGetCode(), bassErrorNotInitialised);
}

TEST_F(BassStandIn, MusicKeepsItsOwnCopyOfTheBytesAndItsName)
{
    ASSERT_TRUE(bass.init(-2, 44100, 0, nullptr));
    BassHandle music;
    {
        std::vector<uint8_t> bytes = modModule("kept title", "M.K.", 3).bytes;
        music = bass.musicLoad(TRUE, bytes.data(), 0, 0, decodeFlag);
        // Wiping the bytes before the vector goes away makes sure that a music still pointing into
        // them would lose its title and length.
        std::memset(bytes.data(), 0, bytes.size());
    }
    ASSERT_NE(music, 0u);
    const char* name = bass.musicGetName(music);
    // Loading and freeing a second music shows that the name is stored per music: a shared buffer
    // would now hold the other title.
    BassHandle other = load(s3mModule("other", {0, 255}, 6, 125));
    bass.musicFree(other);
    EXPECT_STREQ(name, "kept title");
    // The same pointer comes back on each call, so a caller may keep it until the music is freed.
    EXPECT_EQ(bass.musicGetName(music), name);
    // 3 orders x 64 rows x 120 ms = 23040 ms.
    EXPECT_EQ(channel(music).lengthMs, 23040u);

    bass.musicFree(music);
    EXPECT_EQ(bass.musicGetName(music), nullptr);
    EXPECT_EQ(bass.errorGetCode(), 5);
}

TEST_F(BassStandIn, LoadHonoursAnExplicitLengthAndOffset)
{
    ASSERT_TRUE(bass.init(-2, 44100, 0, nullptr));
    ByteImage image;
    image.putText(0, "junk");
    image.putBytes(16, modModule("at sixteen", "M.K.", 1).bytes);
    // The length counts from the offset, not from the start of the buffer, hence the 16 taken off
    // the size.
    BassHandle music = bass.musicLoad(TRUE, image.bytes.data(), 16, static_cast<DWORD>(image.size() - 16), decodeFlag);
    ASSERT_NE(music, 0u);
    EXPECT_STREQ(bass.musicGetName(music), "at sixteen");
    // Cut before the tag at 1080: no longer a module.
    EXPECT_EQ(bass.musicLoad(TRUE, image.bytes.data(), 16, 1000, decodeFlag), 0u);
}

TEST_F(BassStandIn, NextSongLengthOverridesTheRuleOnce)
{
    ASSERT_TRUE(bass.init(-2, 44100, 0, nullptr));
    control.setNextSongLength(12700);
    BassHandle first = load(modModule("a", "M.K.", 1));
    BassHandle second = load(modModule("a", "M.K.", 1));
    EXPECT_EQ(channel(first).lengthMs, 12700u);
    // The override was used up by the first load, so the same module is back to 64 rows x 120 ms =
    // 7680 ms.
    EXPECT_EQ(channel(second).lengthMs, 7680u);
    // 12.7 s in bytes at 44100 Hz, 16-bit stereo, and back to seconds.
    DWORD bytes = bass.musicGetLength(first, TRUE);
    EXPECT_EQ(bytes, 560070u * 4);
    EXPECT_NEAR(bass.bytes2Seconds(first, bytes), 12.7f, 1e-4);
}

// --- Rendering ---------------------------------------------------------------

TEST_F(BassStandIn, RenderingFormatFollowsInitAndMusicFlagsAndEncodesFrameIndices)
{
    struct Case { DWORD initFlags; DWORD musicFlags; int channels; int bits; };
    const Case cases[] = {{0, 0, 2, 16}, {0, monoFlag, 1, 16}, {init8Bits, 0, 2, 8}, {init8Bits, monoFlag, 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels * 100 + c.bits);
        control.reset();
        ASSERT_TRUE(bass.init(-2, 22050, c.initFlags, nullptr));
        BassHandle music = load(songOfSeconds(2), decodeFlag | c.musicFlags);
        ASSERT_NE(music, 0u);
        // From 4 bytes for 16-bit stereo down to 1 byte for 8-bit mono. Two seconds at 22050 Hz
        // are 44100 frames in each case, so only this factor changes the byte lengths.
        const uint32_t frameBytes = static_cast<uint32_t>(c.channels * c.bits / 8);
        EXPECT_EQ(bass.musicGetLength(music, TRUE), 44100u * frameBytes);
        EXPECT_NEAR(bass.bytes2Seconds(music, 44100ull * frameBytes), 2.0f, 1e-6);

        std::vector<uint8_t> block(576 * frameBytes * 2);
        // Each frame carries its own index, but a small frame has room for the low bits only. One
        // byte can't hold indices up to 1727, so the expected index is masked before comparing.
        const uint32_t mask = bassStandInIndexMask(c.channels, c.bits);
        // Several passes show that each fetch goes on where the last one ended: the third starts
        // at frame 1152.
        for (uint32_t pass = 0; pass < 3; ++pass) {
            ASSERT_EQ(bass.getData(music, block.data(), 576 * frameBytes), 576 * frameBytes);
            for (uint32_t f = 0; f < 576; ++f)
                ASSERT_EQ(bassStandInFrameIndex(block.data(), f, c.channels, c.bits), (pass * 576 + f) & mask) << f;
        }
    }
}

TEST_F(BassStandIn, DecodingRunsToTheEndThenReportsCode24)
{
    ASSERT_TRUE(bass.init(-2, 8000, 0, nullptr));
    BassHandle music = load(songOfSeconds(1));
    const DWORD blockBytes = 576 * 4;
    // A count of 0 is a query for the bytes still available and moves nothing. Here it is 8000
    // frames x 4 bytes = 32000.
    EXPECT_EQ(bass.getData(music, nullptr, 0), 8000u * 4);  // all of it ready at once

    std::vector<uint8_t> block(blockBytes);
    DWORD total = 0, got = 0, last = 0;
    while ((got = bass.getData(music, block.data(), blockBytes)) != never) {
        total += got;
        last = got;
        // Once all bytes are taken, the query itself fails with the end code, so it is compared
        // only while something is left.
        if (total < 32000u) {
            EXPECT_EQ(bass.getData(music, nullptr, 0), 32000u - total);
        }
    }
    EXPECT_EQ(bass.errorGetCode(), bassErrorEnded);
    EXPECT_EQ(total, 32000u);
    // The last block is cut to what remains: 32000 is 13 blocks of 2304 bytes and a rest of 2048.
    // Only the fetch after it fails.
    EXPECT_EQ(last, 32000u % blockBytes);
    EXPECT_EQ(bass.isActive(music), 0u);
    EXPECT_EQ(bass.getData(music, nullptr, 0), never);
    EXPECT_EQ(bass.errorGetCode(), bassErrorEnded);
    EXPECT_EQ(bass.getData(music, block.data(), blockBytes), never);
}

TEST_F(BassStandIn, FailNextGetDataReturnsMinusOneWithTheGivenCodeOnce)
{
    ASSERT_TRUE(bass.init(-2, 44100, 0, nullptr));
    BassHandle music = load(songOfSeconds(5));
    std::vector<uint8_t> block(576 * 4);
    // The armed failure waits for the next real fetch; the query in between must neither trigger
    // it nor use it up.
    control.failNextGetData(37);
    EXPECT_NE(bass.getData(music, nullptr, 0), never);  // a count of 0 is not a fetch
    EXPECT_EQ(bass.getData(music, block.data(), 576 * 4), never);
    EXPECT_EQ(bass.errorGetCode(), 37);
    ASSERT_EQ(bass.getData(music, block.data(), 576 * 4), 576u * 4);
    EXPECT_EQ(bassStandInFrameIndex(block.data(), 0, 2, 16), 0u);  // the failed fetch took nothing
}

TEST_F(BassStandIn, SeekingMovesDecodingToTheSecondOrTheOrderAndRow)
{
    ASSERT_TRUE(bass.init(-2, 44100, 0, nullptr));
    BassHandle music = load(s3mModule("long", std::vector<uint8_t>(20, 0), 6, 125));  // 20 x 7.68 s
    std::vector<uint8_t> block(576 * 4);
    // Returns the index of the first frame of the next block. Each call also moves the position on
    // by 576 frames, which the check after the refused seeks has to count in.
    auto nextFrame = [&]() {
        EXPECT_EQ(bass.getData(music, block.data(), 576 * 4), 576u * 4);
        return bassStandInFrameIndex(block.data(), 0, 2, 16);
    };
    struct Case { const char* name; uint64_t position; uint32_t frame; };
    // A plain position holds the order in its low 16 bits and the row above them. Order 1 row 32
    // comes after 64 + 32 = 96 rows; at 120 ms each that is 11520 ms, or 508032 frames at 44100
    // Hz.
    const Case cases[] = {
        {"second 65", bassSecondsPosition(65), 65u * 44100},
        {"second 0", bassSecondsPosition(0), 0},
        {"order 2 row 0", 2, 2u * 64 * 120 * 441 / 10},
        {"order 1 row 32", (32u << 16) | 1, 96u * 120 * 441 / 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(bass.setPosition(music, c.position));
        EXPECT_EQ(nextFrame(), c.frame);
    }
    // Past the end: refused, the position stays.
    const uint32_t before = nextFrame() + 576;
    // The song lasts 20 x 7.68 = 153.6 s, so second 154 lies just past it. Likewise order 20 is
    // one past the last order, 19.
    EXPECT_FALSE(bass.setPosition(music, bassSecondsPosition(154)));
    EXPECT_EQ(bass.errorGetCode(), 7);
    EXPECT_FALSE(bass.setPosition(music, 20));
    EXPECT_EQ(nextFrame(), before);
}

TEST_F(BassStandIn, SeekAfterTheEndResumesDecoding)
{
    ASSERT_TRUE(bass.init(-2, 8000, 0, nullptr));
    BassHandle music = load(songOfSeconds(2));
    std::vector<uint8_t> all(16000 * 4);
    ASSERT_EQ(bass.getData(music, all.data(), static_cast<DWORD>(all.size())), 64000u);
    // The first fetch took all 16000 frames, and this one meets the end. The seek must undo that
    // ended state and not just change the position.
    ASSERT_EQ(bass.getData(music, all.data(), 4), never);
    ASSERT_TRUE(bass.setPosition(music, bassSecondsPosition(1)));
    EXPECT_EQ(bass.isActive(music), 1u);
    ASSERT_EQ(bass.getData(music, all.data(), 4), 4u);
    EXPECT_EQ(bassStandInFrameIndex(all.data(), 0, 2, 16), 8000u);
}

// --- Direct playback ---------------------------------------------------------

TEST_F(BassStandIn, DirectPlaybackRunsOnTheSimulatedClockAndEnds)
{
    ASSERT_TRUE(bass.init(-1, 44100, 0x200, nullptr));
    // The clock moves only while the device is started, so playback tests need this call besides
    // init.
    ASSERT_TRUE(bass.start());
    // Flags 0 leave out decodeFlag, which makes this a music for musicPlay.
    BassHandle music = load(songOfSeconds(10), 0);
    ASSERT_NE(music, 0u);
    EXPECT_EQ(bass.isActive(music), 0u);  // loaded, not yet playing
    EXPECT_EQ(bass.getData(music, nullptr, 0), never);

    control.setTimeFactor(100);
    ASSERT_TRUE(bass.musicPlay(music));
    EXPECT_EQ(bass.isActive(music), 1u);
    // The playback buffer holds at least a block while the song plays, and
    // reading it takes nothing away.
    DWORD ready = bass.getData(music, nullptr, 0);
    EXPECT_GE(ready, 576u * 4);
    std::vector<uint8_t> block(576 * 4);
    EXPECT_EQ(bass.getData(music, block.data(), 576 * 4), 576u * 4);
    EXPECT_GE(bass.getData(music, nullptr, 0), 576u * 4);

    // 10 s at 100 times real time: about 100 ms.
    DWORD took = waitUntilInactive(music, 5000);
    EXPECT_EQ(bass.isActive(music), 0u);
    // Well below the expected 100 ms, because the system tick count advances in coarse steps.
    EXPECT_GE(took, 60u);
    // The position stops exactly at 10 x 44100 frames, however late the end was noticed.
    EXPECT_EQ(channel(music).positionFrames, 441000u);
    EXPECT_EQ(bass.getData(music, nullptr, 0), never);
    EXPECT_EQ(bass.errorGetCode(), bassErrorEnded);
    EXPECT_EQ(channel(music).exists, 1u);  // a music is freed only by its owner
}

TEST_F(BassStandIn, PauseFreezesThePositionAndResumeGoesOn)
{
    ASSERT_TRUE(bass.init(-1, 44100, 0, nullptr));
    ASSERT_TRUE(bass.start());
    BassHandle music = load(songOfSeconds(100), 0);
    // At 20 times real time the 100 s song lasts 5 s, so the short sleeps can't run into its end,
    // yet 30 ms already move it by about 0.6 s.
    control.setTimeFactor(20);
    ASSERT_TRUE(bass.musicPlay(music));
    Sleep(30);
    ASSERT_TRUE(bass.pause(music));
    EXPECT_EQ(bass.isActive(music), 3u);
    uint64_t held = channel(music).positionFrames;
    EXPECT_GT(held, 0u);
    Sleep(30);
    EXPECT_EQ(channel(music).positionFrames, held);
    EXPECT_FALSE(bass.pause(0x7777));  // no such channel
    EXPECT_EQ(bass.errorGetCode(), 5);

    ASSERT_TRUE(bass.resume(music));
    EXPECT_EQ(bass.isActive(music), 1u);
    EXPECT_FALSE(bass.resume(music));  // not paused
    Sleep(30);
    EXPECT_GT(channel(music).positionFrames, held);

    // Stopping the device halts the clock too.
    ASSERT_TRUE(bass.stop());
    uint64_t stopped = channel(music).positionFrames;
    Sleep(30);
    EXPECT_EQ(channel(music).positionFrames, stopped);
    // A halted device leaves the channel in its playing state: it still reports 1, not the 3 of a
    // paused one.
    EXPECT_EQ(bass.isActive(music), 1u);
}

TEST_F(BassStandIn, DirectSeekMovesTheHeardPosition)
{
    ASSERT_TRUE(bass.init(-1, 44100, 0, nullptr));
    ASSERT_TRUE(bass.start());
    BassHandle music = load(songOfSeconds(100), 0);
    ASSERT_TRUE(bass.musicPlay(music));
    // Pausing first holds the clock still, so the position and the fetched frame can be compared
    // exactly with 65 x 44100.
    ASSERT_TRUE(bass.pause(music));
    ASSERT_TRUE(bass.setPosition(music, bassSecondsPosition(65)));
    EXPECT_EQ(channel(music).positionFrames, 65u * 44100);
    std::vector<uint8_t> block(576 * 4);
    ASSERT_EQ(bass.getData(music, block.data(), 576 * 4), 576u * 4);
    EXPECT_EQ(bassStandInFrameIndex(block.data(), 0, 2, 16), 65u * 44100);
}

TEST_F(BassStandIn, PlayingNeedsTheSoundDeviceAndANonDecodingMusic)
{
    ASSERT_TRUE(bass.init(-2, 44100, 0, nullptr));
    // Loading works without a sound device; only musicPlay is refused.
    BassHandle music = load(songOfSeconds(5), 0);
    EXPECT_FALSE(bass.musicPlay(music));
    EXPECT_EQ(bass.errorGetCode(), 23);
    control.reset();
    ASSERT_TRUE(bass.init(-1, 44100, 0, nullptr));
    BassHandle decoding = load(songOfSeconds(5), decodeFlag);
    EXPECT_FALSE(bass.musicPlay(decoding));
    EXPECT_EQ(bass.errorGetCode(), 20);
    EXPECT_EQ(bass.isActive(decoding), 1u);  // decoding channels are active until their end
}

// --- Attributes and volume ---------------------------------------------------

TEST_F(BassStandIn, AttributesKeepWhatMinusOneAndMinus101Leave)
{
    ASSERT_TRUE(bass.init(-1, 44100, 0, nullptr));
    BassHandle music = load(songOfSeconds(5), 0);
    EXPECT_EQ(channel(music).volume, 100);
    struct Case { int rate, volume, pan; BOOL result; int expectRate, expectVolume, expectPan; };
    // The cases build on each other: each expects the state left by the rows before it, so their
    // order matters. For rate and volume -1 means leave as is, but for pan it is -101, as -1 is a
    // valid position.
    const Case cases[] = {
        {-1, 1020, -1, TRUE, 0, 1020, -1},      // -1 is a real pan position
        {-1, -1, -101, TRUE, 0, 1020, -1},      // nothing changes
        {-1, -1, 100, TRUE, 0, 1020, 100},
        {22050, -1, -100, TRUE, 22050, 1020, -100},
        {-1, 0, 127, FALSE, 22050, 1020, -100}, // pan out of range: the whole call refused
        {-1, 0, -101, TRUE, 22050, 0, -100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << "," << c.volume << "," << c.pan);
        EXPECT_EQ(bass.setAttributes(music, c.rate, c.volume, c.pan), c.result);
        BassStandInChannel state = channel(music);
        EXPECT_EQ(state.rate, c.expectRate);
        EXPECT_EQ(state.volume, c.expectVolume);
        EXPECT_EQ(state.pan, c.expectPan);
    }
    EXPECT_FALSE(bass.setAttributes(0x7777, -1, 50, -101));
    EXPECT_EQ(bass.errorGetCode(), 5);
}

TEST_F(BassStandIn, MasterVolumeIsRecordedAndOutlivesFree)
{
    // Setting the volume needs an initialised library, while the stored value survives free. A
    // value above 100 is refused and the last valid one stays.
    EXPECT_FALSE(bass.setVolume(40));
    EXPECT_EQ(bass.errorGetCode(), 8);
    ASSERT_TRUE(bass.init(-1, 44100, 0, nullptr));
    EXPECT_EQ(device().masterVolume, 100);
    EXPECT_TRUE(bass.setVolume(37));
    EXPECT_FALSE(bass.setVolume(101));
    EXPECT_EQ(device().masterVolume, 37);
    bass.free();
    EXPECT_EQ(device().masterVolume, 37);
}

// --- Streams -----------------------------------------------------------------

TEST_F(BassStandIn, StreamPlaysForItsDurationAndAutoFreesAtTheEnd)
{
    ASSERT_TRUE(bass.init(-1, 44100, 0, nullptr));
    ASSERT_TRUE(bass.start());
    ByteImage wave = waveImage(8000, 1, 16, 1600);  // 200 ms
    BassHandle stream = bass.streamCreateFile(TRUE, wave.bytes.data(), 0, static_cast<DWORD>(wave.size()), bassStreamAutoFree);
    ASSERT_NE(stream, 0u);
    // 3200 bytes are 1600 frames of 2 bytes, which at 8000 Hz last 0.2 s.
    EXPECT_NEAR(bass.bytes2Seconds(stream, 3200), 0.2f, 1e-6);
    BassStandInChannel state = channel(stream);
    EXPECT_EQ(state.sampleRate, 8000u);
    EXPECT_EQ(state.channels, 1u);
    EXPECT_EQ(state.lengthMs, 200u);

    ASSERT_TRUE(bass.streamPlay(stream, TRUE, 0));
    EXPECT_EQ(bass.isActive(stream), 1u);
    // No time factor is set, so the 200 ms pass in real time. The bounds leave room for coarse
    // ticks and a busy machine.
    DWORD took = waitUntilInactive(stream, 3000);
    EXPECT_GE(took, 150u);
    EXPECT_LE(took, 2000u);
    // With the auto-free flag the handle dies at the end of playback, and nobody has to free the
    // stream.
    EXPECT_EQ(channel(stream).exists, 0u);
    EXPECT_EQ(device().liveChannels, 0u);
}

TEST_F(BassStandIn, StreamWithoutAutoFreeStaysAndReadsTheImageInPlace)
{
    ASSERT_TRUE(bass.init(-1, 44100, 0, nullptr));
    ASSERT_TRUE(bass.start());
    // 11025 frames at 11025 Hz are one second, played in about 20 ms.
    control.setTimeFactor(50);
    ByteImage wave = waveImage(11025, 2, 8, 11025);
    BassHandle stream = bass.streamCreateFile(TRUE, wave.bytes.data(), 0, static_cast<DWORD>(wave.size()), 0);
    ASSERT_TRUE(bass.streamPlay(stream, TRUE, 0));
    // Pausing at once keeps the position from running on between the seek and the fetch.
    ASSERT_TRUE(bass.pause(stream));
    ASSERT_TRUE(bass.setPosition(stream, 100));  // a byte offset
    uint8_t bytes[4] = {};
    ASSERT_EQ(bass.getData(stream, bytes, 4), 4u);
    // The wave's sample bytes count upwards, so the value read tells its offset: 100 for the first
    // byte and 103 for the fourth.
    EXPECT_EQ(bytes[0], 100);
    EXPECT_EQ(bytes[3], 103);
    ASSERT_TRUE(bass.resume(stream));
    waitUntilInactive(stream, 3000);
    EXPECT_EQ(bass.isActive(stream), 0u);
    EXPECT_EQ(channel(stream).exists, 1u);
    ASSERT_TRUE(bass.streamPlay(stream, TRUE, 0));  // flush: from the start again
    EXPECT_EQ(bass.isActive(stream), 1u);
}

TEST_F(BassStandIn, StreamRefusesWhatIsNotAPcmWave)
{
    ASSERT_TRUE(bass.init(-1, 44100, 0, nullptr));
    ByteImage good = waveImage(8000, 1, 16, 10);
    // Each image below is the good one with a single field changed, so each refusal tests one
    // check.
    ByteImage notRiff = good;
    notRiff.putText(0, "RIFX");
    ByteImage compressed = good;
    // The format tag sits at byte 20, and 1 means PCM; 2 is a compressed format.
    compressed.putU16le(20, 2);
    ByteImage noData = good;
    noData.putText(36, "junk");
    ByteImage badAlign = good;
    // Mono at 16 bits needs a block align of 2, so 3 contradicts the other fields.
    badAlign.putU16le(32, 3);
    const ByteImage* images[] = {&notRiff, &compressed, &noData, &badAlign};
    for (const ByteImage* image : images) {
        EXPECT_EQ(bass.streamCreateFile(TRUE, image->bytes.data(), 0, static_cast<DWORD>(image->size()), bassStreamAutoFree), 0u);
        EXPECT_EQ(bass.errorGetCode(), 41);
    }
    // A header cut short of its data is played for what is there.
    BassHandle cut = bass.streamCreateFile(TRUE, good.bytes.data(), 0, 44 + 6, 0);
    ASSERT_NE(cut, 0u);
    EXPECT_EQ(channel(cut).lengthFrames, 3u);
    bass.free();
    ASSERT_TRUE(bass.init(-2, 44100, 0, nullptr));
    BassHandle quiet = bass.streamCreateFile(TRUE, good.bytes.data(), 0, static_cast<DWORD>(good.size()), 0);
    EXPECT_FALSE(bass.streamPlay(quiet, TRUE, 0));
    EXPECT_EQ(bass.errorGetCode(), 23);
}

// --- Log and threads ---------------------------------------------------------

TEST_F(BassStandIn, LogRecordsEveryCallWithItsArgumentsAndThread)
{
    ASSERT_TRUE(bass.init(-2, 44100, 0x200, reinterpret_cast<HWND>(0xABC)));
    ByteImage image = modModule("a", "M.K.", 1);
    // The log writes flags in decimal: 0x202000 appears as 2105344, and the 0x200 given to init as
    // 512.
    BassHandle music = load(image, 0x202000);
    bass.setPosition(music, bassSecondsPosition(3));
    bass.setAttributes(music, -1, 1020, -101);
    bass.errorGetCode();
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "BASS_Init(-2,44100,512,0xABC) thread=%lu\n"
                  "BASS_MusicLoad(1,0x%X,0,0,2105344) thread=%lu\n"
                  "BASS_ChannelSetPosition(0x%X,0xFFFFFFFFFFFF0003) thread=%lu\n"
                  "BASS_ChannelSetAttributes(0x%X,-1,1020,-101) thread=%lu\n"
                  "BASS_ErrorGetCode() thread=%lu\n",
                  GetCurrentThreadId(), static_cast<unsigned>(reinterpret_cast<uintptr_t>(image.bytes.data())),
                  GetCurrentThreadId(), music, GetCurrentThreadId(), music, GetCurrentThreadId(), GetCurrentThreadId());
    // The whole text is compared, so an extra, missing or reordered call fails the test. Reading
    // leaves the log in place, which lets readLog below see the same text again.
    EXPECT_EQ(bassStandInLog(control), expected);

    // A short buffer gets a cut, terminated copy; the answer is the full need.
    char small[8];
    EXPECT_EQ(control.readLog(small, sizeof small), static_cast<int>(std::strlen(expected)) + 1);
    // Eight bytes hold seven characters and the terminator.
    EXPECT_STREQ(small, "BASS_In");

    control.clearLog();
    EXPECT_EQ(bassStandInLog(control), "");
    // Even an empty log needs one byte for the terminator. The null buffer of size 0 makes this a
    // pure size query.
    EXPECT_EQ(control.readLog(nullptr, 0), 1);
}

TEST_F(BassStandIn, ErrorCodesBelongToTheCallingThread)
{
    ASSERT_TRUE(bass.init(-2, 8000, 0, nullptr));
    // A song of length 0 is at its end from the start, so the first fetch already sets the end
    // code on this thread.
    BassHandle music = load(songOfSeconds(0));
    uint8_t frame[4];
    ASSERT_EQ(bass.getData(music, frame, 4), never);
    std::thread other([] { bass.musicGetName(0x1234); });  // fails with 5 on its own thread
    other.join();
    EXPECT_EQ(bass.errorGetCode(), bassErrorEnded);
}

TEST_F(BassStandIn, CallsFromSeveralThreadsKeepEachSongIntact)
{
    ASSERT_TRUE(bass.init(-1, 8000, 0, nullptr));
    ASSERT_TRUE(bass.start());
    // At 1000 times real time the 7.68 s song is over in about 8 ms, so songs can end while other
    // threads are in the middle of their calls.
    control.setTimeFactor(1000);
    ByteImage image = modModule("shared", "M.K.", 1);  // 7.68 s: 61440 frames at 8000 Hz
    // The workers only count mismatches, and the main thread checks the total once all have been
    // joined.
    std::atomic<int> faults{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            std::vector<uint8_t> block(576 * 4);
            for (int round = 0; round < 10; ++round) {
                // Odd threads decode and even ones play directly, so both kinds of channel live
                // side by side. All load from the one image, which nobody changes.
                BassHandle music = load(image, t % 2 ? decodeFlag : 0);
                if (!music) { ++faults; continue; }
                if (t % 2) {
                    // Runs on across blocks, so a frame that is skipped, repeated or taken from
                    // another song shows up as a mismatch. It must finish at exactly 61440.
                    uint32_t expected = 0;
                    DWORD got;
                    while ((got = bass.getData(music, block.data(), static_cast<DWORD>(block.size()))) != never) {
                        for (uint32_t f = 0; f < got / 4; ++f)
                            if (bassStandInFrameIndex(block.data(), f, 2, 16) != expected++) ++faults;
                    }
                    // Error codes are kept per thread, so the end code can be checked here
                    // whatever the other threads run into.
                    if (expected != 61440 || bass.errorGetCode() != bassErrorEnded) ++faults;
                } else {
                    if (!bass.musicPlay(music)) ++faults;
                    // These results are not counted as faults, because the fast song may already
                    // have ended, and then pausing or resuming can rightly fail.
                    bass.setAttributes(music, -1, 200, 10);
                    bass.getData(music, nullptr, 0);
                    bass.pause(music);
                    bass.resume(music);
                }
                bass.musicFree(music);
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(faults.load(), 0);
    // Forty loads and forty frees from four threads must balance out to no live channel.
    EXPECT_EQ(device().liveChannels, 0u);
}

} // namespace
