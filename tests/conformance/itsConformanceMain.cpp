// The tool's ITS files of the real-world corpus, read by libxmp: `tarnwick
// grab --format its` and the default WAVE grab over the same modules, then
// every ITS file wrapped in a minimal IT module and loaded by libxmp, whose
// sample must hold the WAVE file's frames (its left channel for a stereo
// sample), resolution and length, with the loop the header stores and the
// WAVE file's smpl chunk lists.
//   itsConformance TOOL CACHE_DIR
// Exits 0 when every file agrees, 1 on any difference, 77 (skipped) when the
// cache holds no module.
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <xmp.h>

#include "conformance/moduleCorpus.h"
#include "support/itsModule.h"
#include "support/riffChunks.h"

namespace {

namespace fs = std::filesystem;


// The ITS header's fields.
constexpr uint32_t itsHeaderSize = 80;
constexpr uint32_t flagsAt = 18, lengthAt = 48, loopStartAt = 52, loopEndAt = 56, sustainStartAt = 64, sustainEndAt = 68;
constexpr uint8_t flag16Bit = 0x02, flagStereo = 0x04, flagLoop = 0x10, flagSustain = 0x20, flagPingPong = 0x40,
                  flagPingPongSustain = 0x80;

// smpl chunk: the loop count, then 24 bytes a loop (type, first and last frame).
constexpr uint32_t smplCountAt = 28, smplLoopsAt = 36, smplLoopBytes = 24;

struct Loop {
    bool pingPong;
    uint32_t start, end;  // end not included
    bool operator==(const Loop& other) const { return pingPong == other.pingPong && start == other.start && end == other.end; }
};

std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t u32(const std::vector<uint8_t>& bytes, size_t at)
{
    return at + 4 <= bytes.size() ? itsField(bytes.data() + at, 0) : 0;
}

uint16_t u16(const std::vector<uint8_t>& bytes, size_t at)
{
    return at + 2 <= bytes.size() ? static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8) : 0;
}

// The tool with `arguments`, its output thrown away; its exit status.
int runTool(const std::string& tool, const std::vector<std::string>& arguments)
{
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The loops the ITS header stores: the loop, then the sustain loop.
std::vector<Loop> itsLoops(const std::vector<uint8_t>& its)
{
    std::vector<Loop> loops;
    const uint8_t flags = its[flagsAt];
    if (flags & flagLoop) loops.push_back({(flags & flagPingPong) != 0, u32(its, loopStartAt), u32(its, loopEndAt)});
    if (flags & flagSustain) loops.push_back({(flags & flagPingPongSustain) != 0, u32(its, sustainStartAt), u32(its, sustainEndAt)});
    return loops;
}

// The loops the WAVE file's smpl chunk lists, ends made exclusive.
std::vector<Loop> smplLoops(const std::vector<uint8_t>& smpl)
{
    std::vector<Loop> loops;
    const uint32_t count = u32(smpl, smplCountAt);
    for (uint32_t i = 0; i < count && smplLoopsAt + (i + 1) * smplLoopBytes <= smpl.size(); ++i) {
        const size_t at = smplLoopsAt + i * smplLoopBytes;
        loops.push_back({u32(smpl, at + 4) == 1, u32(smpl, at + 8), u32(smpl, at + 12) + 1});
    }
    return loops;
}

std::string text(const std::vector<Loop>& loops)
{
    std::string out;
    for (const Loop& loop : loops)
        out += (out.empty() ? "" : ", ") + std::string(loop.pingPong ? "ping-pong " : "forward ") + std::to_string(loop.start) + "-" +
               std::to_string(loop.end);
    return out.empty() ? "none" : out;
}

// Loads the module around `its` with libxmp and hands its one sample to
// `check`; what is wrong, empty when nothing is.
template <typename Check>
std::string withLibxmpSample(const std::vector<uint8_t>& its, Check check)
{
    std::vector<uint8_t> module = itModuleAround(its.data(), its.size());
    xmp_context context = xmp_create_context();
    std::string problem;
    if (xmp_load_module_from_memory(context, module.data(), static_cast<long>(module.size())) != 0) {
        problem = "libxmp does not load the module around it";
    } else {
        xmp_module_info info;
        xmp_get_module_info(context, &info);
        if (info.mod->smp != 1) problem = "libxmp finds " + std::to_string(info.mod->smp) + " samples";
        else problem = check(info.mod->xxs[0]);
        xmp_release_module(context);
    }
    xmp_free_context(context);
    return problem;
}

// What differs between the ITS file and the WAVE file of the same sample;
// empty when nothing does.
std::string compare(const std::vector<uint8_t>& its, const std::vector<uint8_t>& wave)
{
    if (its.size() < itsHeaderSize || std::memcmp(its.data(), "IMPS", 4) != 0) return "no ITS header";
    const std::vector<uint8_t> format = riffChunk(wave, "fmt ");
    const std::vector<uint8_t> data = riffChunk(wave, "data");
    if (format.size() < 16) return "the WAVE file has no fmt chunk";
    const uint16_t channels = u16(format, 2), bits = u16(format, 14);
    const uint32_t pointBytes = bits / 8u;
    if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return "the WAVE file is not 8 or 16-bit mono or stereo";
    const uint32_t frames = static_cast<uint32_t>(data.size() / (channels * pointBytes));
    const uint8_t flags = its[flagsAt];
    if (((flags & flag16Bit) != 0) != (bits == 16) || ((flags & flagStereo) != 0) != (channels == 2))
        return "the ITS flags " + std::to_string(flags) + " for a " + std::to_string(bits) + "-bit WAVE file of " +
               std::to_string(channels) + " channels";
    const uint32_t storedFrames = u32(its, lengthAt);
    if (storedFrames != frames)
        return "the ITS header stores " + std::to_string(storedFrames) + " frames, the WAVE file holds " + std::to_string(frames);
    const std::vector<Loop> stored = itsLoops(its);
    const std::vector<Loop> listed = smplLoops(riffChunk(wave, "smpl"));
    if (!(stored == listed)) return "ITS loops " + text(stored) + ", the WAVE file's " + text(listed);

    // The loop as libxmp loads it.
    std::string problem = withLibxmpSample(its, [&](const xmp_sample& sample) -> std::string {
        std::vector<Loop> loaded;
        if (sample.flg & XMP_SAMPLE_LOOP)
            loaded.push_back({(sample.flg & XMP_SAMPLE_LOOP_BIDIR) != 0, static_cast<uint32_t>(sample.lps), static_cast<uint32_t>(sample.lpe)});
        std::vector<Loop> expected;
        if (flags & flagLoop) expected.push_back(stored.front());
        return loaded == expected ? "" : "libxmp loads the loop " + text(loaded) + ", the header stores " + text(expected);
    });
    if (!problem.empty()) return problem;

    // Every frame, from a copy without loops: libxmp writes frames of its own
    // after a loop's end.
    std::vector<uint8_t> unlooped = its;
    unlooped[flagsAt] = static_cast<uint8_t>(flags & ~(flagLoop | flagSustain | flagPingPong | flagPingPongSustain));
    return withLibxmpSample(unlooped, [&](const xmp_sample& sample) -> std::string {
        if (sample.len != static_cast<int>(frames))
            return "libxmp loads " + std::to_string(sample.len) + " frames, the WAVE file holds " + std::to_string(frames);
        if (((sample.flg & XMP_SAMPLE_16BIT) != 0) != (bits == 16)) return "libxmp loads another resolution";
        for (uint32_t frame = 0; frame < frames; ++frame) {
            const size_t at = static_cast<size_t>(frame) * channels * pointBytes;
            // WAVE's 8-bit points are unsigned, libxmp's signed.
            const int expected = bits == 8 ? data[at] - 128 : static_cast<int16_t>(data[at] | data[at + 1] << 8);
            const int got = bits == 8 ? static_cast<int8_t>(sample.data[frame])
                                      : static_cast<int16_t>(sample.data[2 * frame] | sample.data[2 * frame + 1] << 8);
            if (got != expected)
                return "frame " + std::to_string(frame) + ": libxmp " + std::to_string(got) + ", the WAVE file " + std::to_string(expected);
        }
        return "";
    });
}

} // namespace

