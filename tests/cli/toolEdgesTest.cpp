// The tool at its edges, as users and their systems cause them: each way a
// batch is ended (signals, a reader that goes away, a kill), budgets for
// every way of writing, damaged modules, runs that find nothing, walks
// that cannot enter, refused threads and memory limits, and the smaller
// promises of the command line.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures/archiveBuilder.h"
#include "fixtures/itBuilder.h"
#include "fixtures/s3mBuilder.h"
#include "fixtures/xmBuilder.h"
#include "support/testFiles.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves a huge range of addresses for its shadow memory, which a limit on
// address space would refuse. With this name defined, the tests that run the tool under such a
// limit are left out of the build.
#define TOOL_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TOOL_UNDER_SANITIZER 1
#endif
#endif

namespace {

// Read `status` together with `exited`: a 1 with `exited` true is exit status 1, a 1 with it false
// is SIGHUP. The values set here also stand for a run that could not be waited for.
struct ToolRun {
    bool exited = false;
    int status = -1;  // exit status, or the signal that ended it
    std::string out, err;
};

std::string slurp(const std::string& path)
{
    const std::vector<uint8_t> bytes = readWholeFile(path);
    return std::string(bytes.begin(), bytes.end());
}

// The tool with `arguments`, its output and errors in files; the child may
// be given a memory limit (RLIMIT_AS, bytes) first.
pid_t startTool(const std::vector<std::string>& arguments, const std::string& outPath, const std::string& errPath, rlim_t memoryLimit = 0)
{
    // The strings must live until execv, as argv holds pointers into them. The tool's path comes
    // first, so it is also the tool's argv[0].
    std::vector<std::string> all = {TARNWICK_TOOL_PATH};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const pid_t child = fork();
    if (child != 0) return child;
    std::vector<char*> argv;
    for (std::string& argument : all) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    // The child opens and truncates both files itself, so text left by an earlier run under the
    // same name cannot satisfy a check.
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    // SIGQUIT dumps core by default. The limit survives execv, so a tool stopped that way leaves
    // no core file behind.
    struct rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Zero means no limit. It is set last, just before execv, and holds for the tool that replaces
    // this process. The hard limit is lowered as well, so an unprivileged tool cannot raise it
    // again.
    if (memoryLimit) {
        struct rlimit memory = {memoryLimit, memoryLimit};
        setrlimit(RLIMIT_AS, &memory);
    }
    execv(argv[0], argv.data());
    // Reached only when execv fails. The child is a copy of the test process, so exit would run
    // its exit handlers and flush its copied stdio buffers a second time. 127 is the shell's
    // status for a command it could not run, and no test here expects it.
    _exit(127);
}

ToolRun finish(pid_t child, const std::string& outPath, const std::string& errPath)
{
    ToolRun run;
    int raw = 0;
    // The files are read only after this wait, when the tool has ended and can write no more to
    // them. If the wait fails, the caller gets the defaults: not exited, status -1, no text.
    if (waitpid(child, &raw, 0) != child) return run;
    run.exited = WIFEXITED(raw);
    run.status = run.exited ? WEXITSTATUS(raw) : (WIFSIGNALED(raw) ? WTERMSIG(raw) : -1);
    run.out = slurp(outPath);
    run.err = slurp(errPath);
    return run;
}

ToolRun tool(const std::vector<std::string>& arguments, rlim_t memoryLimit = 0)
{
    // The count gives each run its own pair of files, such as edges-run1.out and edges-run1.err,
    // so two runs in one test do not overwrite each other.
    static int runs = 0;
    const std::string base = testScratchDirectory() + "/edges-run" + std::to_string(++runs);
    return finish(startTool(arguments, base + ".out", base + ".err", memoryLimit), base + ".out", base + ".err");
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string folder(const std::string& name)
{
    // Whatever an earlier run left under this name is removed first, so counts of files start from
    // zero. mkdir makes one level only: the parent of a nested name must exist already. The name
    // goes to the shell in single quotes and must not hold one itself.
    const std::string path = testScratchDirectory() + "/" + name;
    std::system(("rm -rf '" + path + "'").c_str());
    mkdir(path.c_str(), 0755);
    return path;
}

std::string absolute(const std::string& path)
{
    // realpath allocates its result, which is freed below once it has been copied. For a path that
    // does not exist it gives null, and the path is returned as it came.
    char* full = realpath(path.c_str(), nullptr);
    std::string text = full ? full : path;
    std::free(full);
    return text;
}

bool exists(const std::string& path)
{
    struct stat state;
    // lstat looks at the name itself, so a link whose target is gone still counts as existing.
    return lstat(path.c_str(), &state) == 0;
}

void write(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    // A failed ASSERT returns from this helper only. The test is marked as failed, but its next
    // line still runs.
    ASSERT_NE(file, nullptr) << path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
}

// Names in a folder, not "." and "..".
std::vector<std::string> namesIn(const std::string& path)
{
    // A folder that is missing or cannot be read gives an empty list, not an error. The order is
    // the one readdir gives, so callers must not rely on it.
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") && std::strcmp(entry->d_name, "..")) names.push_back(entry->d_name);
        closedir(dir);
    }
    return names;
}

// Every file under `path`, with its path below it.
void filesUnder(const std::string& path, const std::string& prefix, std::vector<std::string>& files)
{
    for (const std::string& name : namesIn(path)) {
        // stat follows links, so a link to a folder is walked and a link whose target is gone is
        // passed over.
        struct stat state;
        if (stat((path + "/" + name).c_str(), &state) != 0) continue;
        // The prefix grows by one folder at each level: with "" at the top, a file x in folder a
        // is recorded as a/x.
        if (S_ISDIR(state.st_mode)) filesUnder(path + "/" + name, prefix + name + "/", files);
        else files.push_back(prefix + name);
    }
}

// An IT of one 8-bit sample of `frames` frames, a steady ramp.
std::vector<uint8_t> oneSampleIt(uint32_t frames)
{
    ItModulePlan plan;
    ItSamplePlan sample;
    sample.name = "ramp";
    sample.length = frames;
    // The cast keeps the low byte, so the ramp starts again at 0 after every 256 frames. At one
    // byte a frame, 64 * 1024 frames make 64 KB of data.
    for (uint32_t i = 0; i < frames; ++i) sample.data.push_back(static_cast<uint8_t>(i));
    plan.samples.push_back(sample);
    return buildItImage(plan).bytes;
}

// A dead process's id: a child that has ended and been waited for.
pid_t deadProcessId()
{
    const pid_t child = fork();
    if (child == 0) _exit(0);
    // Until it is waited for, an ended child stays a zombie whose id still counts as an existing
    // process. The wait is what makes the id dead.
    waitpid(child, nullptr, 0);
    return child;
}

// ---- Every way a batch ends leaves no debris -------------------------------

// The size of the FLAC file of one whole module of the batch below.
size_t wholeFileBytes(const std::string& module)
{
    const std::string out = testScratchDirectory() + "/whole-reference";
    std::system(("rm -rf '" + out + "'").c_str());
    const std::string base = out + ".log";
    std::vector<uint8_t> bytes;
    // The format and --flat match those of the batches, so the size found here can be compared
    // with the size of each of their files.
    const pid_t child = startTool({"grab", "--format", "flac", "--flat", "-o", out, module}, base + ".out", base + ".err");
    waitpid(child, nullptr, 0);
    // The loop keeps the bytes of the last name it meets. A module of one sample gives one file,
    // so that is the whole result; with no file the size is 0.
    for (const std::string& name : namesIn(out)) bytes = readWholeFile(out + "/" + name);
    return bytes.size();
}

// 300 modules of one 64 KB sample: a batch that takes a while, stopped once
// a few files are written.
TEST(ToolStops, EachStopSignalEndsTheBatchWithOnlyWholeFiles)
{
    // All 300 modules have the same bytes, so one reference size serves for every file the batch
    // writes.
    const std::vector<uint8_t> module = oneSampleIt(64 * 1024);
    const std::string inputs = folder("stop-inputs");
    // --flat puts the output of all modules in one folder, so each module needs its own name:
    // m1000 to m1299.
    for (int i = 0; i < 300; ++i) write(inputs + "/m" + std::to_string(1000 + i) + ".it", module);
    const size_t whole = wholeFileBytes(inputs + "/m1000.it");
    ASSERT_GT(whole, 1000u);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        const std::string out = folder("stopped-" + std::to_string(signal));
        const std::string base = out + ".log";
        const pid_t child = startTool({"grab", "--format", "flac", "-j", "2", "--flat", "-o", out, inputs}, base + ".out", base + ".err");
        // Polls every 2 ms for six names in the output folder, up to 4000 times, or about 8
        // seconds of sleep. The bound keeps a tool that writes nothing from hanging the test.
        for (int wait = 0; wait < 4000 && namesIn(out).size() < 6; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        // The child has not been waited for yet, so its id cannot have passed to another process,
        // even if the tool has already ended.
        kill(child, signal);
        const ToolRun run = finish(child, base + ".out", base + ".err");
        // The tool must die of the signal itself, not exit with a status that stands for it, so
        // that its parent sees the true cause. For SIGTERM `exited` is false and `status` is 15.
        EXPECT_FALSE(run.exited) << "signal " << signal << ": the tool ends as the signal asks; " << run.err;
        EXPECT_EQ(run.status, signal);
        // The default action of these signals would end the process without a word, so the message
        // shows that the tool took the signal and stopped in order.
        EXPECT_TRUE(has(run.err, "stopped by signal " + std::to_string(signal))) << run.err;
        const std::vector<std::string> files = namesIn(out);
        EXPECT_GE(files.size(), 6u);
        // Had all 300 files been written, the signal would have come too late to show anything
        // about stopping.
        EXPECT_LT(files.size(), 300u) << "signal " << signal << ": the batch ended early";
        for (const std::string& name : files) {
            EXPECT_EQ(name.find(".part"), std::string::npos) << "signal " << signal << " left " << name;
            EXPECT_EQ(readWholeFile(out + "/" + name).size(), whole) << name << " is whole";
        }
    }
}

// tarnwick grab ... | head: the reader goes after the first line.
TEST(ToolStops, AReaderThatGoesAwayEndsTheBatchCleanly)
{
    const std::vector<uint8_t> module = oneSampleIt(64 * 1024);
    const std::string inputs = folder("pipe-inputs");
    for (int i = 0; i < 300; ++i) write(inputs + "/m" + std::to_string(1000 + i) + ".it", module);
    const size_t whole = wholeFileBytes(inputs + "/m1000.it");
    const std::string out = folder("piped");
    const std::string errPath = out + ".err";
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child must drop its copy of the reading end. While it held one, the pipe would still
        // have a reader after the test closed its own, and writing would not fail.
        close(pipeEnds[0]);
        dup2(pipeEnds[1], 1);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(err, 2);
        // An ignored signal stays ignored across exec. Setting the default here starts the tool as
        // a shell would, whatever the test process inherited.
        signal(SIGPIPE, SIG_DFL);
        execl(TARNWICK_TOOL_PATH, TARNWICK_TOOL_PATH, "grab", "--format", "flac", "-j", "2", "--flat", "-o", out.c_str(), inputs.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the writing end still open here, a tool that ended without printing would leave the
    // read below waiting for ever instead of seeing the end of the pipe.
    close(pipeEnds[1]);
    char first[256];
    // Blocks until the tool has printed something, so the batch is known to be under way when the
    // reader goes.
    ASSERT_GT(read(pipeEnds[0], first, sizeof first), 0);
    // This was the last reading end, so the tool's next write to its standard output meets a pipe
    // with no reader.
    close(pipeEnds[0]);
    int raw = 0;
    ASSERT_EQ(waitpid(child, &raw, 0), child);
    ASSERT_TRUE(WIFSIGNALED(raw)) << slurp(errPath);
    EXPECT_EQ(WTERMSIG(raw), SIGPIPE);
    // Not killed in the middle of a write: the batch stopped and said so.
    EXPECT_TRUE(has(slurp(errPath), "stopped by signal " + std::to_string(SIGPIPE))) << slurp(errPath);
    const std::vector<std::string> files = namesIn(out);
    EXPECT_LT(files.size(), 300u) << "the batch ended early";
    for (const std::string& name : files) {
        EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        EXPECT_EQ(readWholeFile(out + "/" + name).size(), whole) << name << " is whole";
    }
}

// SIGKILL leaves what it leaves; the next run into the folder removes the
// temporaries of runs that are gone, and only those: in the output folder
// itself (--flat, the folder every job writes into) and in a module's own
// folder that an earlier run made.
TEST(ToolStops, ARunRemovesTheTemporariesOfRunsThatAreGone)
{
    const std::string module = writeScratchFile("sweep.it", oneSampleIt(100));
    for (const bool flat : {true, false}) {
        const std::string out = folder(flat ? "swept-flat" : "swept-own");
        // Without --flat the files of sweep.it go into a folder named after it. The outer folder
        // has to be made first: making it later would remove this one with it.
        const std::string into = flat ? out : folder("swept-own/sweep");
        const std::string gone = ".tarnwick-" + std::to_string(deadProcessId()) + "-3.part";
        // The test process runs for as long as the tool does, so its own id stands for a run that
        // is still at work.
        const std::string alive = ".tarnwick-" + std::to_string(getpid()) + "-0.part";
        // Each name misses the pattern of a temporary in one way: a letter in the process id, no
        // leading dot, a longer ending, or no likeness at all. The sweep must leave them.
        const std::vector<std::string> others = {".tarnwick-12x-1.part", "tarnwick-1-1.part", ".tarnwick-1-1.partial", "notes.txt"};
        write(into + "/" + gone, {1, 2, 3});
        write(into + "/" + alive, {1, 2, 3});
        for (const std::string& name : others) write(into + "/" + name, {4});
        const ToolRun run = flat ? tool({"grab", "--flat", "-o", out, module}) : tool({"grab", "-o", out, module});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(exists(into + "/" + gone)) << "the temporary of a run that is gone, flat " << flat;
        EXPECT_TRUE(exists(into + "/" + alive)) << "the temporary of a process that still runs, flat " << flat;
        for (const std::string& name : others) EXPECT_TRUE(exists(into + "/" + name)) << name << ", flat " << flat;
    }
}

// ---- One budget for every way of writing ----------------------------------

TEST(ToolBudget, EveryWayOfWritingIsHeldToTheBudget)
{
    // The window's WAVE images hold every point a compressed sample's data
    // could give (eight a byte), silent where its blocks are cut: 15
    // headers of 16-bit samples that share one block of 4000 bytes, whose
    // length word asks for more than the file holds.
    ItModulePlan crafted;
    for (int i = 0; i < 15; ++i) {
        ItSamplePlan sample;
        sample.length = 1u << 20;
        sample.flags = 0x0b;  // data, 16-bit, compressed
        if (i == 0) {
            sample.data.assign(4000, 0x55);
            // The block opens with its length as a little-endian word, here 0xffff or 65535, while
            // only 4000 bytes were laid down.
            sample.data[0] = 0xff;
            sample.data[1] = 0xff;
        } else {
            // One byte gives the header a data pointer of its own, which is turned to the shared
            // block below.
            sample.data = {0};
        }
        crafted.samples.push_back(sample);
    }
    ByteImage craftedImage = buildItImage(crafted);
    // An IT sample header keeps the file offset of its data at byte 72, as four little-endian
    // bytes. The top byte is cast before its shift because a value of 0x80 or more would not fit a
    // signed int.
    const size_t pointerAt = itSampleHeaderOffset(15, 0) + 72;
    const uint32_t sharedAt = craftedImage.bytes[pointerAt] | craftedImage.bytes[pointerAt + 1] << 8 |
                              craftedImage.bytes[pointerAt + 2] << 16 | static_cast<uint32_t>(craftedImage.bytes[pointerAt + 3]) << 24;
    // Sample 0 owns the block, so the loop starts at 1. By the count above, 4000 bytes could give
    // 32000 points, or 64000 bytes at 16 bits; 15 headers turn that into 960000 bytes from a block
    // stored once.
    for (int i = 1; i < 15; ++i) craftedImage.putU32le(itSampleHeaderOffset(15, i) + 72, sharedAt);
    const std::string craftedPath = writeScratchFile("crafted.it", craftedImage.bytes);
    // A packed module of a sample of 8 MiB of nothing: little on disk.
    const std::vector<uint8_t> silent = [] {
        ItModulePlan plan;
        ItSamplePlan sample;
        sample.length = 8u << 20;
        sample.data.assign(sample.length, 0);
        plan.samples.push_back(sample);
        return buildItImage(plan).bytes;
    }();
    const std::vector<uint8_t> bomb = buildGzip(deflateContent(silent));
    ASSERT_LT(bomb.size(), 64u * 1024);
    const std::string bombPath = writeScratchFile("silence.it.gz", bomb);
    const std::string plainPath = writeScratchFile("silence.it", silent);

    // The last three rows hold the same 8 MiB sample. At 256 bytes for each packed byte it would
    // need a packed file of 32 KiB (8388608 / 256 = 32768), so the packed one is refused, while
    // the plain file passes and "none" lifts the budget.
    const struct {
        const char* what;
        std::vector<std::string> arguments;
        int status;
        const char* says;
    } cases[] = {
        {"the window's images", {"grab", "--as-plugin", "-o", folder("budget-window"), craftedPath}, 1, "more than its output budget"},
        {"the window's raw data", {"grab", "--as-plugin", "--raw", "-o", folder("budget-window-raw"), craftedPath}, 1, "15 cut short"},
        {"a packed module", {"grab", "-o", folder("budget-packed"), bombPath}, 1, "at most 256 per byte of the packed file"},
        {"the same module unpacked", {"grab", "-o", folder("budget-plain"), plainPath}, 0, "1 file written"},
        {"a packed module, no limit", {"grab", "--max-output", "none", "-o", folder("budget-none"), bombPath}, 0, "1 file written"},
    };
    for (const auto& c : cases) {
        const ToolRun run = tool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.what << ": " << run.err;
        EXPECT_TRUE(has(run.err, c.says)) << c.what << ": " << run.err;
    }
    // No size may stand for no limit by accident.
    for (const char* size : {"0", "0K", "18446744073709551616", "99999999999999G", "17179869184G"}) {
        // 18446744073709551616 is 2^64, and 17179869184G is 2^34 * 2^30, again 2^64: both would
        // wrap to 0 in 64 bits. They must be refused as a wrong command line, status 2, before
        // anything is written.
        const ToolRun run = tool({"grab", "--max-output", size, "-o", folder("budget-refused"), plainPath});
        EXPECT_EQ(run.status, 2) << size;
        EXPECT_TRUE(has(run.err, "or none for no limit")) << run.err;
    }
    // One G less than the refused size gives 2^64 - 2^30, the largest whole number of G that 64
    // bits hold, so it must be taken.
    const ToolRun most = tool({"grab", "--max-output", "17179869183G", "-o", folder("budget-most"), plainPath});
    EXPECT_EQ(most.status, 0) << most.err;
}

// ---- Damaged modules and runs that find nothing ---------------------------

S3mLayout fortyTwoSampleS3m()
{
    S3mModulePlan plan;
    for (int i = 0; i < 42; ++i) {
        S3mSamplePlan sample;
        sample.name = "s" + std::to_string(i + 1);
        sample.length = 100;
        plan.samples.push_back(sample);
    }
    return buildS3mLayout(plan);
}

TEST(ToolDamage, ACutModuleSaysWhereItEndsAndWhatLiesPastIt)
{
    const S3mLayout layout = fortyTwoSampleS3m();
    std::vector<uint8_t> cut = layout.image.bytes;
    const uint32_t end = layout.dataOffsets[18] + 10;  // sample 19 cut, 20 to 42 past the end
    // Index 18 is sample 19, so the file ends just where that sample's data would begin. Samples 1
    // to 18 stay whole and 42 - 18 = 24 are missing. This rests on the builder laying the data in
    // sample order.
    cut.resize(layout.dataOffsets[18]);
    const std::string path = writeScratchFile("cut42.s3m", cut);
    const std::string says = "'" + path + "' is damaged: the file ends at byte " + std::to_string(cut.size()) + "; samples 19-42 lie past it";
    (void)end;

    const ToolRun list = tool({"list", path});
    EXPECT_EQ(list.status, 1) << list.err;
    EXPECT_TRUE(has(list.err, says)) << list.err;
    // The sample headers lie before the cut, so the listing still counts all 42 samples and marks
    // the lost ones.
    EXPECT_TRUE(has(list.out, "42 samples")) << list.out;
    EXPECT_TRUE(has(list.out, "missing: past the end")) << list.out;
    const ToolRun json = tool({"list", "--json", path});
    EXPECT_EQ(json.status, 1);
    size_t missing = 0;
    // Stepping `at` past the start of each match keeps the next search from finding the same one
    // again.
    for (size_t at = 0; (at = json.out.find("\"missing\": true", at)) != std::string::npos; ++at) ++missing;
    EXPECT_EQ(missing, 24u) << json.out;

    const std::string out = folder("grab-cut42");
    const ToolRun grab = tool({"grab", "--json", "-o", out, path});
    EXPECT_EQ(grab.status, 1) << grab.err;
    EXPECT_TRUE(has(grab.err, says)) << grab.err;
    // 24 samples are missing, but the damage is one fact about the file and must be told once, not
    // once a sample.
    size_t saidOnce = 0;
    for (size_t at = 0; (at = grab.err.find("is damaged", at)) != std::string::npos; ++at) ++saidOnce;
    EXPECT_EQ(saidOnce, 1u) << grab.err;
    EXPECT_TRUE(has(grab.out, "\"number\": 42, ")) << grab.out;
    EXPECT_TRUE(has(grab.out, "\"result\": \"missing\"")) << grab.out;
    std::vector<std::string> files;
    filesUnder(out, "", files);
    EXPECT_EQ(files.size(), 18u) << "the samples before the cut";
}

TEST(ToolDamage, ARunThatFindsNoModuleSaysSoWithItsOwnStatus)
{
    const std::string empty = folder("nothing-empty");
    const std::string text = folder("nothing-text");
    // 2000 bytes reach past offset 1080, where a MOD keeps its four-letter tag. The tag there
    // reads "aaaa", so the name alone must not make this a module.
    write(text + "/readme.mod", std::vector<uint8_t>(2000, 'a'));
    const std::string cutXm = folder("nothing-cut-xm");
    XmModulePlan plan;
    plan.instruments.resize(1);
    plan.instruments[0].samples.resize(1);
    std::vector<uint8_t> xm = buildXmImage(plan).bytes;
    xm.resize(400);  // inside the instrument's header
    write(cutXm + "/cut.xm", xm);

    // Status 3 means that nothing was a module. The cut XM is known for one and then fails, so it
    // gives 1, like other damage.
    const struct {
        const char* what;
        std::string path;
        int status;
        const char* says;
    } cases[] = {
        {"an empty folder", empty, 3, "no module found"},
        {"a folder of a text file named .mod", text, 3, "no module found"},
        {"a folder of a cut XM", cutXm, 1, "inside its sample tables"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"list", "grab"}) {
            const std::string out = testScratchDirectory() + "/nothing-out";
            // The folder is removed and not made again, so if it exists after grab, the tool made
            // it.
            std::system(("rm -rf '" + out + "'").c_str());
            const ToolRun run = tool({command, "-o", out, c.path});
            // list is judged by a run without -o, grab by the run above.
            const ToolRun listed = std::string(command) == "list" ? tool({command, c.path}) : run;
            EXPECT_EQ(listed.status, c.status) << c.what << ", " << command << ": " << listed.err;
            EXPECT_TRUE(has(listed.err, c.says)) << c.what << ", " << command << ": " << listed.err;
            if (std::string(command) == "grab") EXPECT_FALSE(exists(out)) << c.what << ": grab made an empty folder";
        }
    }
}

// ---- Walks that cannot enter, and links out of the named trees ------------

TEST(ToolWalk, WhatTheWalkCannotEnterIsAFailureWithItsReason)
{
    // A folder deeper than the system's path limit: made step by step.
    const std::string root = folder("deep");
    write(root + "/top.it", oneSampleIt(50));
    std::string deep = root;
    // 25 steps of 200 characters and a slash come to 5025, past Linux's limit of 4096 for a path,
    // while each name stays under the 255 allowed for one.
    const std::string step(200, 'd');
    // The working directory belongs to the whole process, so it is held open here and restored by
    // fchdir. The steps use relative names because the full path would soon be too long for mkdir.
    const int here = open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(here, 0);
    ASSERT_EQ(chdir(root.c_str()), 0);
    for (int i = 0; i < 25; ++i) {
        ASSERT_EQ(mkdir(step.c_str(), 0755), 0);
        ASSERT_EQ(chdir(step.c_str()), 0);
    }
    ASSERT_EQ(fchdir(here), 0);
    close(here);
    const ToolRun run = tool({"list", "-r", root});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(has(run.err, "File name too long")) << run.err;
    // One folder that cannot be entered must not end the walk: top.it is still listed, and the
    // failure is counted beside it.
    EXPECT_TRUE(has(run.err, "1 module")) << run.err;
    EXPECT_TRUE(has(run.err, "1 failed")) << run.err;
    std::system(("rm -rf '" + root + "' 2>/dev/null").c_str());

    // Permission bits do not hold root back, so the locked folder would be open to it and the
    // check would fail.
    if (geteuid() != 0) {
        // Names that can be read, files that cannot be reached.
        const std::string locked = folder("locked");
        write(locked + "/a.it", oneSampleIt(50));
        // 0444 gives read without search permission: readdir can list the names, but no file below
        // can be opened.
        chmod(locked.c_str(), 0444);
        const ToolRun lockedRun = tool({"list", locked});
        // Unlocked again before the checks, so the folder can be removed by a later run even when
        // one of them fails.
        chmod(locked.c_str(), 0755);
        EXPECT_EQ(lockedRun.status, 1) << lockedRun.err;
        EXPECT_TRUE(has(lockedRun.err, "its names can be read but its files cannot be reached")) << lockedRun.err;
    }
}

TEST(ToolWalk, ARecursiveWalkStaysInsideTheNamedFolders)
{
    const std::string outside = folder("walk-outside");
    write(outside + "/far.it", oneSampleIt(50));
    const std::string tree = folder("walk-tree");
    mkdir((tree + "/inner").c_str(), 0755);
    write(tree + "/inner/near.it", oneSampleIt(50));
    // A relative target is resolved from the link's own folder, not from the working directory, so
    // the outside targets are made absolute. "inner" below is relative on purpose and stays within
    // the tree.
    ASSERT_EQ(symlink(absolute(outside).c_str(), (tree + "/away").c_str()), 0);
    ASSERT_EQ(symlink(absolute(outside + "/far.it").c_str(), (tree + "/far-link.it").c_str()), 0);
    ASSERT_EQ(symlink("inner", (tree + "/again").c_str()), 0);
    const ToolRun run = tool({"list", "-r", tree});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.out, "near.it")) << run.out;
    EXPECT_FALSE(has(run.out, "far.it")) << run.out;
    EXPECT_TRUE(has(run.err, "passing over '" + tree + "/away': a link to '")) << run.err;
    EXPECT_TRUE(has(run.err, "passing over '" + tree + "/far-link.it': a link to '")) << run.err;
    EXPECT_TRUE(has(run.err, "outside the folders named")) << run.err;
    // Named as well, the other tree is inside what was asked for.
    const ToolRun both = tool({"list", "-r", tree, outside});
    EXPECT_EQ(both.status, 0) << both.err;
    // The same two links now lead into a folder that was named, so neither may be reported as
    // leading outside.
    EXPECT_FALSE(has(both.err, "outside the folders named")) << both.err;
}

