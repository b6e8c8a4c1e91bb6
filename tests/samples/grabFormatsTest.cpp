// `tarnwick grab` on what it writes: every --format to files of its kind,
// read back by libsndfile or checked by their headers; the output budget of
// a module whose sample headers share one block of data; an interrupted
// batch that leaves no temporary file and no cut file behind.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures/itBuilder.h"
#include "support/riffChunks.h"
#include "support/testFiles.h"

namespace {

// Runs the built tool on small IT modules made in memory, then judges it by exit status, messages
// and the files left in the scratch folder. Most tests go through runTool, which waits for a shell
// command and gathers its output; the interruption test forks instead, because it has to signal
// the tool while it works. filesUnder turns an output folder into a flat list of relative paths,
// which the tests compare, count or open. The fixtures write loop points and data offsets straight
// into the built image, so they depend on the field offsets of the IT sample header.
struct ToolRun {
    int status;
    std::string out, err;
};

// Enough for scratch paths; a single quote inside the text would end the quoting early.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

ToolRun runTool(const std::string& arguments)
{
    // Numbers the capture files so that no run overwrites an earlier one. The "formats-run" prefix
    // also keeps them apart from the "run1", "run2" files of the other runTool.
    static int runs = 0;
    const std::string base = testScratchDirectory() + "/formats-run" + std::to_string(++runs);
    const std::string command = quoted(TARNWICK_TOOL_PATH) + " " + arguments + " >" + quoted(base + ".out") + " 2>" + quoted(base + ".err");
    const int raw = std::system(command.c_str());
    // A tool ended by a signal has no exit status; -1 stands for that and can't equal a real one,
    // which is 0 to 255.
    ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, "", ""};
    std::vector<uint8_t> out = readWholeFile(base + ".out"), err = readWholeFile(base + ".err");
    run.out.assign(out.begin(), out.end());
    run.err.assign(err.begin(), err.end());
    return run;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file under `folder`, with its path below it.
void filesUnder(const std::string& folder, const std::string& prefix, std::vector<std::string>& files)
{
    DIR* dir = opendir(folder.c_str());
    // A folder that doesn't exist gives no files rather than an error. The budget test and the
    // polling in the interruption test both rely on this.
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat state;
        const std::string path = folder + "/" + name;
        // The tool may still be at work in the folder, so an entry can vanish between readdir and
        // stat; it is then left out.
        if (stat(path.c_str(), &state) != 0) continue;
        // Entries are appended in readdir's order, which is unspecified, and the list is not
        // cleared here: callers sort or clear it themselves.
        if (S_ISDIR(state.st_mode)) filesUnder(path, prefix + name + "/", files);
        else files.push_back(prefix + name);
    }
    closedir(dir);
}

// An IT titled "formats": an 8-bit looped sample of odd length and a
// 16-bit one with a sustain loop.
ByteImage formatsModule()
{
    ItModulePlan plan;
    plan.title = "formats";
    ItSamplePlan looped;
    looped.name = "looped";
    looped.length = 301;
    looped.flags = 0x11;  // data, loop
    for (int i = 0; i < 301; ++i) looped.data.push_back(static_cast<uint8_t>(i * 7));
    plan.samples.push_back(looped);
    ItSamplePlan wide;
    wide.name = "wide";
    wide.length = 200;
    wide.flags = 0x23;  // data, 16-bit, sustain loop
    for (int i = 0; i < 400; ++i) wide.data.push_back(static_cast<uint8_t>(i * 13));
    plan.samples.push_back(wide);
    ByteImage image = buildItImage(plan);
    // The first argument is the module's sample count and the second a zero-based index, so (2, 0)
    // is the looped sample and (2, 1) the wide one.
    image.putU32le(itSampleHeaderOffset(2, 0) + 52, 20);   // loop 20 to 300
    image.putU32le(itSampleHeaderOffset(2, 0) + 56, 300);
    image.putU32le(itSampleHeaderOffset(2, 1) + 64, 10);   // sustain loop 10 to 50
    image.putU32le(itSampleHeaderOffset(2, 1) + 68, 50);
    return image;
}

