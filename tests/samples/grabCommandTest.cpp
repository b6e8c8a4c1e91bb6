// `tarnwick grab`, run as the user runs it, on fixture modules in scratch
// folders: names, contents, leaving existing files alone, raw data, choosing
// samples.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>

#include "fixtures/itBuilder.h"
#include "base/byteReader.h"
#include "fixtures/s3mBuilder.h"
#include "support/riffChunks.h"
#include "support/itCompressor.h"
#include "support/scanHelpers.h"
#include "support/waveHelpers.h"
#include "support/testFiles.h"

namespace {

// What one run of the tool left behind: its exit status, or -1 if it did not end by exiting, and
// everything it wrote to the two output streams.
struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Inside single quotes the shell leaves spaces, brackets and the like alone. The text must not
// hold a single quote itself, as that would end the quoting.
std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

ToolRun runTool(const std::string& arguments)
{
    // The counter gives each run its own pair of output files, so a test that runs the tool twice
    // can't read the first run's text as the second's.
    static int runs = 0;
    std::string base = testScratchDirectory() + "/run" + std::to_string(++runs);
    // `arguments` goes in unquoted, because the shell has to split it into words. Callers
    // therefore quote each path in it themselves.
    std::string command = std::string(shellQuoted(TARNWICK_TOOL_PATH)) + " " + arguments + " >" + shellQuoted(base + ".out") + " 2>" + shellQuoted(base + ".err");
    int raw = std::system(command.c_str());
    ToolRun run;
    // std::system returns a wait status and not the exit code, so it has to be unpacked. A run
    // ended by a signal gets -1, which none of the expected statuses equals.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::vector<uint8_t> out = readWholeFile(base + ".out"), err = readWholeFile(base + ".err");
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    return run;
}

std::string freshFolder(const std::string& name)
{
    std::string folder = testScratchDirectory() + "/" + name;
    // The result of mkdir is not looked at, and a folder that is already there keeps its contents.
    // Each test therefore passes a name of its own.
    mkdir(folder.c_str(), 0755);
    return folder;
}

// True for whatever stat can reach, a folder as well as a file.
bool exists(const std::string& path)
{
    struct stat state;
    return stat(path.c_str(), &state) == 0;
}

// Three samples: plain 8-bit with a name to make safe, 16-bit without a
// name, and a compressed one; the module is titled "Grab test".
ByteImage fixtureModule()
{
    // The order of the samples is fixed by `names` below, and the first one's 10 bytes by the text
    // offset in SavesEverySampleAsItsWaveImage. Change them together.
    ItModulePlan plan;
    plan.title = "Grab test";
    ItSamplePlan plain;
    plain.name = "Kick drum.v1";
    plain.length = 10;
    plain.data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    plan.samples.push_back(plain);
    ItSamplePlan wide;
    wide.name = "";
    wide.length = 4;
    // 0x03 marks a 16-bit sample. `length` counts points and not bytes, so 4 points go with 8
    // bytes of data.
    wide.flags = 0x03;
    wide.data = {0, 1, 0, 2, 0, 3, 0, 4};
    plan.samples.push_back(wide);
    ItSamplePlan packed;
    // Holds five characters that are awkward in file names. Each comes back as an underscore,
    // which gives a_b_c_d_e_f.
    packed.name = "a/b:c?d\"e\\f";
    std::vector<int8_t> values(3000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int8_t>(i * 5);
    packed.data = compressIt8(values);
    packed.length = 3000;
    packed.flags = 0x09;
    plan.samples.push_back(packed);
    return buildItImage(plan);
}

// What the builder gives for sample `index` of `image`, with the module's title.
std::vector<uint8_t> expectedWave(const ByteImage& image, int index)
{
    TestTable scanned;
    scanned.scan(image);
    SampleTable& table = scanned.table;
    std::snprintf(table.songName, sizeof table.songName, "Grab test");
    return builtWave(*table.descriptorRefs[index], table);
}

// One folder per module, named after its file; "NNN name.wav" inside.
const char* const names[] = {"001 Kick drum.v1.wav", "002.wav", "003 a_b_c_d_e_f.wav"};

TEST(GrabCommand, SavesEverySampleAsACleanWaveOfThePluginsSamples)
{
    ByteImage module = fixtureModule();
    std::string file = writeScratchFile("all.it", module.bytes);
    std::string folder = testScratchDirectory() + "/all";  // made by the tool
    ToolRun run = runTool("grab " + shellQuoted(file) + " --out " + shellQuoted(folder));
    ASSERT_EQ(run.status, 0) << run.err;
    for (int i = 0; i < 3; ++i) {
        std::vector<uint8_t> got = readWholeFile(folder + "/all/" + names[i]);
        EXPECT_TRUE(samePcmAsPluginImage(got, expectedWave(module, i))) << names[i];
        EXPECT_NE(run.out.find(names[i]), std::string::npos);
        // Every byte in a chunk: the RIFF size is the file's, and no trailer follows.
        const uint32_t riffSize = got[4] | got[5] << 8 | got[6] << 16 | static_cast<uint32_t>(got[7]) << 24;
        EXPECT_EQ(riffSize + 8, got.size()) << names[i];
        EXPECT_EQ(std::string(got.begin(), got.end()).find("Quillet"), std::string::npos) << names[i];
    }
    // The names in the INFO list: the sample, the song, the program.
    std::vector<uint8_t> first = readWholeFile(folder + "/all/" + names[0]);
    std::vector<uint8_t> list = riffChunk(first, "LIST");
    std::string info(list.begin(), list.end());
    EXPECT_EQ(info.compare(0, 4, "INFO"), 0);
    EXPECT_NE(info.find(std::string("INAM\x0d\0\0\0Kick drum.v1", 20)), std::string::npos);
    EXPECT_NE(info.find(std::string("IPRD\x0a\0\0\0Grab test", 17)), std::string::npos);
    EXPECT_NE(info.find("ISFT"), std::string::npos);
    EXPECT_NE(run.err.find("3 files written, 0 skipped, 0 failed"), std::string::npos) << run.err;
}

TEST(GrabCommand, NeverOverwritesWithoutForce)
{
    ByteImage module = fixtureModule();
    std::string file = writeScratchFile("keep.it", module.bytes);
    std::string folder = freshFolder("keep");
    freshFolder("keep/keep");
    writeScratchFile("keep/keep/" + std::string(names[1]), {'o', 'l', 'd'});

    // An existing file is skipped, not a failure.
    ToolRun run = runTool("grab -v " + shellQuoted(file) + " --out " + shellQuoted(folder));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readWholeFile(folder + "/keep/" + names[1]), (std::vector<uint8_t>{'o', 'l', 'd'}));
    EXPECT_NE(run.err.find(names[1]), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("exists"), std::string::npos) << run.err;
    EXPECT_TRUE(exists(folder + "/keep/" + names[0]) && exists(folder + "/keep/" + names[2])) << "the others are still saved";
    EXPECT_NE(run.err.find("2 files written, 1 skipped"), std::string::npos) << run.err;

    ToolRun forced = runTool("grab " + shellQuoted(file) + " --out " + shellQuoted(folder) + " --force");
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(samePcmAsPluginImage(readWholeFile(folder + "/keep/" + names[1]), expectedWave(module, 1)));
}

TEST(GrabCommand, RawDataIsTheWholeStoredSampleCutAtTheImageEnd)
{
    ItModulePlan plan;
    ItSamplePlan wide;  // 16-bit: two bytes per point
    wide.name = "wide";
    wide.length = 4;
    wide.flags = 0x03;
    wide.data = {10, 11, 12, 13, 14, 15, 16, 17};
    plan.samples.push_back(wide);
    ItSamplePlan stereo;  // 16-bit split stereo: both channels
    stereo.name = "stereo";
    stereo.length = 2;
    stereo.flags = 0x07;
    stereo.data = {20, 21, 22, 23, 24, 25, 26, 27};
    plan.samples.push_back(stereo);
    ItSamplePlan packed;  // compressed over two blocks: both, with their length words
    packed.name = "packed";
    std::vector<int8_t> values(40000);
    for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int8_t>(i * 3 + (i >> 7));
    packed.data = compressIt8(values);
    packed.length = 40000;
    packed.flags = 0x09;
    plan.samples.push_back(packed);
    ItSamplePlan past;
    past.name = "past";
    past.length = 100;
    plan.samples.push_back(past);
    ByteImage module = buildItImage(plan);
    // The last sample's data starts 6 bytes before the end of the file.
    uint32_t pastAt = static_cast<uint32_t>(module.size()) - 6;
    module.putU32le(itSampleHeaderOffset(plan.samples.size(), 3) + 72, pastAt);
    std::string file = writeScratchFile("raw.it", module.bytes);
    std::string folder = freshFolder("raw");

    ToolRun run = runTool("grab " + shellQuoted(file) + " --raw --out " + shellQuoted(folder));
    // The last sample is cut short by the end of the file: saved as far as it goes, and said.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("warning: sample 4 of '" + file + "' is cut short: the module holds 6 of its 100 frames (94 missing)"),
              std::string::npos) << run.err;
    EXPECT_NE(run.err.find("3 files written, 1 cut short, 0 skipped, 0 failed"), std::string::npos) << run.err;
    EXPECT_EQ(readWholeFile(folder + "/raw/001 wide.raw"), wide.data);
    EXPECT_EQ(readWholeFile(folder + "/raw/002 stereo.raw"), stereo.data);
    EXPECT_EQ(readWholeFile(folder + "/raw/003 packed.raw"), packed.data);
    EXPECT_EQ(readWholeFile(folder + "/raw/004 past.raw"), std::vector<uint8_t>(module.bytes.begin() + pastAt, module.bytes.end()));
}