// ---- Limits of the system --------------------------------------------------

#ifndef TOOL_UNDER_SANITIZER
TEST(ToolLimits, ARefusedThreadIsAMessageAndTheBatchGoesOn)
{
    const std::string inputs = folder("threads");
    for (int i = 0; i < 40; ++i) write(inputs + "/m" + std::to_string(i) + ".it", oneSampleIt(1000));
    // Room for the tool and a few threads' stacks, not for 200.
    const ToolRun run = tool({"list", "-j", "200", inputs}, 256u << 20);
    // std::thread throws when the system refuses a thread. Left uncaught, that would abort the
    // tool, and `exited` would be false.
    EXPECT_TRUE(run.exited) << "ended by signal " << run.status << ": " << run.err;
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.err, "jobs could be started")) << run.err;
    EXPECT_TRUE(has(run.err, "40 modules")) << run.err;
}

TEST(ToolLimits, LargeModulesWaitTheirTurnForMemory)
{
    // Eight modules of 300 MiB (a short sample, then nothing, kept sparse
    // on disk) under a limit that holds three of them, not eight.
    const std::string inputs = folder("large");
    const std::vector<uint8_t> module = oneSampleIt(100);
    for (int i = 0; i < 8; ++i) {
        const std::string path = inputs + "/large" + std::to_string(i) + ".it";
        write(path, module);
        // Growing the file this way adds zeros that take no disk blocks, so each file counts as
        // 300 MiB but stores little more than the module.
        ASSERT_EQ(truncate(path.c_str(), 300l << 20), 0);
    }
    // Eight jobs holding 300 MiB each would need 2400 MiB against a limit of 1700, so the run
    // succeeds only if some of them wait.
    const ToolRun run = tool({"list", "-j", "8", inputs}, 1700ul << 20);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(has(run.err, "8 modules, 8 samples, 0 failed")) << run.err;
}
#endif

