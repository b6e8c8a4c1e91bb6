// The bundled demo module: a real IT module that an independent player
// loads and plays for the length of its tune, whose samples our scanner and
// decoder read exactly as that player does, and that `tarnwick list` shows.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "conformance/libxmpComparison.h"
#include "support/testFiles.h"

namespace {

// The root of the build tree, which both the demo module's path and the tool's path are built on.
// Without the variable it is the current directory, so the tests then have to be started from that
// root.
std::string binaryDir()
{
    const char* dir = std::getenv("TARNWICK_BINARY_DIR");
    return dir ? dir : ".";
}

std::string demoPath() { return binaryDir() + "/media/tarnwick-demo.it"; }

struct ExpectedSample {
    const char* name;
    int length;
    int rate;
    bool sixteenBit;
    const char* format;
};

// What the generator writes: a compressed 8-bit lead, a 16-bit bass, an
// 8-bit hi-hat, a compressed 16-bit kick.
const ExpectedSample expectedSamples[] = {
    {"Sine lead", 4096, 16744, false, "IT compressed 8-bit"},
    {"Square bass", 4096, 33488, true, "signed 16-bit"},
    {"Noise hi-hat", 2400, 22050, false, "signed 8-bit"},
    {"Kick drum", 6000, 22050, true, "IT compressed 16-bit"},
};

// Five orders of 32 rows at speed 6 and tempo 125 (20 ms per tick).
constexpr double tuneSeconds = 5 * 32 * 6 * 0.020;

// Peak and rms are in raw 16-bit units, taken over the values of both channels together.
struct Playback {
    double seconds = 0;
    double peak = 0;
    double rms = 0;
};

// Plays the loaded module from its start up to its first repeat, measuring as it goes. The context
// must already hold a module; the player is started and ended here, while the module stays loaded
// for the caller to release.
Playback playOnce(xmp_context context)
{
    Playback result;
    // Format 0 asks for signed 16-bit stereo, which the int16_t reading of the buffer below relies
    // on. EXPECT is used because ASSERT does not compile in a function that returns a value.
    EXPECT_EQ(xmp_start_player(context, 44100, 0), 0);
    xmp_frame_info frame;
    double squares = 0;
    long values = 0;
    while (xmp_play_frame(context) == 0) {
        xmp_get_frame_info(context, &frame);
        // libxmp goes on repeating a tune, so this ends the loop. The first frame of the repeat is
        // left out of the sums.
        if (frame.loop_count > 0) break;
        // The frame time is in microseconds: a 20 ms tick comes as 20000 and adds 0.020.
        result.seconds += frame.frame_time / 1e6;
        const int16_t* pcm = static_cast<const int16_t*>(frame.buffer);
        // The buffer size is in bytes. A 20 ms tick at 44100 Hz has 882 stereo frames, so 3528
        // bytes and 1764 values.
        for (int i = 0; i < frame.buffer_size / 2; ++i) {
            result.peak = std::max(result.peak, std::fabs(double(pcm[i])));
            squares += double(pcm[i]) * pcm[i];
        }
        values += frame.buffer_size / 2;
    }
    xmp_end_player(context);
    result.rms = values ? std::sqrt(squares / values) : 0;
    return result;
}

} // namespace

TEST(DemoModule, LoadsAndPlaysItsTuneInAnIndependentPlayer)
{
    xmp_context context = xmp_create_context();
    ASSERT_EQ(xmp_load_module(context, demoPath().c_str()), 0) << demoPath();
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    EXPECT_STREQ(info.mod->name, "Tarnwick demo");
    EXPECT_EQ(info.mod->smp, 4);
    EXPECT_EQ(info.mod->pat, 4);
    EXPECT_EQ(info.mod->chn, 4);
    ASSERT_NE(info.comment, nullptr);
    EXPECT_NE(std::string(info.comment).find("Tarnwick demo module"), std::string::npos);
    // The second bound keeps the index inside expectedSamples when the module holds more samples,
    // as the EXPECT on the count does not stop the test.
    for (int i = 0; i < info.mod->smp && i < 4; ++i) {
        SCOPED_TRACE(expectedSamples[i].name);
        // In sample mode the sample's name sits on the instrument of its number.
        EXPECT_STREQ(info.mod->xxi[i].name, expectedSamples[i].name);
        EXPECT_EQ(info.mod->xxs[i].len, expectedSamples[i].length);
        EXPECT_EQ((info.mod->xxs[i].flg & XMP_SAMPLE_16BIT) != 0, expectedSamples[i].sixteenBit);
    }

    Playback playback = playOnce(context);
    // 5 * 32 * 6 * 0.020 is 19.2 seconds, and the tolerance is two and a half ticks.
    EXPECT_NEAR(playback.seconds, tuneSeconds, 0.05);
    // Music, not silence and not a clipped mess.
    EXPECT_GT(playback.rms, 500.0);
    EXPECT_LT(playback.peak, 32767.0);
    xmp_release_module(context);
    xmp_free_context(context);
}

TEST(DemoModule, EverySampleDecodesExactlyAsTheIndependentLoaderReadsIt)
{
    ComparisonTally tally;
    compareModule(demoPath(), testScratchDirectory(), tally);
    for (const std::string& failure : tally.failures) ADD_FAILURE() << failure;
    EXPECT_EQ(tally.samplesCompared, 4);
    EXPECT_EQ(tally.samplesIdentical, 4);
    EXPECT_TRUE(tally.knownDifferences.empty());
    EXPECT_EQ(tally.formatCodes.count(16), 1u) << "the lead is stored IT-compressed 8-bit";
    EXPECT_EQ(tally.formatCodes.count(20), 1u) << "the kick is stored IT-compressed 16-bit";
}

TEST(DemoModule, ListToolShowsItsSamples)
{
    std::string command = binaryDir() + "/cli/tarnwick list --as-plugin '" + demoPath() + "' --json";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[4096];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, got);
    // The output is read to its end first, so the tool can finish writing before its exit status
    // is collected.
    ASSERT_EQ(pclose(pipe), 0) << output;

    EXPECT_NE(output.find("\"count\": 4"), std::string::npos) << output;
    EXPECT_NE(output.find("Tarnwick demo module\\u000d"), std::string::npos) << "CR line ends in the song message";
    int number = 1;
    for (const ExpectedSample& sample : expectedSamples) {
        // The text must match the tool's JSON in key order and spacing. The first row starts
        // {"number": 1, "name": "Sine lead", "length": 4096 and ends at "bits": 8, leaving
        // whatever follows in the object open.
        char row[256];
        std::snprintf(row, sizeof row,
                      "{\"number\": %d, \"name\": \"%s\", \"length\": %d, \"rate\": %d, \"channels\": 1, \"bits\": %d",
                      number++, sample.name, sample.length, sample.rate, sample.sixteenBit ? 16 : 8);
        EXPECT_NE(output.find(row), std::string::npos) << row << "\nin\n" << output;
        EXPECT_NE(output.find(std::string("\"format\": \"") + sample.format + "\""), std::string::npos) << sample.format;
    }
}
