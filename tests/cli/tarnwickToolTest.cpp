// The tarnwick tool as a user runs it, natively and under Wine: batches over
// folder trees with packed modules, names, leaving existing files alone, the
// smpl chunk, the command-line conventions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cli/toolNames.h"
#include "cli/toolProcess.h"
#include "fixtures/archiveBuilder.h"
#include "fixtures/itBuilder.h"
#include "fixtures/modBuilder.h"
#include "fixtures/s3mBuilder.h"
#include "fixtures/xmBuilder.h"
#include "support/riffChunks.h"
#include "support/scanHelpers.h"
#include "support/waveHelpers.h"
#include "support/testFiles.h"
#include "tarnwickVersion.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
// The Windows build of this test counts as a run under Wine. The flag decides whether the
// sndfile-info check may be absent and whether a folder is also named in other letter case.
const bool underWine = true;
// Wine shows the Unix root as drive Z:, so the build's absolute path "/build/tool" becomes
// "Z:/build/tool". An empty path, or one that does not start with a slash, comes back unchanged.
std::string windowsPath(const std::string& path) { return (!path.empty() && path[0] == '/') ? "Z:" + path : path; }
#else
const bool underWine = false;
#endif

// The tool as the release package lays it out: on Windows tarnwick.exe with
// depackor.dll beside it, in a folder of its own.
std::string toolPath(bool withDepacker = true)
{
#ifdef _WIN32
    // The two layouts get folders of their own, so a run that wants the tool without its library
    // cannot meet a copy that an earlier call put there.
    std::string folder = testScratchDirectory() + (withDepacker ? "/package" : "/bare");
    std::string tool = folder + "/tarnwick.exe";
    // The executable stands for the whole layout: once it is there, neither file is copied again,
    // so later calls in the same scratch directory only build the path.
    if (!existsUtf8(tool)) {
        makeFolderUtf8(folder);
        copyFileUtf8(windowsPath(TARNWICK_TOOL_PATH), tool);
        if (withDepacker) copyFileUtf8(windowsPath(TARNWICK_DEPACKOR_PATH), folder + "/depackor.dll");
    }
    return tool;
#else
    (void)withDepacker;
    return TARNWICK_TOOL_PATH;
#endif
}

ToolRun tool(const std::vector<std::string>& arguments) { return runProgram(toolPath(), arguments); }

std::string folder(const std::string& name)
{
    std::string path = testScratchDirectory() + "/" + name;
    makeFolderUtf8(path);
    return path;
}

std::string put(const std::string& path, const std::vector<uint8_t>& bytes)
{
    // The check is non-fatal because the helper has to return a path. A failed write is reported
    // with its path and the test goes on.
    EXPECT_TRUE(writeFileUtf8(path, bytes)) << path;
    return path;
}

// Splits at line feeds. A closing line feed yields no empty last line, while blank lines in
// between are kept. Backslashes become slashes so that one expected path serves both platforms:
// "a\b.wav\n" gives the single entry "a/b.wav".
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t from = 0;
    while (from < text.size()) {
        size_t end = text.find('\n', from);
        // A last line without a line feed runs to the end of the text. The next start is then one
        // past the size, which ends the loop.
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        std::replace(line.begin(), line.end(), '\\', '/');
        out.push_back(line);
        from = end + 1;
    }
    return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Runs of blanks made one, for reports that align their columns.
[[maybe_unused]] std::string squeezed(const std::string& text)
{
    // A blank is dropped only when the last character kept is a blank too, so "Start :   10"
    // becomes "Start : 10" and a leading run still leaves one blank. The test for an empty result
    // comes before back(), which needs at least one character.
    std::string out;
    for (char c : text)
        if (c != ' ' || out.empty() || out.back() != ' ') out += c;
    return out;
}

// What the plug-in's builder makes of sample `index` of `module` titled `title`.
std::vector<uint8_t> pluginWave(const std::vector<uint8_t>& module, int index, const char* title)
{
    // `index` counts from 0 in the scanned table, while the tool's file names count from 1. The
    // title replaces whatever the scan stored and has to be set before the image is built, since
    // the builder is handed the whole table.
    TestTable scanned;
    scanned.scan(module);
    SampleTable& table = scanned.table;
    // snprintf cuts a title that is longer than the array and still ends it with a zero.
    std::snprintf(table.songName, sizeof table.songName, "%s", title);
    return builtWave(*table.descriptorRefs[index], table);
}

// An IT titled "fixture" whose sample names need making safe.
ByteImage namesModule()
{
    // Several tests rely on this module's exact shape: six samples in this order, stored names as
    // given, and a length of 8. Changing a name means changing the expected file names, the
    // expected hex and the column check along with it.
    ItModulePlan plan;
    // In order these bring forbidden characters around a name, forbidden characters inside and at
    // the end, control characters, trailing blanks, no name at all, and a Latin-1 letter that is
    // not valid UTF-8 by itself.
    const char* const names[] = {"<lead>", "hi|hat*", "\x16x\x7F", "pad      ", "", "caf\xe9"};
    for (const char* name : names) {
        ItSamplePlan sample;
        sample.name = name;
        // The table test looks for this 8, right-aligned, in the length column of all six rows.
        sample.length = 8;
        sample.data = {1, 2, 3, 4, 5, 6, 7, 8};
        plan.samples.push_back(sample);
    }
    return buildItImage(plan);
}

ByteImage xmModule()
{
    XmModulePlan plan;
    XmInstrumentPlan instrument;
    XmSamplePlan one;
    one.name = "bass";
    // XM counts sample lengths in bytes, so 32 bytes of 16-bit data are 16 frames.
    one.lengthField = 32;
    one.type = 0x12;  // 16-bit, ping-pong
    instrument.samples.push_back(one);
    plan.instruments.push_back(instrument);
    return buildXmImage(plan);
}

ByteImage s3mModule()
{
    S3mModulePlan plan;
    S3mSamplePlan silent;
    silent.name = "no rate";
    // A rate of 0 gives no playing speed. The batch test expects the saved file to fall back to
    // 8363 Hz while the listing still shows 0.
    silent.rate = 0;
    plan.samples.push_back(silent);
    S3mSamplePlan other;
    other.name = "snare";
    plan.samples.push_back(other);
    return buildS3mImage(plan);
}

ByteImage modModule()
{
    ModModulePlan plan;
    ModSamplePlan kick;
    kick.name = "kick";
    plan.samples.push_back(kick);
    return buildModImage(plan);
}

std::vector<uint8_t> zipped(const std::string& member, const std::vector<uint8_t>& content)
{
    // The archive holds one deflated member, so whichever module the tool reports from it can only
    // be that one.
    return buildZip({ZipMemberPlan{member, deflateContent(content)}}).bytes;
}

// ---------------------------------------------------------------- names