TEST(GrabFormats, EachFormatWritesItsOwnKindOfFile)
{
    const std::string module = writeScratchFile("formats.it", formatsModule().bytes);
    const struct {
        const char* format;
        int sndfileFormat;  // 0: libsndfile does not read it
    } cases[] = {{"wav", SF_FORMAT_WAV}, {"aiff", SF_FORMAT_AIFF}, {"flac", SF_FORMAT_FLAC}, {"8svx", SF_FORMAT_SVX}, {"its", 0}, {"raw", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        const std::string out = testScratchDirectory() + "/formats-" + c.format;
        ToolRun run = runTool(std::string("grab --format ") + c.format + " -o " + quoted(out) + " " + quoted(module));
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<std::string> files;
        filesUnder(out, "", files);
        std::sort(files.begin(), files.end());
        // The folder comes from the module's file name and the extension from the format's name,
        // so "flac" gives "formats/001 looped.flac".
        ASSERT_EQ(files, (std::vector<std::string>{std::string("formats/001 looped.") + c.format, std::string("formats/002 wide.") + c.format}));
        for (int i = 0; i < 2; ++i) {
            const std::string path = out + "/" + files[i];
            if (!c.sndfileFormat) continue;
            SF_INFO info{};
            SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
            ASSERT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
            // The mask drops the sample encoding and byte order, leaving only the container type
            // to compare.
            EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, c.sndfileFormat);
            // 8SVX ends at the voice's loop: the loop, else the sustain loop.
            const bool voice = !std::strcmp(c.format, "8svx");
            // The looped sample has 301 frames and its loop ends at 300; the wide one has 200 and
            // no plain loop, so its voice ends with the sustain loop at 50.
            const int frames = i == 0 ? (voice ? 300 : 301) : (voice ? 50 : 200);
            EXPECT_EQ(info.frames, frames) << path;
            EXPECT_EQ(info.samplerate, 8363);
            sf_close(file);
        }
        if (!std::strcmp(c.format, "its")) {
            const std::vector<uint8_t> its = readWholeFile(out + "/" + files[1]);
            // An 80-byte sample header, then 200 frames of two bytes.
            ASSERT_EQ(its.size(), 80u + 400);
            EXPECT_EQ(std::string(its.begin(), its.begin() + 4), "IMPS");
            // Reads up to the first zero byte. The name fills the 12 bytes from offset 4, so this
            // also needs a zero at offset 16.
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(its.data()) + 4), "002 wide.its");
            EXPECT_EQ(its[18], 0x01 | 0x02 | 0x20) << "data, 16-bit, sustain loop";
        }
        // 8SVX holds 8-bit voices only: the summary says what became of the 16-bit one.
        EXPECT_EQ(has(run.err, "to fit 8svx: 1 lowered to 8 bits"), !std::strcmp(c.format, "8svx")) << run.err;
    }
    // --raw is --format raw.
    const std::string raw = testScratchDirectory() + "/formats-raw-alias";
    ASSERT_EQ(runTool("grab --raw -o " + quoted(raw) + " " + quoted(module)).status, 0);
    // Compares with what the loop above wrote for "raw", so this has to come after it.
    EXPECT_EQ(readWholeFile(raw + "/formats/002 wide.raw"), readWholeFile(testScratchDirectory() + "/formats-raw/formats/002 wide.raw"));
}

// 200 sample headers that all point at one 4000-byte block: a 20 KB module
// that would write 800 KB.
ByteImage sharedBlockModule()
{
    ItModulePlan plan;
    plan.title = "shared";
    ItSamplePlan first;
    first.name = "block";
    first.length = 4000;
    plan.samples.push_back(first);
    for (int i = 1; i < 200; ++i) {
        ItSamplePlan again;
        again.name = "again";
        again.length = 4000;
        // One byte of its own keeps the module small; the header's data offset is redirected to
        // the first sample's block below.
        again.data = {0};
        plan.samples.push_back(again);
    }
    ByteImage image = buildItImage(plan);
    // Puts together the low three bytes of the little-endian data offset, which is enough for an
    // image of this size.
    const uint32_t blockAt = image.bytes[itSampleHeaderOffset(plan.samples.size(), 0) + 72] | image.bytes[itSampleHeaderOffset(plan.samples.size(), 0) + 73] << 8 |
                             image.bytes[itSampleHeaderOffset(plan.samples.size(), 0) + 74] << 16;
    for (int i = 1; i < 200; ++i) image.putU32le(itSampleHeaderOffset(plan.samples.size(), i) + 72, blockAt);
    return image;
}