TEST(GrabCommand, OnlyTheChosenSamples)
{
    std::string file = writeScratchFile("only.it", fixtureModule().bytes);
    std::string folder = freshFolder("only");
    ToolRun run = runTool("grab " + shellQuoted(file) + " --only 3,1 --out " + shellQuoted(folder));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(exists(folder + "/only/" + names[0]));
    EXPECT_FALSE(exists(folder + "/only/" + names[1]));
    EXPECT_TRUE(exists(folder + "/only/" + names[2]));
}

TEST(GrabCommand, CommandLineAndFileErrors)
{
    std::string file = writeScratchFile("errors.it", fixtureModule().bytes);
    std::string folder = freshFolder("errors");
    const struct { const char* arguments; int status; const char* says; } cases[] = {
        {" --only 4", 1, "no sample 4"},
        {" --only 0", 1, "no sample 0"},
        {" --only 1,x", 2, "--only"},
        {" --bogus", 2, "unknown"},
    };
    for (const auto& c : cases) {
        ToolRun run = runTool("grab " + shellQuoted(file) + " --out " + shellQuoted(folder) + c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.arguments << ": " << run.err;
    }
    EXPECT_FALSE(exists(folder + "/errors/" + names[0])) << "nothing is saved on a wrong command line";

    ToolRun missing = runTool("grab " + shellQuoted(testScratchDirectory() + "/none.it"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("cannot read"), std::string::npos);
    EXPECT_NE(missing.err.find("No such file or directory"), std::string::npos) << missing.err;
    std::string notModule = writeScratchFile("text.it", {'h', 'e', 'l', 'l', 'o'});
    EXPECT_EQ(runTool("grab " + shellQuoted(notModule)).status, 1);
}

TEST(ListCommand, CountsEverySamplePastTheScansByte)
{
    // 300 samples: the scan's one-byte count would say 44.
    ItModulePlan plan;
    for (int i = 0; i < 300; ++i) {
        ItSamplePlan sample;
        sample.name = "s" + std::to_string(i + 1);
        sample.length = 2;
        plan.samples.push_back(sample);
    }
    std::string module = writeScratchFile("many.it", buildItImage(plan).bytes);
    ToolRun run = runTool("list " + shellQuoted(module));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("IT module, 300 samples"), std::string::npos) << run.out.substr(0, 200);
    EXPECT_NE(run.out.find(" 300  s300 "), std::string::npos) << run.out.substr(run.out.size() - 200);
}

// A damaged S3M header claims hundreds of millions of stereo frames for a
// sample of a few hundred bytes at the end of the file, and a cut 16-bit
// stereo sample ends inside its right block: each is saved with the frames
// the file holds, no file larger than the module.
TEST(GrabCommand, HeadersClaimingMoreFramesThanTheFileHoldsSaveWhatIsThere)
{
    S3mModulePlan plan;
    plan.title = "damaged";
    S3mSamplePlan good;
    good.name = "good";
    good.length = 8;
    good.data = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0};
    plan.samples.push_back(good);
    S3mSamplePlan damaged;  // 8-bit stereo
    damaged.name = "damaged";
    damaged.length = 297734521u;
    damaged.flags = 0x02;
    damaged.data.assign(600, 0x55);
    plan.samples.push_back(damaged);
    S3mSamplePlan cut;  // 16-bit stereo: 100 frames claimed, the left block and 60 right words stored
    cut.name = "cut";
    cut.length = 100;
    cut.flags = 0x06;
    for (int i = 0; i < 320; ++i) cut.data.push_back(static_cast<uint8_t>(i * 3));
    plan.samples.push_back(cut);
    S3mLayout layout = buildS3mLayout(plan);
    // The cut sample's data is the last thing in the file.
    ASSERT_EQ(layout.dataOffsets[2] + 320, layout.image.size());
    std::string file = writeScratchFile("damaged.s3m", layout.image.bytes);
    std::string folder = freshFolder("damaged");

    ToolRun run = runTool("grab " + shellQuoted(file) + " --out " + shellQuoted(folder));
    // Both cut samples are saved as far as their data goes, each with a
    // warning; the summary counts them apart and the status says so.
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("1 file written, 2 cut short, 0 skipped, 0 failed"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("sample 2 of '" + file + "' is cut short: the module holds none of its 297734521 frames; nothing is saved"),
              std::string::npos) << run.err;
    EXPECT_NE(run.err.find("sample 3 of '" + file + "' is cut short: the module holds 60 of its 100 frames (40 missing)"),
              std::string::npos) << run.err;
    std::vector<uint8_t> goodWave = riffChunk(readWholeFile(folder + "/damaged/001 good.wav"), "data");
    EXPECT_EQ(goodWave, good.data) << "unsigned stays unsigned";

    // Not one whole frame: a left block of 297734521 bytes is not there, and no file is made.
    EXPECT_FALSE(exists(folder + "/damaged/002 damaged.wav"));

    // 60 whole frames: left words from the left block, right words from 200 on.
    std::vector<uint8_t> cutWave = riffChunk(readWholeFile(folder + "/damaged/003 cut.wav"), "data");
    ASSERT_EQ(cutWave.size(), 60u * 4);
    for (uint32_t frame = 0; frame < 60; ++frame) {
        const uint8_t* at = cutWave.data() + 4 * frame;
        ASSERT_EQ(at[0], cut.data[2 * frame]) << frame;
        ASSERT_EQ(at[1], cut.data[2 * frame + 1] ^ 0x80) << frame;
        ASSERT_EQ(at[2], cut.data[200 + 2 * frame]) << frame;
        ASSERT_EQ(at[3], cut.data[200 + 2 * frame + 1] ^ 0x80) << frame;
    }
    for (const char* name : {"001 good.wav", "003 cut.wav"})
        EXPECT_LE(readWholeFile(folder + "/damaged/" + name).size(), layout.image.size()) << name;

    // The JSON report marks the cut samples, with their frames.
    ToolRun json = runTool("grab --json -f " + shellQuoted(file) + " --out " + shellQuoted(folder));
    EXPECT_NE(json.out.find("\"result\": \"cut short\", \"frames\": 60, \"missingFrames\": 40"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"number\": 1, \"path\": "), std::string::npos) << json.out;
}

} // namespace

