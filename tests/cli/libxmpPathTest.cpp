// The formats the tool reads through libxmp, as a user runs the tool: five
// of them built here from their layouts, ripped with their frames, loops and
// names; and the child process that reads them, failing as a damaged module
// makes it fail (a crash, a hang, memory running out, a garbled report)
// while the rest of the batch is written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/toolProcess.h"
#include "fixtures/itBuilder.h"
#include "fixtures/otherFormatsBuilder.h"
#include "support/testFiles.h"

namespace {

#ifdef _WIN32
std::string windowsPath(const std::string& path) { return (!path.empty() && path[0] == '/') ? "Z:" + path : path; }
void setVariable(const char* name, const char* value) { _putenv_s(name, value ? value : ""); }
#else
void setVariable(const char* name, const char* value)
{
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}
#endif

// The tool as the release package lays it out.
std::string toolPath()
{
#ifdef _WIN32
    const std::string folder = testScratchDirectory() + "/package";
    const std::string tool = folder + "/tarnwick.exe";
    if (!existsUtf8(tool)) {
        makeFolderUtf8(folder);
        copyFileUtf8(windowsPath(TARNWICK_TOOL_PATH), tool);
        copyFileUtf8(windowsPath(TARNWICK_DEPACKOR_PATH), folder + "/depackor.dll");
    }
    return tool;
#else
    return TARNWICK_TOOL_PATH;
#endif
}

ToolRun tool(const std::vector<std::string>& arguments) { return runProgram(toolPath(), arguments); }

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string folder(const std::string& name)
{
    const std::string path = testScratchDirectory() + "/" + name;
    makeFolderUtf8(path);
    return path;
}

std::string put(const std::string& path, const std::vector<uint8_t>& bytes)
{
    EXPECT_TRUE(writeFileUtf8(path, bytes)) << path;
    return path;
}

// A fault the test build's reader child injects, for one test.
struct InjectedFault {
    InjectedFault(const char* fault, const char* seconds = nullptr)
    {
        setVariable("TARNWICK_TEST_READER_FAULT", fault);
        setVariable("TARNWICK_TEST_READER_SECONDS", seconds);
    }
    ~InjectedFault()
    {
        setVariable("TARNWICK_TEST_READER_FAULT", nullptr);
        setVariable("TARNWICK_TEST_READER_SECONDS", nullptr);
    }
};

OtherModulePlan twoSamples(const std::string& marker = "")
{
    OtherModulePlan plan;
    plan.title = "libxmp fixture";
    plan.marker = marker;
    plan.samples.push_back({"first sample", {}, 0, 0});
    plan.samples.push_back({"looped", {}, 10, 50});
    for (int i = 0; i < 100; ++i) plan.samples[0].frames.push_back(int8_t(i * 3 - 100));
    for (int i = 0; i < 60; ++i) plan.samples[1].frames.push_back(int8_t(50 - i * 2));
    return plan;
}

std::vector<uint8_t> bytesOf(const std::vector<int8_t>& frames) { return std::vector<uint8_t>(frames.begin(), frames.end()); }

struct OtherFormat {
    const char* extension;
    const char* libxmpName;  // the start of what libxmp calls it
    std::vector<uint8_t> (*build)(const OtherModulePlan&);
};

const OtherFormat otherFormats[] = {
    {"669", "Composer 669", build669Module}, {"stm", "Scream Tracker 2", buildStmModule}, {"okt", "Oktalyzer", buildOktModule},
    {"ult", "Ultra Tracker", buildUltModule}, {"ptm", "Poly Tracker", buildPtmModule},
};

TEST(LibxmpPath, FiveFormatsComeOutWithTheirFramesLoopsAndNames)
{
    const OtherModulePlan plan = twoSamples();
    for (const OtherFormat& format : otherFormats) {
        SCOPED_TRACE(format.extension);
        const std::string in = folder(std::string("formats-") + format.extension);
        const std::string module = put(in + "/song." + format.extension, format.build(plan));

        const ToolRun listed = tool({"list", "--json", module});
        ASSERT_EQ(listed.status, 0) << listed.err;
        EXPECT_TRUE(has(listed.out, std::string("\"format\": \"") + format.libxmpName)) << listed.out;
        EXPECT_TRUE(has(listed.out, "libxmp")) << listed.out;
        EXPECT_TRUE(has(listed.out, "\"first sample\"")) << listed.out;
        const ToolRun text = tool({"list", module});
        EXPECT_TRUE(has(text.out, "forward 10-50")) << text.out;

        const std::string out = in + "/out";
        const ToolRun raw = tool({"grab", "--raw", "-o", out, module});
        ASSERT_EQ(raw.status, 0) << raw.err;
        EXPECT_EQ(readFileUtf8(out + "/song/001 first sample.raw"), bytesOf(plan.samples[0].frames));
        // libxmp rewrites a few frames behind a loop's end with the loop's
        // first ones, for its interpolation: the frames up to the end are the module's.
        const std::vector<uint8_t> looped = readFileUtf8(out + "/song/002 looped.raw");
        ASSERT_EQ(looped.size(), plan.samples[1].frames.size());
        const std::vector<uint8_t> stored = bytesOf(plan.samples[1].frames);
        EXPECT_EQ(std::vector<uint8_t>(looped.begin(), looped.begin() + 50), std::vector<uint8_t>(stored.begin(), stored.begin() + 50));
        const ToolRun wave = tool({"grab", "-o", out, module});
        EXPECT_EQ(wave.status, 0) << wave.err;
        EXPECT_TRUE(existsUtf8(out + "/song/002 looped.wav"));
    }
}

// 16-bit frames (Ultra Tracker) and a loop that plays back and forth
// (PolyTracker) come out as libxmp holds them.
TEST(LibxmpPath, SixteenBitFramesAndPingPongLoops)
{
    OtherModulePlan wide;
    wide.samples.push_back({"wide", {}, 0, 0, false, {}});
    for (int i = 0; i < 90; ++i) wide.samples[0].frames16.push_back(int16_t(i * 701 - 30000));
    const std::string in = folder("wide-and-ping-pong");
    const std::string wideModule = put(in + "/wide.ult", buildUltModule(wide));
    const ToolRun wideList = tool({"list", wideModule});
    ASSERT_EQ(wideList.status, 0) << wideList.err;
    EXPECT_TRUE(has(wideList.out, "16 bit")) << wideList.out;
    ASSERT_EQ(tool({"grab", "--raw", "-o", in + "/out", wideModule}).status, 0);
    std::vector<uint8_t> wideBytes;
    for (int16_t frame : wide.samples[0].frames16) {
        wideBytes.push_back(uint8_t(frame & 0xFF));
        wideBytes.push_back(uint8_t((frame >> 8) & 0xFF));
    }
    EXPECT_EQ(readFileUtf8(in + "/out/wide/001 wide.raw"), wideBytes);

    OtherModulePlan bidirectional;
    bidirectional.samples.push_back({"back and forth", {}, 16, 80, true, {}});
    for (int i = 0; i < 100; ++i) bidirectional.samples[0].frames.push_back(int8_t(i * 2 - 100));
    const std::string pingPong = put(in + "/ping pong.ptm", buildPtmModule(bidirectional));
    const ToolRun list = tool({"list", pingPong});
    ASSERT_EQ(list.status, 0) << list.err;
    EXPECT_TRUE(has(list.out, "ping-pong 16-80")) << list.out;
}

#ifndef _WIN32
// A module packed in a way that libxmp unpacks itself (here bzip2, by the
// system's own bzip2) comes through the same path.
TEST(LibxmpPath, AModuleThatLibxmpUnpacksItselfIsRead)
{
    const std::string in = folder("packed-for-libxmp");
    const std::string module = put(in + "/song.stm", buildStmModule(twoSamples()));
    ASSERT_EQ(std::system(("bzip2 -f '" + module + "'").c_str()), 0);
    const ToolRun run = tool({"grab", "--raw", "-o", in + "/out", module + ".bz2"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(readFileUtf8(in + "/out/song/001 first sample.raw"), bytesOf(twoSamples().samples[0].frames));
}
#endif

TEST(LibxmpPath, AFileLibxmpDoesNotTakeEitherIsNoModule)
{
    const std::string in = folder("not-taken");
    const std::string text = put(in + "/notes.669", std::vector<uint8_t>(5000, 'x'));
    const ToolRun named = tool({"list", text});
    EXPECT_EQ(named.status, 1);
    EXPECT_TRUE(has(named.err, "notes.669' is not a module the tool reads")) << named.err;
    EXPECT_TRUE(has(named.err, "nor one libxmp reads")) << named.err;
    const ToolRun walked = tool({"list", in});
    EXPECT_EQ(walked.status, 3) << walked.err;  // a run that finds no module
    EXPECT_TRUE(has(walked.err, "1 other file passed over")) << walked.err;
}

// The output budget holds for modules libxmp reads as for our own: counted
// from the module's own bytes.
TEST(LibxmpPath, TheOutputBudgetApplies)
{
    const std::string in = folder("budget");
    const std::string module = put(in + "/song.stm", buildStmModule(twoSamples()));
    const ToolRun run = tool({"grab", "--max-output", "100", "-o", in + "/out", module});
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(has(run.err, "more than its output budget")) << run.err;
    EXPECT_FALSE(existsUtf8(in + "/out/song"));
}

// A batch of a module of our own, one libxmp reads and one that makes the
// reader fail as asked: the failure is that one module's, with the reason,
// and the others are written whole.
void expectOneFailure(const char* name, const char* fault, const char* seconds, const std::string& reason)
{
    const std::string in = folder(name);
    ItModulePlan own;
    own.samples.resize(2);
    put(in + "/a own.it", buildItImage(own).bytes);
    put(in + "/b other.669", build669Module(twoSamples()));
    put(in + "/c failing.669", build669Module(twoSamples("FAILHERE")));
    const std::string out = in + "/out";
    InjectedFault injected(fault, seconds);
    const auto started = std::chrono::steady_clock::now();
    const ToolRun run = tool({"grab", "-o", out, in});
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(has(run.err, "c failing.669': libxmp could not read it: " + reason)) << run.err;
    EXPECT_TRUE(has(run.err, "2 modules, 4 samples, 4 files written, 0 skipped, 1 failed")) << run.err;
    EXPECT_TRUE(existsUtf8(out + "/a own/001 sample.wav"));
    EXPECT_TRUE(existsUtf8(out + "/b other/002 looped.wav"));
    EXPECT_FALSE(existsUtf8(out + "/c failing"));
    EXPECT_LT(took, std::chrono::seconds(20)) << "the time limit ends a reader that hangs";
}

TEST(LibxmpIsolation, AReaderThatCrashesFailsItsModuleAlone)
{
    expectOneFailure("crash", "crash:FAILHERE", nullptr, "it crashed");
}

TEST(LibxmpIsolation, AReaderThatHangsIsEndedByTheTimeLimit)
{
    expectOneFailure("hang", "hang:FAILHERE", "1", "it took longer than 1 second");
}

TEST(LibxmpIsolation, AReaderThatRunsOutOfMemoryFailsItsModuleAlone)
{
#if defined(__SANITIZE_ADDRESS__) || defined(_WIN32)
    // A sanitizer's reader runs without the address-space limit, and Wine
    // does not hold a job's memory limit: the fault would take the machine's memory.
    GTEST_SKIP() << "no memory limit to meet in this build";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "no memory limit to meet in this build";
#endif
#endif
    expectOneFailure("memory", "memory:FAILHERE", nullptr, "it ran out of memory");
}

TEST(LibxmpIsolation, AGarbledReportIsNoSamples)
{
    expectOneFailure("garbage", "garbage:FAILHERE", nullptr, "libxmp's reader gave no report");
}

} // namespace