TEST(ToolNames, SafePartsTemplatesAndUniqueness)
{
    // A run of forbidden or control characters collapses into one underscore ("<<>>" gives "_"),
    // while separate ones are replaced one by one. Blanks are trimmed at both ends and runs inside
    // become one. Bytes above 0x7F are read as Latin-1: 0xE9 turns into the UTF-8 pair C3 A9, and
    // the control code 0x85 into an underscore.
    const struct { const char* stored; const char* part; } parts[] = {
        {"a<b>c:d\"e/f\\g|h?i*j", "a_b_c_d_e_f_g_h_i_j"},
        {"\x16\x7F", "_"},
        {"kick   drum   ", "kick drum"},
        {"  lead", "lead"},
        {"caf\xe9", "caf\xc3\xa9"},
        {"\x85x", "_x"},
        {"<<>>", "_"},
    };
    for (const auto& c : parts) EXPECT_EQ(safeNamePart(c.stored, 28), c.part) << c.stored;

    // The index is padded to three digits, so 7 becomes 007. An empty name disappears together
    // with its blank where the index still identifies the file, but becomes "unnamed" where it
    // would leave a path part empty. Windows device names get an underscore before their first
    // dot, so "com1.x" becomes "com1_.x", and trailing dots go because Windows drops them.
    const struct { const char* nameTemplate; const char* name; const char* expanded; } expansions[] = {
        {defaultNameTemplate, "kick", "song/007 kick.wav"},
        {defaultNameTemplate, "", "song/007.wav"},
        {flatNameTemplate, "kick", "song 007 kick.wav"},
        {"{name}.{ext}", "", "unnamed.wav"},
        {"{name}.{ext}", "CON", "CON_.wav"},
        {"{name}.{ext}", "com1.x", "com1_.x.wav"},
        {"{name}.{ext}", "dots...", "dots.wav"},
        {"{module}/{name}/{index}.{ext}", "", "song/unnamed/007.wav"},
    };
    for (const auto& c : expansions)
        EXPECT_EQ(expandNameTemplate(c.nameTemplate, "song", 7, c.name, "wav"), c.expanded) << c.nameTemplate << " " << c.name;

    // An empty string means the template is accepted; otherwise the result is the reason it was
    // refused. Both kinds of slash may separate folders.
    EXPECT_EQ(nameTemplateProblem(defaultNameTemplate), "");
    EXPECT_EQ(nameTemplateProblem("{module}\\{name}.{ext}"), "");
    // These are refused for an unknown field, an absolute path, a step to the parent folder, an
    // empty path part, a drive colon, an empty template, and a brace without its partner on either
    // side.
    for (const char* bad : {"{bogus}.wav", "/abs/{name}", "a/../{name}", "a//{name}", "c:{name}", "", "{name", "x}"})
        EXPECT_NE(nameTemplateProblem(bad), "") << bad;

    // The set carries the names given out from one call to the next, so the order of these calls
    // matters. The third request differs only in case from the first two answers, finds both
    // "a/b.wav" and "a/b (2).wav" taken, and so gets number 3.
    std::set<std::string> taken;
    EXPECT_EQ(takeUniqueName("a/b.wav", taken), "a/b.wav");
    EXPECT_EQ(takeUniqueName("a/b.wav", taken), "a/b (2).wav");
    EXPECT_EQ(takeUniqueName("A/B.WAV", taken), "A/B (3).WAV") << "names that differ in case only meet on Windows";
    // The dot belongs to the folder here. The file has no extension, so the number goes at the
    // very end and not before ".y".
    EXPECT_EQ(takeUniqueName("x.y/plain", taken), "x.y/plain");
    EXPECT_EQ(takeUniqueName("x.y/plain", taken), "x.y/plain (2)");

    // A packing suffix goes together with the module's own extension, and a leading "mod." counts
    // as the type, as in Amiga file names. A name that is nothing but an extension is kept whole,
    // and a colon is made safe like any other forbidden character.
    const struct { const char* path; const char* module; } modules[] = {
        {"/m/song.IT", "song"}, {"/m/song.it.gz", "song"}, {"/m/mod.intro", "intro"}, {"/m/readme", "readme"},
        {"m\\b.xm", "b"}, {"/m/.it", ".it"}, {"/m/a:b.s3m", "a_b"},
    };
    for (const auto& c : modules) EXPECT_EQ(moduleNamePart(c.path), c.module) << c.path;
}

// ---------------------------------------------------------------- batches