namespace {

TEST(GrabCommand, AWriteThatFailsStopsTheModuleAndLeavesNoCutFile)
{
    ItModulePlan plan;
    for (uint32_t length : {100u, 4000u, 100u}) {
        ItSamplePlan sample;
        sample.name = "s" + std::to_string(length);
        sample.length = length;
        plan.samples.push_back(sample);
    }
    std::string file = writeScratchFile("full.it", buildItImage(plan).bytes);
    std::string folder = freshFolder("full");
    // Files above 1 KiB cannot be written: the second sample's write fails.
    // SIGXFSZ is left at its default, which would end the tool: it ignores it.
    std::string command = "bash -c 'ulimit -f 1; exec " + shellQuoted(TARNWICK_TOOL_PATH) + " grab " + file + " -o " + folder +
                          "' >" + folder + ".out 2>" + folder + ".err";
    int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    std::vector<uint8_t> errBytes = readWholeFile(folder + ".err");
    std::string err(errBytes.begin(), errBytes.end());
    EXPECT_NE(err.find("cannot write '" + folder + "/full/002 s4000.wav': File too large; the rest of '" + file + "' is not saved"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("1 file written, 0 skipped, 1 failed"), std::string::npos) << err;
    EXPECT_TRUE(exists(folder + "/full/001 s100.wav"));
    EXPECT_FALSE(exists(folder + "/full/002 s4000.wav")) << "no cut file";
    EXPECT_FALSE(exists(folder + "/full/003 s100.wav")) << "the module stops at its first failed write";
    EXPECT_EQ(std::system(("test -z \"$(ls -A " + folder + "/full | grep -v '^00[1]')\"").c_str()), 0) << "no temporary file is left";
}

} // namespace