int main(int argc, char** argv)
{
    CorpusRun run;
    int stopStatus = 0;
    if (!startCorpusRun(argc, argv, "itsConformance", "ITS", "its-corpus", run, stopStatus)) return stopStatus;
    const auto& [tool, cache, modules, scratch] = run;
    std::error_code ignored;
    // One job, so that modules of the same name take the same folders in both runs.
    for (const char* format : {"its", "wav"}) {
        const int status = runTool(tool, {"grab", "-j", "1", "--format", format, "-r", cache + "/tree", "-o", (scratch / format).string()});
        // Samples that real modules cut short are saved as far as they go, with status 1.
        if (status != 0 && status != 1) {
            std::printf("FAIL   tarnwick grab --format %s over the corpus exits %d\n", format, status);
            return 1;
        }
    }

    int checked = 0, waves = 0;
    std::vector<std::string> failures;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch / "wav"))
        if (entry.is_regular_file()) ++waves;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(scratch / "its")) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), scratch / "its");
        if (entry.path().extension() != ".its") {
            failures.push_back(relative.string() + ": not an .its file");
            continue;
        }
        fs::path wavePath = scratch / "wav" / relative;
        wavePath.replace_extension(".wav");
        if (!fs::exists(wavePath)) {
            failures.push_back(relative.string() + ": no WAVE file " + wavePath.string() + " beside it");
            continue;
        }
        ++checked;
        const std::string problem = compare(readFile(entry.path()), readFile(wavePath));
        if (!problem.empty()) failures.push_back(relative.string() + ": " + problem);
    }
    if (checked != waves) failures.push_back(std::to_string(waves) + " WAVE files but " + std::to_string(checked) + " ITS files beside them");
    if (!checked) failures.push_back("no ITS file was written");
    for (size_t i = 0; i < failures.size() && i < 20; ++i) std::printf("FAIL   %s\n", failures[i].c_str());
    std::printf("ITS conformance: %zu modules, %d ITS files loaded by libxmp beside their WAVE files; %zu differ in frames or loops\n",
                modules.size(), checked, failures.size());
    if (failures.empty()) fs::remove_all(scratch, ignored);
    return failures.empty() ? 0 : 1;
}