// ---- The command line's smaller promises ----------------------------------

TEST(ToolCommandLine, OptionsEndsFormatNamesOnlyQuietAndShownPaths)
{
    const std::string module = writeScratchFile("three.it", [] {
        ItModulePlan plan;
        plan.samples.resize(3);
        return buildItImage(plan).bytes;
    }());
    // After "--" the word is a file name, not an option. The file does not exist, so the run fails
    // with status 1 and prints no usage.
    const ToolRun help = tool({"list", "--", "--help"});
    EXPECT_EQ(help.status, 1);
    EXPECT_TRUE(has(help.err, "cannot read '--help'")) << help.err;
    EXPECT_FALSE(has(help.out, "usage:"));

    // Format names are taken in any case, and the value may follow a space or, as in the next run,
    // an equals sign.
    const ToolRun upper = tool({"grab", "--format", "WAV", "-n", module});
    EXPECT_EQ(upper.status, 0) << upper.err;
    const ToolRun flac = tool({"grab", "--format=Flac", "-n", module});
    EXPECT_EQ(flac.status, 0) << flac.err;

    const ToolRun only = tool({"list", "--only", "3,1", module});
    EXPECT_EQ(only.status, 0) << only.err;
    // The line break and the padding tie the number to the start of a table row, so the same digit
    // elsewhere in the listing does not count.
    EXPECT_TRUE(has(only.out, "\n   1  ")) << only.out;
    EXPECT_FALSE(has(only.out, "\n   2  ")) << only.out;
    EXPECT_TRUE(has(only.out, "\n   3  ")) << only.out;
    const ToolRun lacking = tool({"list", "--only", "4", module});
    EXPECT_EQ(lacking.status, 1);
    EXPECT_TRUE(has(lacking.err, "there is no sample 4")) << lacking.err;

    const ToolRun quiet = tool({"grab", "-q", "-o", folder("quiet"), module});
    EXPECT_EQ(quiet.status, 0) << quiet.err;
    // -q empties the error output of a run that succeeds, but the results on standard output stay.
    EXPECT_EQ(quiet.err, "");
    EXPECT_FALSE(quiet.out.empty()) << "the results are still printed";
    // Index 40 is sample 41, so the last two samples are lost. --quiet must not hide that, nor
    // change the status.
    const ToolRun quietCut = tool({"list", "--quiet", writeScratchFile("cut.s3m", [] {
                                   S3mLayout layout = fortyTwoSampleS3m();
                                   layout.image.bytes.resize(layout.dataOffsets[40]);
                                   return layout.image.bytes;
                               }())});
    EXPECT_EQ(quietCut.status, 1);
    EXPECT_TRUE(has(quietCut.err, "is damaged")) << "what fails is still said";
    // The two options contradict each other, which is a wrong command line: status 2, not 1.
    const ToolRun both = tool({"list", "-q", "-v", module});
    EXPECT_EQ(both.status, 2);

    // A file name that holds a terminal's escape sequence and a byte that
    // is not UTF-8.
    const std::string hostile = testScratchDirectory() + "/red\x1b[31m\xe9.it";
    write(hostile, readWholeFile(module));
    const ToolRun shown = tool({"list", hostile});
    EXPECT_EQ(shown.status, 0) << shown.err;
    // The raw escape byte must not reach the output, where a terminal would obey it. It is shown
    // as the four characters \x1b, and the lone byte 0xe9 is read as Latin-1 and printed as UTF-8,
    // c3 a9.
    EXPECT_FALSE(has(shown.out, "\x1b")) << shown.out;
    EXPECT_TRUE(has(shown.out, "red\\x1b[31m\xc3\xa9.it: IT module")) << shown.out;
}

} // namespace