TEST(GrabBudget, AModuleOverItsBudgetWritesNothingUnlessTheBudgetIsRaised)
{
    const ByteImage image = sharedBlockModule();
    // Keeps the default budget below the output: at 24000 bytes it would be 16 * 24000 + 128 * 200
    // = 409600, while the samples need 200 * 4000 = 800000.
    ASSERT_LT(image.bytes.size(), 24000u);
    const std::string module = writeScratchFile("shared.it", image.bytes);

    const std::string refused = testScratchDirectory() + "/budget-refused";
    ToolRun run = runTool("grab -o " + quoted(refused) + " " + quoted(module));
    EXPECT_EQ(run.status, 1);
    // 800000 / 1024 is 781.25, shown as 781.2. The budget's own figure is left out because it
    // changes with the size of the image.
    EXPECT_TRUE(has(run.err, "tarnwick: '" + module + "' would write 781.2 KB of samples, more than its output budget of ")) << run.err;
    EXPECT_TRUE(has(run.err, "(16 bytes per byte of the module and 128 per sample); nothing of it is saved "
                             "(--max-output SIZE raises the budget, --max-output none lifts it)")) << run.err;
    EXPECT_TRUE(has(run.err, "0 files written, 0 skipped, 1 failed")) << run.err;
    std::vector<std::string> files;
    filesUnder(refused, "", files);
    EXPECT_TRUE(files.empty());

    ToolRun json = runTool("grab --json -o " + quoted(refused) + " " + quoted(module));
    EXPECT_TRUE(has(json.out, "\"result\": \"over budget\", \"bytes\": 800000, \"budget\": ")) << json.out;

    // A budget of one's own, too small or big enough, and none at all.
    ToolRun small = runTool("grab --max-output 100K -o " + quoted(refused) + " " + quoted(module));
    EXPECT_EQ(small.status, 1);
    EXPECT_TRUE(has(small.err, "more than its output budget of 100.0 KB (--max-output)")) << small.err;
    for (const char* budget : {"1M", "none"}) {
        // Each budget gets its own folder: files left by an earlier run would be skipped and not
        // counted among the 200 written.
        const std::string out = testScratchDirectory() + "/budget-" + budget;
        ToolRun raised = runTool(std::string("grab --max-output ") + budget + " -o " + quoted(out) + " " + quoted(module));
        EXPECT_EQ(raised.status, 0) << raised.err;
        EXPECT_TRUE(has(raised.err, "200 files written")) << raised.err;
    }
}

// A module of one 256 KB sample, many times over: a batch that takes a while.
TEST(GrabInterrupted, AnInterruptedBatchLeavesOnlyWholeFiles)
{
    ItModulePlan plan;
    ItSamplePlan big;
    big.name = "big";
    big.length = 128 * 1024;
    big.flags = 0x03;  // 16-bit
    // The shifted term moves the pattern on by one every 512 bytes, so the data doesn't simply
    // repeat every 256.
    for (uint32_t i = 0; i < 2 * big.length; ++i) big.data.push_back(static_cast<uint8_t>(i * 31 + (i >> 9)));
    plan.samples.push_back(big);
    const std::vector<uint8_t> bytes = buildItImage(plan).bytes;
    std::vector<std::string> arguments = {TARNWICK_TOOL_PATH, "grab", "--format", "flac", "-j", "2", "-o",
                                          testScratchDirectory() + "/interrupted"};
    // One sample per module makes 400 files the full batch, the figure the check after the
    // interruption is measured against.
    for (int i = 0; i < 400; ++i) arguments.push_back(writeScratchFile("copy" + std::to_string(i) + ".it", bytes));

    // With fork and execv the child's process id is the tool's own, so the signal reaches it
    // directly and waitpid reports how the tool itself ended, with no shell between.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::vector<char*> argv;
        // These pointers lead into the strings of `arguments`, which must stay unchanged until
        // execv.
        for (std::string& argument : arguments) argv.push_back(&argument[0]);
        argv.push_back(nullptr);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 1);
        dup2(quiet, 2);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit keeps the child from running the test program's exit
        // handlers, and the plain exit then fails the WIFSIGNALED check below.
        _exit(127);
    }
    // Interrupted once some files are written.
    std::vector<std::string> files;
    // Waits for at most 3000 sleeps of 5 ms, about 15 seconds, so a tool that writes nothing can't
    // hang the test here.
    for (int wait = 0; wait < 3000 && files.size() < 3; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        files.clear();
        filesUnder(testScratchDirectory() + "/interrupted", "", files);
    }
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Holds only if the signal itself ended the process; a tool that caught SIGINT and returned a
    // status such as 130 would fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the tool ends as the signal asks";
    EXPECT_EQ(WTERMSIG(status), SIGINT);

    files.clear();
    filesUnder(testScratchDirectory() + "/interrupted", "", files);
    ASSERT_GE(files.size(), 3u);
    // A batch that had run to its end would show nothing about interruption.
    EXPECT_LT(files.size(), 400u) << "the batch ended early";
    for (const std::string& name : files) {
        ASSERT_EQ(name.find(".part"), std::string::npos) << name;
        const std::string path = testScratchDirectory() + "/interrupted/" + name;
        SF_INFO info{};
        SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << path;
        EXPECT_EQ(info.frames, 128 * 1024) << path << " is whole";
        sf_close(file);
    }
}

} // namespace
