// The tool's instruments for samplers as a user runs it: one SoundFont a
// module, an .sfz file an instrument beside its samples' WAVE files, with
// the same protocol as every other output (the summary naming what the
// format changed, --dry-run, --json, the budget, files left alone, the
// exit statuses and the refusals of the command line).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/toolProcess.h"
#include "fixtures/modBuilder.h"
#include "fixtures/xmBuilder.h"
#include "support/riffChunks.h"
#include "support/testFiles.h"

namespace {

ToolRun tool(const std::vector<std::string>& arguments) { return runProgram(TARNWICK_TOOL_PATH, arguments); }

std::string folder(const std::string& name)
{
    const std::string path = testScratchDirectory() + "/" + name;
    makeFolderUtf8(path);
    return path;
}

// An XM module of one instrument: two samples split at middle C (the lower
// one 16-bit with a ping-pong loop), a volume envelope with a sustain
// point and a fade-out; then an instrument with no samples.
std::vector<uint8_t> xmWithInstrument()
{
    XmModulePlan plan;
    plan.title = "split song";
    XmInstrumentPlan split;
    XmSamplePlan low;
    low.name = "low";
    low.lengthField = 2000;
    low.type = 0x12;  // 16-bit, ping-pong
    for (int i = 0; i < 2000; ++i) low.data.push_back(static_cast<uint8_t>(i & 1 ? 0 : 7));
    XmSamplePlan high;
    high.name = "high";
    high.lengthField = 1000;
    high.relativeNote = 12;
    for (int i = 0; i < 1000; ++i) high.data.push_back(static_cast<uint8_t>(i % 3));
    split.samples = {low, high};
    plan.instruments.push_back(split);
    plan.instruments.push_back(XmInstrumentPlan{29, {}, false, 0});  // a header of 29 bytes: no samples
    ByteImage image = buildXmImage(plan);
    // The first instrument's header follows the one pattern.
    const size_t at = xmFirstPatternOffset + 9 + 64;
    for (int i = 0; i < 22; ++i) image.bytes[at + 4 + i] = i < 2 ? "Sp"[i] : 0;  // its name
    for (int note = 48; note < 96; ++note) image.bytes[at + 33 + note] = 1;  // C-4 and up: the second sample
    const uint16_t envelope[][2] = {{0, 0}, {8, 64}, {24, 32}, {40, 0}};
    for (int p = 0; p < 4; ++p) {
        image.bytes[at + 129 + 4 * p] = static_cast<uint8_t>(envelope[p][0]);
        image.bytes[at + 131 + 4 * p] = static_cast<uint8_t>(envelope[p][1]);
    }
    image.bytes[at + 225] = 4;     // volume points
    image.bytes[at + 227] = 2;     // sustain point
    image.bytes[at + 233] = 0x03;  // envelope on, with its sustain
    image.bytes[at + 239] = 0x00;  // fade-out 1024
    image.bytes[at + 240] = 0x04;
    // The ping-pong loop of the lower sample: frames 200..800 (bytes, 16-bit).
    const size_t header = at + xmSampleHeadersAt;
    image.bytes[header + 4] = 0x90, image.bytes[header + 5] = 0x01;   // loop start 400 bytes
    image.bytes[header + 8] = 0xB0, image.bytes[header + 9] = 0x04;   // loop length 1200 bytes
    return image.bytes;
}

std::string moduleFile(const std::string& name, const std::vector<uint8_t>& bytes) { return writeScratchFile(name, bytes); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SamplerTool, OneSoundFontAModuleNamedAfterIt)
{
    const std::string module = moduleFile("split.xm", xmWithInstrument());
    const std::string out = folder("sf2-out");
    const ToolRun run = tool({"grab", "--instruments", "--format", "sf2", "-o", out, module});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(filesUnder(out), std::vector<std::string>{"split/split.sf2"});
    EXPECT_EQ(run.out, out + "/split/split.sf2\n");
    EXPECT_TRUE(contains(run.err, "1 file written")) << run.err;
    EXPECT_TRUE(contains(run.err, "to fit sf2: 1 with ping-pong loops unrolled, 1 with volume envelopes approximated")) << run.err;

    // libgig's reader: the split at middle C, the presets by the module's numbers.
    const std::string dump = runProgram(TARNWICK_SF2DUMP, {out + "/split/split.sf2"}).out;
    EXPECT_TRUE(contains(dump, "Bank Name: split song")) << dump;
    EXPECT_TRUE(contains(dump, "Key range=0-59")) << dump;
    EXPECT_TRUE(contains(dump, "Key range=60-127")) << dump;
    EXPECT_TRUE(contains(dump, "(Preset: 0, Bank: 0")) << dump;
    EXPECT_TRUE(contains(dump, "(Preset: 1, Bank: 0")) << dump;
    // Pitch: the higher sample's relative note is an octave.
    EXPECT_TRUE(contains(dump, "high (Depth: 16, SampleRate: 16726, Pitch: 60, Pitch Correction: 0")) << dump;

    // A second run leaves it alone; --force writes it again.
    EXPECT_TRUE(contains(tool({"grab", "--instruments", "--format", "sf2", "-o", out, module}).err, "0 files written, 1 skipped"));
    EXPECT_TRUE(contains(tool({"grab", "--instruments", "--format", "sf2", "-f", "-o", out, module}).err, "1 file written"));
}

TEST(SamplerTool, SfzFilesBesideTheWaveFilesTheyName)
{
    const std::string module = moduleFile("split sfz.xm", xmWithInstrument());
    const std::string out = folder("sfz-out");
    const ToolRun run = tool({"grab", "--instruments", "--format", "sfz", "-o", out, module});
    ASSERT_EQ(run.status, 0) << run.err;
    // The samples named as their own files; the empty instrument makes none.
    EXPECT_EQ(filesUnder(out), (std::vector<std::string>{"split sfz/001 Sp.sfz", "split sfz/001 low.wav", "split sfz/002 high.wav"}));
    std::vector<uint8_t> text = readFileUtf8(out + "/split sfz/001 Sp.sfz");
    const std::string sfz(text.begin(), text.end());
    EXPECT_TRUE(contains(sfz, "sample=001 low.wav\nlokey=0\nhikey=59\n")) << sfz;
    EXPECT_TRUE(contains(sfz, "sample=002 high.wav\nlokey=60\nhikey=127\n")) << sfz;
    EXPECT_TRUE(contains(sfz, "loop_mode=loop_continuous\nloop_type=alternate\nloop_start=200\nloop_end=799\n")) << sfz;
    EXPECT_TRUE(contains(sfz, "ampeg_attack=0.16\n")) << sfz;     // 8 ticks of 20 ms
    EXPECT_TRUE(contains(sfz, "ampeg_sustain=50\n")) << sfz;
    // The WAVE file's smpl chunk holds the same loop, ping-pong.
    const std::vector<uint8_t> smpl = riffChunk(readFileUtf8(out + "/split sfz/001 low.wav"), "smpl");
    ASSERT_GE(smpl.size(), 60u);
    EXPECT_EQ(smpl[40], 1) << "alternating";
    EXPECT_EQ(smpl[44] | smpl[45] << 8, 200);
    EXPECT_EQ(smpl[48] | smpl[49] << 8, 799);
    EXPECT_TRUE(contains(run.err, "3 files written")) << run.err;

    // At the module's tempo: 250 beats a minute make ticks of 10 ms.
    std::vector<uint8_t> fast = xmWithInstrument();
    fast[78] = 250;
    const std::string fastOut = folder("sfz-fast");
    ASSERT_EQ(tool({"grab", "--instruments", "--format", "sfz", "-o", fastOut, moduleFile("fast.xm", fast)}).status, 0);
    text = readFileUtf8(fastOut + "/fast/001 Sp.sfz");
    EXPECT_TRUE(contains(std::string(text.begin(), text.end()), "ampeg_attack=0.08\n"));
}

TEST(SamplerTool, DryRunJsonAndTheBudget)
{
    const std::string module = moduleFile("budget.xm", xmWithInstrument());
    const std::string out = folder("dry-out");
    const ToolRun dry = tool({"grab", "--instruments", "--format", "sf2", "--dry-run", "--json", "-o", out, module});
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(filesUnder(out).empty());
    EXPECT_TRUE(contains(dry.out, "\"result\": \"would write\", \"soundFont\": true, \"instruments\": 2, \"samples\": 2")) << dry.out;

    const ToolRun sfz = tool({"grab", "--instruments", "--format", "sfz", "--dry-run", "--json", "-o", out, module});
    EXPECT_TRUE(contains(sfz.out, "001 low.wav\", \"result\": \"would write\"}")) << sfz.out;
    EXPECT_TRUE(contains(sfz.out, "001 Sp.sfz\", \"result\": \"would write\", \"instrument\": true, \"samples\": 2")) << sfz.out;
    EXPECT_TRUE(filesUnder(out).empty());

    // 5200 bytes of 16-bit points (the loop unrolled) pass a budget of 4K: nothing is written.
    const ToolRun over = tool({"grab", "--instruments", "--format", "sf2", "--max-output", "4K", "-o", out, module});
    EXPECT_EQ(over.status, 1);
    EXPECT_TRUE(contains(over.err, "more than its output budget")) << over.err;
    EXPECT_TRUE(filesUnder(out).empty());
}

TEST(SamplerTool, AModuleWithoutInstrumentsGivesOneASample)
{
    ModModulePlan plan;
    for (const char* name : {"kick", "snare"}) {
        ModSamplePlan sample;
        sample.name = name;
        plan.samples.push_back(sample);
    }
    const std::string module = moduleFile("drums.mod", buildModImage(plan).bytes);
    const std::string out = folder("mod-out");
    ASSERT_EQ(tool({"grab", "--instruments", "--format", "sf2", "-o", out, module}).status, 0);
    const std::string dump = runProgram(TARNWICK_SF2DUMP, {out + "/drums/drums.sf2"}).out;
    EXPECT_TRUE(contains(dump, "kick (Preset: 0, Bank: 0")) << dump;
    EXPECT_TRUE(contains(dump, "snare (Preset: 1, Bank: 0")) << dump;
    size_t wholeKeyboards = 0;
    for (size_t at = 0; (at = dump.find("Key range=0-127", at)) != std::string::npos; ++at) ++wholeKeyboards;
    EXPECT_EQ(wholeKeyboards, 2u) << dump;
}

TEST(SamplerTool, TheCommandLineRefusesWhatTheFormatsCannotDo)
{
    const std::string module = moduleFile("refused.xm", xmWithInstrument());
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"grab", "--format", "sf2", module}, "--format sf2 writes instruments: add --instruments"},
        {{"grab", "--format", "sfz", module}, "--format sfz writes instruments: add --instruments"},
        {{"grab", "--instruments", "--format", "sfz", "--no-smpl", module}, "--smpl and --no-smpl are for WAVE and FLAC files"},
        {{"grab", "--instruments", "--format", "sf2", "--as-plugin", module}, "--instruments reads the module's own tables"},
    };
    for (const auto& c : cases) {
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_TRUE(contains(run.err, c.message)) << run.err;
    }
}

} // namespace