TEST(ToolBatch, GrabsAFolderTreeOnceWithSafeUniqueNames)
{
    std::string in = folder("tree");
    // The folders are made from the top down, so the parent is there when its subfolder is made.
    folder("tree/sub");
    folder("tree/sub/deeper");
    folder("tree/packed");
    // The same module goes in plain as a.it and zipped as packed/a.itz. Both want the output
    // folder "a", which forces the "a (2)", and their files can then be compared byte for byte.
    ByteImage names = namesModule();
    put(in + "/a.it", names.bytes);
    put(in + "/b.xm", xmModule().bytes);
    put(in + "/sub/c.s3m", s3mModule().bytes);
    put(in + "/sub/deeper/d.mod", modModule().bytes);
    put(in + "/packed/a.itz", zipped("a.it", names.bytes));
    put(in + "/packed/e.s3m.gz", buildGzip(deflateContent(s3mModule().bytes)));
    // The text file and the empty one are what the summary counts as "2 other files passed over".
    // Met during a walk they are no failure, so the status stays 0.
    put(in + "/notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
    put(in + "/empty.bin", {});
    std::string out = testScratchDirectory() + "/tree-out/made/here";  // parents missing

    ToolRun run = tool({"grab", "-r", in, "-o", out, "-j", "3"});
    ASSERT_EQ(run.status, 0) << run.err;
    // This is the sorted list of files on disk, not the order of saving. A blank (0x20) sorts
    // before a slash (0x2F), so "a (2)/" comes before "a/": entries 0 to 5 are the zipped module's
    // and 6 to 11 the plain one's. The loops below depend on that offset of 6.
    const std::vector<std::string> expected = {
        "a (2)/001 _lead_.wav", "a (2)/002 hi_hat_.wav", "a (2)/003 _x_.wav", "a (2)/004 pad.wav", "a (2)/005.wav", "a (2)/006 caf\xc3\xa9.wav",
        "a/001 _lead_.wav",     "a/002 hi_hat_.wav",     "a/003 _x_.wav",     "a/004 pad.wav",     "a/005.wav",     "a/006 caf\xc3\xa9.wav",
        "b/001 bass.wav",       "c/001 no rate.wav",     "c/002 snare.wav",   "d/001 kick.wav",    "e/001 no rate.wav", "e/002 snare.wav",
    };
    EXPECT_EQ(filesUnder(out), expected);
    // Results in command-line order: the folder's entries by name, depth first.
    std::vector<std::string> printed = lines(run.out);
    // The printed positions follow the walk: a.it fills 0 to 5, b.xm takes 6, packed/a.itz fills 7
    // to 12, e.s3m.gz 13 and 14, sub/c.s3m 15 and 16, and d.mod comes last at 17.
    ASSERT_EQ(printed.size(), expected.size()) << run.out;
    EXPECT_TRUE(has(printed[0], "/a/001 _lead_.wav")) << printed[0];
    EXPECT_TRUE(has(printed[6], "/b/001 bass.wav")) << printed[6];
    EXPECT_TRUE(has(printed[7], "/a (2)/001 _lead_.wav")) << "packed/ follows b.xm: " << printed[7];
    EXPECT_TRUE(has(printed.back(), "/d/001 kick.wav")) << printed.back();
    // The 18 samples are 6 + 1 + 2 + 1 from the plain modules and 6 + 2 from the packed ones.
    EXPECT_TRUE(has(run.err, "6 modules, 18 samples, 18 files written, 0 skipped, 0 failed, 2 other files passed over")) << run.err;
    EXPECT_FALSE(has(run.err, "notes.txt")) << "passed over quietly";

    for (int i = 0; i < 6; ++i) {
        // substr(2) cuts the leading "a/" from the expected path. The default output is compared
        // by its audio only, because its other chunks may differ from the plug-in's image.
        EXPECT_TRUE(samePcmAsPluginImage(readFileUtf8(out + "/a/" + expected[6 + i].substr(2)), pluginWave(names.bytes, i, "fixture")))
            << expected[6 + i];
        EXPECT_EQ(readFileUtf8(out + "/" + expected[i]), readFileUtf8(out + "/a/" + expected[6 + i].substr(2))) << "unpacked alike: " << expected[i];
    }
    // --as-plugin saves the window's own files: the plug-in's image byte for
    // byte, its text trailer and all, and no smpl chunk.
    std::string windowOut = testScratchDirectory() + "/tree-out-window";
    // This run names one module and goes to a new folder, so nothing competes for "a" and the
    // files land there under the same names as before.
    ToolRun window = tool({"grab", "--as-plugin", "-o", windowOut, in + "/a.it"});
    ASSERT_EQ(window.status, 0) << window.err;
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(readFileUtf8(windowOut + "/a/" + expected[6 + i].substr(2)), pluginWave(names.bytes, i, "fixture")) << expected[6 + i];
    // A stored rate of 0 is saved as 8363 Hz and listed as stored.
    std::vector<uint8_t> silent = readFileUtf8(out + "/c/001 no rate.wav");
    // The sample rate is the little-endian number in bytes 24 to 27 of the WAVE header, so at
    // least 28 bytes must be there before they are read.
    ASSERT_GE(silent.size(), 28u);
    EXPECT_EQ(silent[24] | silent[25] << 8 | silent[26] << 16 | silent[27] << 24, 8363);
    ToolRun listed = tool({"list", "--json", in + "/sub/c.s3m"});
    EXPECT_TRUE(has(listed.out, "\"name\": \"no rate\", \"length\": 16, \"rate\": 0,")) << listed.out;

    // Again: nothing written, nothing failed, a changed file left alone.
    put(out + "/b/001 bass.wav", {'o', 'l', 'd'});
    // The long spellings, including --out= with its value attached, have to act like the short
    // ones in the first run. Standard output stays empty because it lists files written, and this
    // run writes none.
    ToolRun again = tool({"grab", "--recursive", in, "--out=" + out, "-v"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.out, "");
    EXPECT_TRUE(has(again.err, "0 files written, 18 skipped (they exist; --force replaces them), 0 failed")) << again.err;
    EXPECT_TRUE(has(again.err, "notes.txt")) << "--verbose names what is passed over";
    EXPECT_EQ(readFileUtf8(out + "/b/001 bass.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // The full listing is compared again, so a temporary file left behind or an extra numbered
    // copy would show up as a difference.
    EXPECT_EQ(filesUnder(out), expected) << "no stray temporary file";

    ToolRun forced = tool({"grab", "-r", "-f", in, "-o", out});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_TRUE(has(forced.err, "18 files written, 0 skipped")) << forced.err;
    EXPECT_NE(readFileUtf8(out + "/b/001 bass.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

// Jobs share nothing but the names they take in turn: a grab of many modules
// on eight jobs prints and writes exactly what it does on one, byte for
// byte, errors and the report included, with a folder per module, with
// names shared across modules and as JSON.
TEST(ToolBatch, ManyJobsWriteWhatOneJobWrites)
{
    std::string in = folder("parallel");
    std::vector<std::string> modules;
    // Modules cycle through 1, 2, 3 and 4 samples: six cycles of 10 make 60. The repeated module
    // adds its 4, which gives the 64 files expected of all three variants.
    for (int i = 0; i < 24; ++i) {
        ItModulePlan plan;
        plan.message = "module " + std::to_string(i);
        for (int s = 0; s < 1 + i % 4; ++s) {
            ItSamplePlan sample;
            sample.name = "same name";  // flat names that meet across modules
            // Lengths run from 3000 to 16000 frames, so jobs take different times and have a
            // chance to finish out of order.
            sample.length = 3000 + 500 * static_cast<uint32_t>(i + s);
            // Odd samples are 16-bit (flag 0x02) and therefore need two bytes a frame, which is
            // why the fill loop below doubles its count for them.
            sample.flags = static_cast<uint8_t>(s % 2 ? 0x03 : 0x01);
            // The step differs from module to module, so bytes saved under another module's name
            // would not compare equal.
            for (uint32_t k = 0; k < sample.length * (s % 2 ? 2 : 1); ++k) sample.data.push_back(static_cast<uint8_t>(k * (i + 3)));
            plan.samples.push_back(sample);
        }
        modules.push_back(put(in + "/m" + std::to_string(i) + ".it", buildItImage(plan).bytes));
        // This path is added to the list without a file being written for it. It stands in the
        // middle of the batch to show that an error keeps its place in the report.
        if (i == 5) modules.push_back(in + "/missing.it");                         // cannot be read
        if (i == 11) modules.push_back(put(in + "/notes.it", {'n', 'o', 't', 'e'}));  // no module
        // Entry 3 is still m3.it, since the missing file joined the list only later. That module
        // has 1 + 3 % 4 = 4 samples.
        if (i == 17) modules.push_back(modules[3]);                                // the same module again
    }
    const struct {
        const char* name;
        std::vector<std::string> arguments;
        size_t files;
    } variants[] = {
        {"folder per module", {}, 64},
        {"shared names", {"--smpl", "--name-template", "{name}.{ext}"}, 64},
        {"JSON", {"--json"}, 64},
    };
    for (const auto& variant : variants) {
        // Both runs go through the same call and differ only in the job count and the output
        // folder, so any other difference in their results comes from the number of jobs.
        auto grab = [&](const char* jobs, const std::string& out) {
            std::vector<std::string> arguments = {"grab", "-o", out, "-j", jobs};
            arguments.insert(arguments.end(), variant.arguments.begin(), variant.arguments.end());
            arguments.insert(arguments.end(), modules.begin(), modules.end());
            return tool(arguments);
        };
        // The loop variable refers to the array element itself, so the pointer difference is the
        // variant's index. It gives each pair of runs a fresh folder; otherwise a later variant
        // could find files from an earlier one and skip them.
        const std::string serialOut = testScratchDirectory() + "/parallel-1-" + std::to_string(&variant - variants);
        const std::string parallelOut = testScratchDirectory() + "/parallel-8-" + std::to_string(&variant - variants);
        ToolRun serial = grab("1", serialOut);
        ToolRun parallel = grab("8", parallelOut);
        // The missing file and the one that is no module make the status 1, while the readable
        // modules are still written.
        EXPECT_EQ(serial.status, 1) << variant.name << ": " << serial.err;
        EXPECT_EQ(parallel.status, serial.status) << variant.name << ": " << parallel.err;
        // The error text is compared unaltered, summary line included, so it must depend neither
        // on the number of jobs nor on the output folder.
        EXPECT_EQ(parallel.err, serial.err) << variant.name;
        std::string serialList = serial.out, parallelList = parallel.out;
        for (std::string* text : {&serialList, &parallelList}) {
            // "parallel-" and the job digit are 10 characters, so "parallel-1-0" and
            // "parallel-8-0" both shrink to "-0" and the listings can be compared. The input
            // folder is plain "parallel" with no dash and stays. The search starts over after each
            // cut and ends when no match is left.
            for (size_t at; (at = text->find("parallel-")) != std::string::npos;) text->erase(at, 10);
        }
        EXPECT_EQ(parallelList, serialList) << variant.name << ": the files are named and listed in command-line order";
        EXPECT_TRUE(has(serial.err, "cannot read") && has(serial.err, "notes.it")) << serial.err;
        const std::vector<std::string> files = filesUnder(serialOut);
        EXPECT_EQ(files.size(), variant.files) << variant.name;
        // The lists of names have to agree before the contents are compared, as the loop below
        // walks only the serial run's files.
        EXPECT_EQ(filesUnder(parallelOut), files) << variant.name;
        for (const std::string& file : files)
            EXPECT_EQ(readFileUtf8(parallelOut + "/" + file), readFileUtf8(serialOut + "/" + file)) << variant.name << ": " << file;
    }
}

TEST(ToolBatch, OutputKeepsCommandLineOrderAndTemplatesShapeNames)
{
    std::string in = folder("order");
    std::vector<std::string> arguments = {"list"};
    // The modules are named from m7 down to m0, so command-line order is the reverse of name
    // order. The largest sample comes first, which gives later, smaller jobs a chance to overtake
    // it.
    for (int i = 7; i >= 0; --i) {
        ItModulePlan plan;
        ItSamplePlan sample;
        sample.name = "s" + std::to_string(i);
        sample.length = 20000 + 1000 * i;
        plan.samples.push_back(sample);
        arguments.push_back(put(in + "/m" + std::to_string(i) + ".it", buildItImage(plan).bytes));
    }
    arguments.push_back("-j");
    arguments.push_back("8");
    ToolRun run = tool(arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    size_t last = 0;
    for (int i = 7; i >= 0; --i) {
        size_t at = run.out.find("m" + std::to_string(i) + ".it: IT module, 1 sample");
        ASSERT_NE(at, std::string::npos) << run.out;
        // A listing found before the previous one means the output followed completion or name
        // order. The search starts from the beginning of the text each time, so such a listing is
        // found and reported and not missed.
        EXPECT_GE(at, last) << "m" << i << " out of order";
        last = at;
    }

    std::string flat = testScratchDirectory() + "/order-flat";
    ToolRun flatRun = tool({"grab", "--flat", "-o", flat, in + "/m1.it", in + "/m2.it"});
    EXPECT_EQ(flatRun.status, 0) << flatRun.err;
    EXPECT_EQ(filesUnder(flat), (std::vector<std::string>{"m1 001 s1.wav", "m2 001 s2.wav"}));

    std::string shaped = testScratchDirectory() + "/order-template";
    // The template has neither module nor index, so giving the same module twice makes the two
    // names meet and the second becomes "s1 (2)". With --raw the {ext} field expands to "raw".
    ToolRun templated = tool({"grab", "--name-template", "all/{name}.{ext}", "-o", shaped, "--raw", in + "/m1.it", in + "/m1.it"});
    EXPECT_EQ(templated.status, 0) << templated.err;
    EXPECT_EQ(filesUnder(shaped), (std::vector<std::string>{"all/s1 (2).raw", "all/s1.raw"}));

    std::string dry = testScratchDirectory() + "/order-dry";
    ToolRun dryRun = tool({"grab", "-n", "-o", dry, in + "/m3.it"});
    EXPECT_EQ(dryRun.status, 0) << dryRun.err;
    // at(0) throws when nothing was printed, which fails the test cleanly where plain indexing
    // would read past the end.
    EXPECT_TRUE(has(lines(dryRun.out).at(0), "/m3/001 s3.wav")) << dryRun.out;
    EXPECT_TRUE(has(dryRun.err, "1 file to write")) << dryRun.err;
    EXPECT_FALSE(existsUtf8(dry)) << "a dry run writes nothing";

    std::string report = testScratchDirectory() + "/order-json";
    // One module is readable and one is missing: the status turns 1, yet standard output still has
    // to open as a JSON array and report the file that was written.
    ToolRun json = tool({"grab", "--json", "-o", report, in + "/m4.it", in + "/missing.it"});
    EXPECT_EQ(json.status, 1);
    EXPECT_TRUE(has(json.out, "\"result\": \"written\"")) << json.out;
    EXPECT_TRUE(has(json.out, "m4 001 s4.wav") || has(json.out, "001 s4.wav")) << json.out;
    EXPECT_EQ(json.out.front(), '[');
}

// ---------------------------------------------------------------- smpl

// An IT with a forward loop and a ping-pong sustain loop on a 16-bit sample,
// and an XM ping-pong loop on an 8-bit one.
struct LoopModules {
    ByteImage it, xm;
};

LoopModules loopModules()
{
    LoopModules modules;
    ItModulePlan plan;
    ItSamplePlan sample;
    sample.name = "looped";
    sample.length = 100;
    sample.flags = 0x01 | 0x02 | 0x10 | 0x20 | 0x80;  // 16-bit, loop, sustain loop ping-pong
    sample.rate = 22050;
    plan.samples.push_back(sample);
    modules.it = buildItImage(plan);
    // The loop points are written into the finished image at the sample header. For IT they are
    // frame numbers, start at +52 and end at +56, with the sustain pair at +64 and +68. The end is
    // the first frame after the loop, so 10 and 90 mean frames 10 to 89.
    const uint32_t header = itSampleHeaderOffset(plan.samples.size(), 0);
    modules.it.putU32le(header + 52, 10);
    modules.it.putU32le(header + 56, 90);
    modules.it.putU32le(header + 64, 20);
    modules.it.putU32le(header + 68, 40);

    XmModulePlan xm;
    XmInstrumentPlan instrument;
    XmSamplePlan bass;
    bass.name = "bass";
    bass.lengthField = 64;
    bass.type = 0x02;
    instrument.samples.push_back(bass);
    xm.instruments.push_back(instrument);
    modules.xm = buildXmImage(xm);
    // The first instrument starts after the one pattern, which takes a 9-byte header and 64 bytes
    // of data. Its sample headers lie a fixed distance further on.
    const uint32_t xmHeader = xmFirstPatternOffset + 9 + 64 + xmSampleHeadersAt;
    modules.xm.putU32le(xmHeader + 4, 8);
    // XM stores a loop's length and not its end, so start 8 and length 48 are listed as 8-56. The
    // sample is 8-bit, so bytes and frames are the same number here.
    modules.xm.putU32le(xmHeader + 8, 48);
    return modules;
}

TEST(ToolSmpl, TheChunkCarriesTheListedLoopsAndNothingElseChanges)
{
    LoopModules modules = loopModules();
    std::string in = folder("smpl");
    std::string itPath = put(in + "/loops.it", modules.it.bytes);
    std::string xmPath = put(in + "/loops.xm", modules.xm.bytes);

    ToolRun listed = tool({"list", "--json", itPath});
    EXPECT_TRUE(has(listed.out, "\"loop\": {\"kind\": \"forward\", \"start\": 10, \"end\": 90}, "
                                "\"sustainLoop\": {\"kind\": \"ping-pong\", \"start\": 20, \"end\": 40}"))
        << listed.out;
    ToolRun table = tool({"list", xmPath});
    EXPECT_TRUE(has(table.out, "ping-pong 8-56")) << table.out;

    // The chunk is there by default; --no-smpl leaves it out and changes nothing else.
    std::string plain = testScratchDirectory() + "/smpl-plain", chunked = testScratchDirectory() + "/smpl-chunk";
    // Both inputs are called "loops", so in each output folder the IT module takes "loops" and the
    // XM module "loops (2)", which is the path used for it further down.
    ASSERT_EQ(tool({"grab", "--no-smpl", "-o", plain, itPath, xmPath}).status, 0);
    ToolRun run = tool({"grab", "-o", chunked, itPath, xmPath});
    ASSERT_EQ(run.status, 0) << run.err;

    std::vector<uint8_t> wave = readFileUtf8(plain + "/loops/001 looped.wav");
    EXPECT_TRUE(samePcmAsPluginImage(wave, pluginWave(modules.it.bytes, 0, "fixture"))) << "the plug-in's samples";
    EXPECT_TRUE(riffChunk(wave, "smpl").empty());
    std::vector<uint8_t> withChunk = readFileUtf8(chunked + "/loops/001 looped.wav");
    // A smpl chunk is an 8-byte chunk header, 36 bytes of fixed fields and 24 bytes a loop: 92
    // bytes for these two loops. riffChunk gives the content without the header, hence 84 in the
    // check on it.
    const size_t chunkBytes = 8 + 36 + 2 * 24;
    ASSERT_EQ(withChunk.size(), wave.size() + chunkBytes);
    EXPECT_EQ(riffChunk(withChunk, "smpl").size(), chunkBytes - 8);
    for (const char* id : {"fmt ", "LIST", "data"}) EXPECT_EQ(riffChunk(withChunk, id), riffChunk(wave, id)) << id;
    // The RIFF header's size field leaves out its own first 8 bytes. It has to grow with the added
    // chunk, or readers may stop before the end of the file.
    uint32_t riffSize = withChunk[4] | withChunk[5] << 8 | withChunk[6] << 16 | static_cast<uint32_t>(withChunk[7]) << 24;
    EXPECT_EQ(riffSize, withChunk.size() - 8);

#ifdef TARNWICK_SNDFILE_INFO
    // libsndfile reads the chunk on its own: base note, loops, their kinds.
    ToolRun info = runProgram(TARNWICK_SNDFILE_INFO, {chunked + "/loops/001 looped.wav"});
    // The report pads its columns, so runs of blanks are reduced before the fixed phrases are
    // looked up.
    info.out = squeezed(info.out);
    EXPECT_TRUE(has(info.out, "Midi Note : 60")) << info.out;
    EXPECT_TRUE(has(info.out, "Loop Count : 2")) << info.out;
    // The chunk names the last frame played, while the module names the one after it: 90 becomes
    // 89 here, and 40 and 56 become 39 and 55 below. Type 0 is a forward loop and type 1 an
    // alternating one.
    EXPECT_TRUE(has(info.out, "Cue ID : 0 Type : 0 Start : 10 End : 89")) << info.out;
    EXPECT_TRUE(has(info.out, "Cue ID : 1 Type : 1 Start : 20 End : 39")) << info.out;
    ToolRun xmInfo = runProgram(TARNWICK_SNDFILE_INFO, {chunked + "/loops (2)/001 bass.wav"});
    xmInfo.out = squeezed(xmInfo.out);
    EXPECT_TRUE(has(xmInfo.out, "Loop Count : 1")) << xmInfo.out;
    EXPECT_TRUE(has(xmInfo.out, "Cue ID : 0 Type : 1 Start : 8 End : 55")) << xmInfo.out;
    EXPECT_TRUE(has(xmInfo.out, "Sample Rate : 8363")) << xmInfo.out;
#else
    // A native build without sndfile-info fails here, so the independent check cannot drop out
    // unnoticed. Only the Windows build may go without it.
    EXPECT_TRUE(underWine) << "the native build checks the chunk with libsndfile's sndfile-info";
#endif
}

// ---------------------------------------------------------------- conventions

TEST(ToolConventions, StatusesReasonsAndOptions)
{
    std::string in = folder("conventions");
    std::string module = put(in + "/good.it", namesModule().bytes);
    std::string empty = put(in + "/empty.it", {});
    std::string text = put(in + "/text.it", {'h', 'i'});

    ToolRun version = tool({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("tarnwick ") + TARNWICK_VERSION_TEXT + "\n");
    ToolRun help = tool({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* option : {"--recursive", "--flat", "--name-template", "--smpl", "--no-smpl", "--dry-run", "--force", "--out", "--json",
                               "--raw", "--format", "--max-output", "8svx", "Exit status", "--as-plugin", "MTM", "UMX"})
        EXPECT_TRUE(has(help.out, option)) << option;

    // Status 2 stands for a command line the tool cannot accept, whatever the files hold. Status 1
    // stands for a valid command whose file or sample could not be used. Options that contradict
    // each other are refused and not silently ignored, and the message has to name the reason.
    const struct { std::vector<std::string> arguments; int status; const char* says; } cases[] = {
        {{"list", "--bogus", module}, 2, "unknown option '--bogus'"},
        {{"grab"}, 2, "no file or folder"},
        {{"frob", module}, 2, "unknown command"},
        {{"grab", "--jobs", "0", module}, 2, "--jobs"},
        {{"grab", "--name-template", "{x}", module}, 2, "unknown field"},
        {{"grab", "--raw", "--smpl", module}, 2, "--smpl"},
        {{"grab", "--format", "aiff", "--no-smpl", module}, 2, "for WAVE and FLAC files"},
        {{"grab", "--format", "mp3", module}, 2, "--format wants wav, aiff, flac, its, s3i, 8svx or raw, or for instruments xi, iti, sf2 or sfz"},
        {{"grab", "--format", "xi", module}, 2, "--format xi writes instruments: add --instruments"},
        {{"grab", "--instruments", "--format", "its", module}, 2, "--instruments writes xi, iti, sf2 or sfz files, not its"},
        {{"grab", "--instruments", "--as-plugin", module}, 2, "the plug-in's window saves samples only"},
        {{"grab", "--as-plugin", "--format", "aiff", module}, 2, "--as-plugin saves WAVE or raw files"},
        {{"grab", "--as-plugin", "--smpl", module}, 2, "without a smpl chunk"},
        {{"grab", "--max-output", "12X", module}, 2, "--max-output wants a size"},
        {{"grab", "--only", "1,x", module}, 2, "--only"},
        {{"grab", "--out"}, 2, "--out"},
        {{"list", in + "/none.it"}, 1, "none.it': "},
        {{"list", empty}, 1, "empty.it': the file is empty"},
        {{"list", text}, 1, "text.it' is not a module the tool reads"},
        {{"list", "--as-plugin", text}, 1, "text.it' is not an IT, XM, S3M or MOD module"},
        {{"grab", "-n", "--only", "9", module}, 1, "no sample 9"},
    };
    for (const auto& c : cases) {
        ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.arguments[0] << " " << c.says << ": " << run.err;
        EXPECT_TRUE(has(run.err, c.says)) << c.says << " in: " << run.err;
    }

    // A destination that cannot be written stops that module at its first
    // error, once; the next module is still saved.
    std::string out = folder("conventions-out");
    // good.it would be saved into a folder named "good", but a plain file already has that name,
    // so making the folder fails.
    put(out + "/good", {'x'});  // a file where the module's folder would go
    ItModulePlan plan;
    plan.samples.resize(2);
    std::string other = put(in + "/other.it", buildItImage(plan).bytes);
    ToolRun blocked = tool({"grab", "-o", out, module, other});
    EXPECT_EQ(blocked.status, 1);
    // good.it has six samples, yet only one error is printed beside the summary. Reporting the
    // same failure for the remaining samples would add lines here.
    EXPECT_EQ(lines(blocked.err).size(), 2u) << "one error and the summary: " << blocked.err;
    EXPECT_TRUE(has(blocked.err, "cannot make the folder") && has(blocked.err, "exists and is not a folder")) << blocked.err;
    EXPECT_TRUE(has(blocked.err, "2 files written, 0 skipped, 1 failed")) << blocked.err;
    EXPECT_TRUE(existsUtf8(out + "/other/001 sample.wav") && existsUtf8(out + "/other/002 sample.wav"));
}

TEST(ToolConventions, PathsOutsideTheAnsiCodePage)
{
    std::string in = folder("\xc3\xbc-\xe6\x97\xa5");  // "ü-日"
    std::string module = put(in + "/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.xm", xmModule().bytes);  // 日本語.xm
    ToolRun listed = tool({"list", module});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(has(listed.out, "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e.xm: XM module, 1 sample")) << listed.out;
    std::string out = in + "/out";
    // The folder and not the file is named this time, so the module's name comes from listing the
    // folder. That checks another route for such names than the direct path above.
    ToolRun grabbed = tool({"grab", "-r", in, "-o", out});
    EXPECT_EQ(grabbed.status, 0) << grabbed.err;
    EXPECT_TRUE(existsUtf8(out + "/\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e/001 bass.wav")) << grabbed.out;
}

TEST(ToolConventions, PackedModulesNeedTheDepackerBesideTheTool)
{
    std::string in = folder("packed");
    std::string packed = put(in + "/song.mdz", zipped("song.mod", modModule().bytes));
    ToolRun listed = tool({"list", packed});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(has(listed.out, "MOD module, 1 sample")) << listed.out;
    std::vector<uint8_t> archive = zipped("a.it", namesModule().bytes);
    // A ZIP member's local header takes 30 bytes and the name "a.it" 4 more, so at most 26 bytes
    // of packed data remain, and the directory at the archive's end is gone.
    archive.resize(60);  // the member's data cut short
    std::string broken = put(in + "/broken.itz", archive);
    ToolRun damaged = tool({"list", broken});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_TRUE(has(damaged.err, "cannot unpack '")) << damaged.err;
#ifdef _WIN32
    // The same archive was listed without trouble by the complete layout above, so the failure
    // here comes from the library being absent, and the message has to name it.
    ToolRun bare = runProgram(toolPath(false), {"list", packed});
    EXPECT_EQ(bare.status, 1);
    EXPECT_TRUE(has(bare.err, "depackor.dll")) << bare.err;
#endif
}

} // namespace

// The default listing follows the module's own tables and numbers samples by
// their slots; --as-plugin lists what the plug-in's window lists.
TEST(ToolScanPaths, SlotsNumberTheSamplesAndTheTablesLeaveOutWhatTheyDoNotPointAt)
{
    std::string in = folder("scan-paths");
    S3mModulePlan plan;
    plan.samples.resize(3);
    plan.samples[0].name = "first";
    plan.samples[1].name = "adlib";
    plan.samples[2].name = "third";
    // "SCRS" and a length inside the third sample's data: a header that a
    // search of the whole file finds but no parapointer points at, so
    // neither listing takes it.
    plan.samples[2].length = 200;
    plan.samples[2].data.assign(200, 0);
    // An S3M sample header is 80 bytes with its tag at +76. The imitation starts at byte 100 of
    // the data and ends at 180, well inside the 200 bytes, and the 9 written below is the low byte
    // of its length field.
    std::memcpy(plan.samples[2].data.data() + 100 + 76, "SCRS", 4);
    plan.samples[2].data[100 + 16] = 9;
    S3mLayout layout = buildS3mLayout(plan);
    // Only the type byte at the start of the header changes. The slot keeps its name and tag,
    // which is why the two listings disagree about it.
    layout.image.putU8(layout.headerOffsets[1], 2);  // slot 2: an AdLib instrument, no sample data
    std::string module = put(in + "/slots.s3m", layout.image.bytes);

    ToolRun tables = tool({"list", "--json", module});
    ASSERT_EQ(tables.status, 0) << tables.err;
    EXPECT_TRUE(has(tables.out, "\"scan\": \"module's own tables\"")) << tables.out;
    // Two samples are counted but numbered 1 and 3: the empty slot leaves a gap, so a number still
    // matches what the tracker shows.
    EXPECT_TRUE(has(tables.out, "\"count\": 2")) << tables.out;
    EXPECT_TRUE(has(tables.out, "{\"number\": 1, \"name\": \"first\"")) << tables.out;
    EXPECT_TRUE(has(tables.out, "{\"number\": 3, \"name\": \"third\"")) << tables.out;

    ToolRun plugin = tool({"list", "--as-plugin", module});
    ASSERT_EQ(plugin.status, 0) << plugin.err;
    // The window takes every header a parapointer points at whose tag marks a
    // sample, the AdLib slot's too, and nothing inside sample data.
    EXPECT_TRUE(has(plugin.out, "S3M module, 3 samples (listed by the plug-in's scanners)")) << plugin.out;
    ToolRun text = tool({"list", module});
    EXPECT_TRUE(has(text.out, "S3M module, 2 samples (listed by the module's own tables)")) << text.out;

    std::string out = folder("scan-paths-out");
    ToolRun grabbed = tool({"grab", "-o", out, module});
    ASSERT_EQ(grabbed.status, 0) << grabbed.err;
    EXPECT_TRUE(existsUtf8(out + "/slots/001 first.wav") && existsUtf8(out + "/slots/003 third.wav")) << grabbed.out;
    EXPECT_FALSE(existsUtf8(out + "/slots/002 adlib.wav"));

    // The 3 is a slot number and not a position, since this listing has only two entries. Slot 2
    // holds no sample data and is refused by the next run.
    ToolRun only = tool({"grab", "-n", "--only", "3", "-o", folder("scan-paths-only"), module});
    EXPECT_EQ(only.status, 0) << only.err;
    EXPECT_TRUE(has(only.out, "003 third.wav")) << only.out;
    ToolRun empty = tool({"grab", "-n", "--only", "2", "-o", out, module});
    EXPECT_EQ(empty.status, 1);
    EXPECT_TRUE(has(empty.err, "no sample 2")) << empty.err;
    // The plug-in's listing has three entries, the AdLib slot among them, so here the same number
    // 2 is valid.
    ToolRun pluginOnly = tool({"grab", "-n", "--as-plugin", "--only", "2", "-o", out, module});
    EXPECT_EQ(pluginOnly.status, 0) << pluginOnly.err;
}

// A run into a folder removes the temporaries that runs which no longer
// exist left there (a kill), by the names this platform's build gives them,
// and only those: a running process's, and other files, stay.
TEST(ToolConventions, LeftoverTemporariesOfEndedRunsAreRemoved)
{
    const std::string module = put(folder("leftovers-in") + "/one.it", [] {
        ItModulePlan plan;
        plan.samples.resize(1);
        return buildItImage(plan).bytes;
    }());
    const std::string out = folder("leftovers");
#ifdef _WIN32
    const std::string gone = ".001 sample.wav.4000000-0.part";  // no process has so large an id
    const std::string alive = ".001 sample.wav." + std::to_string(GetCurrentProcessId()) + "-0.part";
#else
    const std::string gone = ".tarnwick-4000000-0.part";
    // The test's own process runs for as long as the tool does, so its id is sure to belong to a
    // living process.
    const std::string alive = ".tarnwick-" + std::to_string(getpid()) + "-0.part";
#endif
    put(out + "/" + gone, {1});
    put(out + "/" + alive, {1});
    // This name shares only the ending with a temporary. Matching on ".part" alone would delete a
    // user's file.
    put(out + "/notes.part", {1});
    // With --flat the files go straight into the folder that holds the leftovers, and not into a
    // subfolder of it.
    const ToolRun run = tool({"grab", "--flat", "-o", out, module});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(existsUtf8(out + "/" + gone));
    EXPECT_TRUE(existsUtf8(out + "/" + alive));
    EXPECT_TRUE(existsUtf8(out + "/notes.part"));
}

// A file named on the command line that is no module is refused by its first
// bytes, before it is read whole.
TEST(ToolScanPaths, ANamedFileThatIsNoModuleIsRefusedByItsFirstBytes)
{
    std::string in = folder("first-bytes");
    // The file is 3 MiB of one letter (3 << 20 = 3145728 bytes). Its extension says IT but its
    // content does not, so the name alone must not be enough.
    std::string big = put(in + "/big.it", std::vector<uint8_t>(3u << 20, 'x'));
    ToolRun run = tool({"list", big});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.err, "big.it' is not a module the tool reads")) << run.err;
}

#ifndef _WIN32
// A FIFO named on the command line is refused at once, one in a folder is
// passed over; -r visits each folder once, so links that loop end the walk.
TEST(ToolInputEdges, FifosAreRefusedAndLoopingLinksEndTheWalk)
{
    std::string in = folder("edges");
    folder("edges/inner");
    put(in + "/inner/a.xm", xmModule().bytes);
    // Opening a FIFO for reading normally blocks until something writes to it. Nothing ever does
    // here, so a tool that simply opened it would hang.
    ASSERT_EQ(mkfifo((in + "/pipe.it").c_str(), 0600), 0);
    // A relative link is resolved from the folder it lies in, so ".." inside inner/ leads to the
    // top of the tree.
    ASSERT_EQ(symlink("..", (in + "/inner/up").c_str()), 0);       // a loop back to the top
    ASSERT_EQ(symlink("inner", (in + "/again").c_str()), 0);       // a second way into inner/

    ToolRun named = tool({"list", in + "/pipe.it"});
    EXPECT_EQ(named.status, 1);
    EXPECT_TRUE(has(named.err, "pipe.it': it is not a regular file")) << named.err;

    ToolRun walked = tool({"list", "-r", in});
    EXPECT_EQ(walked.status, 0) << walked.err;
    size_t listings = 0;
    // The module can be reached as inner/a.xm, as again/a.xm and through inner/up/inner, so a
    // count above 1 means that a folder was entered again.
    for (size_t at = walked.out.find("XM module"); at != std::string::npos; at = walked.out.find("XM module", at + 1)) ++listings;
    EXPECT_EQ(listings, 1u) << "inner/ walked once: " << walked.out;
}
#endif

namespace {

[[maybe_unused]] std::string format2Hex(unsigned char c)
{
    // Three characters hold two hex digits and the closing zero.
    char text[3];
    std::snprintf(text, sizeof text, "%02x", c);
    return text;
}

// Checked here on its own rather than with the tool's reader: well-formed
// UTF-8, no overlong forms, surrogates or values past U+10FFFF.
bool validUtf8(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow: 0 for ASCII, then 1, 2 or 3. The 9 marks a
        // byte that cannot start a character: a continuation byte, C0 or C1 (which could only
        // begin overlong forms), or F5 and above.
        const size_t more = c < 0x80 ? 0 : c >= 0xC2 && c < 0xE0 ? 1 : c >= 0xE0 && c < 0xF0 ? 2 : c >= 0xF0 && c < 0xF5 ? 3 : 9;
        // The last byte needed must lie inside the text. In "caf\xe9" the lead at position 3 asks
        // for two more, and 3 + 2 is past the size of 4, so it is refused before any read. For
        // ASCII the added 1 keeps the test from ever refusing.
        if (more == 9 || i + more >= text.size() + (more ? 0 : 1)) return false;
        // The mask keeps the lead byte's own bits: 5, 4 or 3 of them for one, two or three bytes
        // to follow.
        uint32_t value = more ? c & (0x3F >> more) : c;
        for (size_t k = 1; k <= more; ++k) {
            const unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = value << 6 | (next & 0x3F);
        }
        // Two-byte forms need no test, because C2 is the lowest lead let through. ED A0 80 shows
        // the surrogate case: it decodes to D000 + 800 + 0 = D800 and is refused.
        if ((more == 2 && (value < 0x800 || (value >= 0xD800 && value < 0xE000))) || (more == 3 && (value < 0x10000 || value > 0x10FFFF)))
            return false;
        i += more + 1;
    }
    return true;
}

[[maybe_unused]] std::string hexOf(const std::string& bytes)
{
    std::string out;
    // The loop variable is unsigned, so byte E9 prints as "e9" and is not widened to a negative
    // number.
    for (unsigned char c : bytes) out += format2Hex(c);
    return out;
}

// The characters of a line of UTF-8 text, one code unit each (enough to
// compare columns).
std::u32string characters(const std::string& utf8)
{
    std::u32string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        // Continuation bytes are skipped and the lead byte stands for its character, so "é" counts
        // as one unit with the value C3. ASCII digits and blanks keep their values, and those are
        // what the column checks compare.
        if ((c & 0xC0) != 0x80) out += static_cast<char32_t>(c);
    }
    return out;
}

} // namespace

TEST(ToolInputEdges, TextIsUtf8AndNamesLoseTheirTrailingBlanks)
{
    // The checker is tried first on text whose answer is known: three valid sequences, then a
    // cut-off one, an overlong one and a surrogate. If it accepted everything, the checks below
    // would prove nothing.
    ASSERT_TRUE(validUtf8("caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x8e\xb5") && !validUtf8("caf\xe9") && !validUtf8("\xc0\xaf") && !validUtf8("\xed\xa0\x80"));
    std::string in = folder("utf8");
    std::string module = put(in + "/names.it", namesModule().bytes);

    ToolRun json = tool({"list", "--json", module});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_TRUE(validUtf8(json.out)) << json.out;
    // The first column is the name as JSON escapes it, the second the bytes as stored. "pad" loses
    // its six blanks in the name but keeps them in the hex, as six times 20, so nothing from the
    // module is lost.
    const struct { const char* name; const char* hex; } names[] = {
        {"caf\\u00e9", "636166e9"}, {"pad", "706164202020202020"}, {"\\u0016x\\u007f", "16787f"}, {"", ""}};
    for (const auto& n : names) {
        const std::string name = std::string("\"name\": \"") + n.name + "\", ";
        const size_t at = json.out.find(name);
        ASSERT_NE(at, std::string::npos) << name << " in " << json.out;
        // The search is confined to the rest of this line, so the hex that is found belongs to
        // this sample and not to a later one.
        const std::string row = json.out.substr(at, json.out.find('\n', at) - at);
        EXPECT_TRUE(has(row, std::string("\"nameHex\": \"") + n.hex + "\"}")) << row;
    }
    EXPECT_FALSE(has(json.out, "\"fileHex\"")) << "a UTF-8 path needs no hex";

    // The table shows the same characters, and the columns after the name
    // line up counted in characters.
    ToolRun table = tool({"list", module});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_TRUE(validUtf8(table.out)) << table.out;
    EXPECT_TRUE(has(table.out, "  caf\xc3\xa9 ")) << table.out;
    size_t rows = 0;
    for (const std::string& line : lines(table.out)) {
        std::u32string row = characters(line);
        // Sample rows are recognised by a digit from 1 to 6 at position 3. The length column
        // covers positions 33 to 43, so a row needs at least 44 characters. Counted in bytes, the
        // row with "é" would be shifted by one.
        if (row.size() < 44 || row[3] < U'1' || row[3] > U'6') continue;
        ++rows;
        EXPECT_EQ(row.substr(33, 11), U"          8") << "the length column of: " << line;
    }
    // Without this count, a changed layout that no row matched would skip the column check and
    // still pass.
    EXPECT_EQ(rows, 6u) << table.out;

#ifndef _WIN32
    // Natively a path may hold any bytes: one that is not UTF-8 is written as
    // Latin-1 text, its bytes beside it.
    std::string odd = folder("utf8/\xe9t\xe9");
    std::string oddModule = put(odd + "/x\xff.it", namesModule().bytes);
    ToolRun oddJson = tool({"list", "--json", oddModule});
    ASSERT_EQ(oddJson.status, 0) << oddJson.err;
    EXPECT_TRUE(validUtf8(oddJson.out)) << oddJson.out;
    EXPECT_TRUE(has(oddJson.out, "\\u00e9t\\u00e9/x\\u00ff.it\", \"fileHex\": \"")) << oddJson.out;
    // The closing quote right after the hex pins the end of the path: the bytes E9 and FF appear
    // as they are on disk and not as the UTF-8 shown beside them.
    EXPECT_TRUE(has(oddJson.out, hexOf("\xe9t\xe9/x\xff.it") + "\"")) << oddJson.out;
    ToolRun grabbed = tool({"grab", "-n", "--json", "-o", folder("utf8-out"), odd});
    ASSERT_EQ(grabbed.status, 0) << grabbed.err;
    EXPECT_TRUE(validUtf8(grabbed.out)) << grabbed.out;
    // The output folder is named after the module, so the odd byte carries over into the output
    // path, and that path needs its hex form as well.
    EXPECT_TRUE(has(grabbed.out, "/x\\u00ff/001 _lead_.wav\", \"pathHex\": \"")) << grabbed.out;
#endif
}

// An archive says how many modules it holds and which it gave; one that
// gives none says why: damage, or the unpacking limit.
TEST(ToolInputEdges, ArchivesSayWhichModuleTheyGaveAndWhyNoneCameOut)
{
    std::string in = folder("archives");
    // Three files of which two are modules, the text file first. This tells the count of files
    // from the count of modules, and the first module from the first member.
    std::string several = put(in + "/several.zip", buildZip({ZipMemberPlan{"notes.txt", storeContent({'h', 'i'})},
                                                             ZipMemberPlan{"a.it", deflateContent(namesModule().bytes)},
                                                             ZipMemberPlan{"b.xm", deflateContent(xmModule().bytes)}}).bytes);
    ToolRun listed = tool({"list", several});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_TRUE(has(listed.out, "IT module, 6 samples (listed by the module's own tables; from 'a.it', the first of 2 modules in the archive)"))
        << listed.out;
    // Choosing among several modules is no failure, so the status stays 0 and the choice is
    // reported on standard error. With a single module, below, nothing is said.
    EXPECT_TRUE(has(listed.err, "several.zip' holds 2 modules; using 'a.it'")) << listed.err;
    ToolRun json = tool({"list", "--json", several});
    EXPECT_TRUE(has(json.out, "\"archive\": {\"kind\": \"zip\", \"files\": 3, \"modules\": 2, \"member\": \"a.it\", \"chosenBy\": \"name\"}"))
        << json.out;
    ToolRun one = tool({"list", "--json", put(in + "/one.mdz", zipped("song.mod", modModule().bytes))});
    EXPECT_TRUE(has(one.out, "\"modules\": 1, \"member\": \"song.mod\"")) << one.out;
    EXPECT_FALSE(has(one.err, "holds")) << one.err;
    ToolRun plain = tool({"list", "--json", put(in + "/plain.xm", xmModule().bytes)});
    EXPECT_TRUE(has(plain.out, "\"archive\": null")) << plain.out;

    std::vector<uint8_t> cut = zipped("a.it", namesModule().bytes);
    // The directory sits at the end of a ZIP archive, so cutting off the last 30 bytes damages it
    // while the member's data at the front stays whole.
    cut.resize(cut.size() - 30);
    ZipArchive locked = buildZip({ZipMemberPlan{"a.it", storeContent(namesModule().bytes)}});
    // The lowest flag bit says that a member is encrypted. The data itself stays plain, so the
    // refusal can only come from the flags.
    locked.bytes[locked.members[0].localOffset + zipField::localFlags] = 1;  // encrypted, in both headers
    locked.bytes[locked.members[0].centralOffset + zipField::centralFlags] = 1;
    // 256 << 20 is 268435456 bytes. The gzip file unpacks to one byte more, the smallest size that
    // is over the limit.
    constexpr uint64_t unpackingLimit = 256u << 20;  // the limit the message names
    const struct { const char* name; std::vector<uint8_t> bytes; const char* says; } refused[] = {
        {"cut.zip", cut, "cut.zip': the archive is damaged"},
        {"locked.zip", locked.bytes, "locked.zip': 'a.it' in the archive is encrypted"},
        {"bomb.it.gz", buildGzip(deflateZeros(unpackingLimit + 1)), "bomb.it.gz': its module unpacks to more than the unpacking limit of 256 MiB"},
    };
    for (const auto& c : refused) {
        ToolRun run = tool({"list", put(in + "/" + c.name, c.bytes)});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_TRUE(has(run.err, c.says)) << c.says << " in: " << run.err;
        // Damage or size must not be reported as encryption: the word may appear only in the case
        // that expects it.
        EXPECT_FALSE(has(run.err, "encrypted") && !has(c.says, "encrypted")) << run.err;
    }
}

// A folder met again, by another spelling of its path (on Windows also in
// other letter case), is walked once: folders are told apart by what they
// are, not by how they are named.
TEST(ToolInputEdges, AFolderMetTwiceIsWalkedOnce)
{
    std::string in = folder("twice");
    folder("twice/inner");
    put(in + "/inner/a.xm", xmModule().bytes);
    put(in + "/b.mod", modModule().bytes);
    // The first folder already covers everything. The other paths lead to inner/ directly, back to
    // the top through "..", and to inner/ again through ".", so comparing the path texts would not
    // show that they are the same folders.
    std::vector<std::string> arguments = {"list", "-r", in, in + "/inner", in + "/inner/..", in + "/./inner"};
    if (underWine) arguments.push_back(in + "/INNER");
    ToolRun run = tool(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    auto count = [&](const std::string& part) {
        size_t found = 0;
        for (size_t at = run.out.find(part); at != std::string::npos; at = run.out.find(part, at + 1)) ++found;
        return found;
    };
    EXPECT_EQ(count("XM module"), 1u) << run.out;
    EXPECT_EQ(count("MOD module"), 1u) << run.out;
    EXPECT_TRUE(has(run.err, "2 modules, 2 samples")) << run.err;
}

// ---------------------------------------------------------------- instruments

namespace {

// An XM of three instruments: two samples (the high keys play the second),
// none, and one whose keymap names a sample it does not hold.
ByteImage instrumentsModule()
{
    XmModulePlan plan;
    plan.title = "instruments";
    XmInstrumentPlan two, none, damaged;
    two.samples = {XmSamplePlan{}, XmSamplePlan{}};
    two.samples[0].name = "low";
    two.samples[1].name = "high";
    damaged.samples = {XmSamplePlan{}};
    damaged.samples[0].name = "lone";
    plan.instruments = {two, none, damaged};
    ByteImage image = buildXmImage(plan);
    // The instruments' names, and a key of the third naming its sample 7.
    size_t at = xmFirstPatternOffset + 9 + 64;
    const char* const names[] = {"pair", "empty", "broken"};
    for (int i = 0; i < 3; ++i) {
        // The whole name field is cleared first, so nothing of the builder's name remains behind a
        // shorter one.
        image.putBytes(at + 4, std::vector<uint8_t>(22, 0));
        image.putText(at + 4, names[i]);
        if (i == 0)
            for (int note = 48; note < 96; ++note) image.putU8(at + 33 + note, 1);
        // This instrument holds one sample, index 0, so index 7 names nothing. That is the damage
        // the tool is expected to mend with a warning.
        if (i == 2) image.putU8(at + 33 + 20, 7);
        // The next instrument follows this one's header, its 40-byte sample headers and the stored
        // sample data. If the sum were off, the later names and keys would land on unrelated
        // bytes.
        at += plan.instruments[i].headerSize + 40 * plan.instruments[i].samples.size();
        for (const XmSamplePlan& sample : plan.instruments[i].samples) at += xmStoredSize(sample);
    }
    return image;
}

std::string tagOf(const std::string& path, size_t at, size_t length)
{
    const std::vector<uint8_t> bytes = readFileUtf8(path);
    // A file that is missing its tail gives an empty string, so the comparison fails without
    // anything being read past the end.
    return bytes.size() >= at + length ? std::string(bytes.begin() + at, bytes.begin() + at + length) : std::string();
}

} // namespace

TEST(ToolInstruments, EachModuleGivesItsTrackersInstrumentsAsSamplesAreGiven)
{
    const std::string in = folder("instruments-in");
    const std::string xm = put(in + "/song.xm", instrumentsModule().bytes);
    const std::string it = put(in + "/names.it", namesModule().bytes);
    ModModulePlan modPlan;
    modPlan.samples.resize(2);
    modPlan.samples[1].name = "snare";
    const std::string mod = put(in + "/beat.mod", buildModImage(modPlan).bytes);
    const std::string out = folder("instruments-out");

    // By default XM gives XI, IT ITI, the others XI; the empty instrument
    // makes no file, the damaged one is written mended with a warning.
    ToolRun run = tool({"grab", "--instruments", "-o", out, xm, it, mod});
    // A mended instrument is still a success: the warning goes to standard error and the status
    // stays 0.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.err, "warning: instrument 3 of '" + xm + "' has a damaged header, mended: keys that name a sample the module lacks play nothing"))
        << run.err;
    // The ten files are instruments 1 and 3 of the XM module, six from the IT module's samples and
    // two from the MOD module. The one counted as empty is the XM module's second instrument.
    EXPECT_TRUE(has(run.err, "10 files written, 1 empty")) << run.err;
    // The XI signature is 21 characters long and the instrument's name follows it directly, which
    // is why the checks on names read from offset 21.
    EXPECT_EQ(tagOf(out + "/song/001 pair.xi", 0, 21), "Extended Instrument: ");
    EXPECT_EQ(tagOf(out + "/song/003 broken.xi", 21, 6), "broken");
    EXPECT_FALSE(existsUtf8(out + "/song/002 empty.xi"));
    EXPECT_EQ(tagOf(out + "/names/004 pad.iti", 0, 4), "IMPI");
    EXPECT_EQ(tagOf(out + "/names/004 pad.iti", 554, 4), "IMPS");  // the sample's own header follows
    EXPECT_EQ(tagOf(out + "/beat/002 snare.xi", 21, 5), "snare");

    // --format chooses, --only picks instruments by number, --dry-run and
    // --json report what would be written.
    ToolRun dry = tool({"grab", "--instruments", "--format", "iti", "--only", "1,3", "--dry-run", "--json", "-o", out + "/dry", xm});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_TRUE(has(dry.out, "\"number\": 1, \"path\": ")) << dry.out;
    EXPECT_TRUE(has(dry.out, "001 pair.iti\", \"result\": \"would write\", \"instrument\": true, \"samples\": 2")) << dry.out;
    EXPECT_TRUE(has(dry.out, "\"mended\": \"keys that name a sample the module lacks play nothing\"")) << dry.out;
    // --only leaves out instrument 2 before it is considered, so the report does not mention it
    // even as empty.
    EXPECT_FALSE(has(dry.out, "002 empty")) << dry.out;
    EXPECT_FALSE(existsUtf8(out + "/dry"));
    ToolRun missing = tool({"grab", "--instruments", "--only", "9", "-o", out + "/none", xm});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(has(missing.err, "there is no instrument 9 in '" + xm + "'")) << missing.err;

    // The output budget counts an instrument's samples: a module over it writes nothing.
    ToolRun over = tool({"grab", "--instruments", "--max-output", "20", "-o", out + "/over", xm});
    EXPECT_EQ(over.status, 1);
    EXPECT_TRUE(has(over.err, "more than its output budget")) << over.err;
    // Not even the module's folder is made, which shows that the budget is checked before the
    // first file is written.
    EXPECT_FALSE(existsUtf8(out + "/over/song"));
}
