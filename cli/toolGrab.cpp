#include "cli/toolGrab.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cli/smplChunk.h"
#include "cli/toolFiles.h"
#include "cli/toolNames.h"
#include "cli/toolText.h"
#include "samples/sampleExport.h"
#include "samples/wavImage.h"

namespace {

constexpr uint32_t trackerDefaultRate = 8363;
const char* const tooLargeReason = "the sample is too large to build its WAVE image";

struct PlannedFile {
    uint32_t number;
    std::string path;
    const char* result;
    std::string reason;
};

std::string nativePath(const std::string& relative)
{
    std::string path = relative;
    for (char& c : path)
        if (c == '/') c = nativeSeparator;
    return path;
}

std::string parentFolder(const std::string& path)
{
    size_t cut = path.find_last_of(nativeSeparator == '/' ? "/" : "/\\");
    return cut == std::string::npos ? std::string() : path.substr(0, cut);
}

// Builds sample `number`'s file and writes it. Returns the outcome, with the
// reason of a failure.
WriteOutcome grabSample(const Options& options, ScannedModule& module, uint32_t number, const std::string& path, std::string& reason)
{
    SampleDescriptor descriptor = module.samples[number - 1];
    SampleTable table = {};
    table.image = module.image;
    std::memcpy(table.songName, module.songName, songNameBytes);
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    // The bytes as the plug-in's window saves them.
    if (options.raw) {
        WavImage unused = {nullptr, 0};
        sampleExportBytes(descriptor, table, true, unused, bytes, size);
        return writeFileWhole(path, {{bytes, size}}, options.force, reason);
    }
    if (descriptor.rate == 0) descriptor.rate = trackerDefaultRate;
    WavImage image = {nullptr, 0};
    if (!sampleExportBytes(descriptor, table, false, image, bytes, size)) {
        releaseWavImage(image);
        reason = tooLargeReason;
        return WriteOutcome::failed;
    }
    WriteOutcome outcome;
    if (options.smpl) {
        std::vector<uint8_t> chunk = smplChunk(descriptor, descriptor.rate, descriptor.length);
        uint8_t head[36];
        outcome = writeFileWhole(path, withChunk(image.bytes, image.size, chunk, head), options.force, reason);
    } else {
        outcome = writeFileWhole(path, {{image.bytes, image.size}}, options.force, reason);
    }
    releaseWavImage(image);
    return outcome;
}

} // namespace

bool namesPerModule(const std::string& nameTemplate) { return nameTemplate.compare(0, 9, "{module}/") == 0; }

std::string chosenTemplate(const Options& options)
{
    if (!options.nameTemplate.empty()) return options.nameTemplate;
    return options.flat ? flatNameTemplate : defaultNameTemplate;
}

void NameTurn::take()
{
    if (!ordered || passed) return;
    std::unique_lock<std::mutex> wait(book.lock);
    book.turnReached[index].wait(wait, [&] { return book.turn == index; });
}

void NameTurn::pass()
{
    if (!ordered || passed) return;
    take();
    std::lock_guard<std::mutex> hold(book.lock);
    book.turn = index + 1;
    passed = true;
    book.turnReached[index + 1].notify_one();
}

void grabModule(const Options& options, const Job& job, ScannedModule& module, NameTurn& turn, JobResult& result)
{
    const uint32_t count = static_cast<uint32_t>(module.samples.size());
    std::vector<uint32_t> chosen;
    if (options.onlySome) {
        // --only names the numbers the listing shows; the files are planned by
        // the samples' places in the module's list.
        for (uint32_t number : options.numbers) {
            const long index = sampleIndex(module, number);
            if (index < 0) {
                result.err += format("tarnwick: there is no sample %u in '%s' (list shows the numbers it has)\n", number, job.path.c_str());
                ++result.failed;
                return;
            }
            const uint32_t place = static_cast<uint32_t>(index) + 1;
            if (std::find(chosen.begin(), chosen.end(), place) == chosen.end()) chosen.push_back(place);
        }
        std::sort(chosen.begin(), chosen.end());
    } else {
        for (uint32_t number = 1; number <= count; ++number) chosen.push_back(number);
    }

    const std::string nameTemplate = chosenTemplate(options);
    const std::string extension = options.raw ? "raw" : "wav";
    std::vector<PlannedFile> files;
    std::set<std::string> ownNames;
    std::set<std::string>& taken = namesPerModule(nameTemplate) ? ownNames : turn.book.taken;
    turn.take();
    for (uint32_t number : chosen) {
        const SampleDescriptor& d = module.samples[number - 1];
        std::string relative = expandNameTemplate(nameTemplate, job.moduleName, module.numbers[number - 1], safeNamePart(d.name, sampleNameBytes), extension);
        files.push_back(PlannedFile{number, joinPath(options.out, nativePath(takeUniqueName(relative, taken))), "", ""});
    }
    turn.pass();

    std::string madeFolder;
    bool stopped = false;
    for (PlannedFile& file : files) {
        if (stopped) break;
        if (!options.force && pathExists(file.path)) {
            file.result = "skipped";
            ++result.skipped;
            if (options.verbose) result.err += format("tarnwick: skipping '%s': it exists (--force replaces it)\n", file.path.c_str());
            continue;
        }
        if (options.dryRun) {
            file.result = "would write";
            ++result.written;
            if (!options.json) result.out += file.path + "\n";
            continue;
        }
        std::string folder = parentFolder(file.path);
        std::string reason;
        if (!folder.empty() && folder != madeFolder) {
            if (!makeFolders(folder, reason)) {
                file.result = "failed";
                file.reason = reason;
                ++result.failed;
                result.err += format("tarnwick: cannot make the folder '%s': %s; the rest of '%s' is not saved\n", folder.c_str(),
                                     reason.c_str(), job.path.c_str());
                stopped = true;
                continue;
            }
            madeFolder = folder;
        }
        WriteOutcome outcome = grabSample(options, module, file.number, file.path, reason);
        if (outcome == WriteOutcome::written) {
            file.result = "written";
            ++result.written;
            if (!options.json) result.out += file.path + "\n";
        } else if (outcome == WriteOutcome::exists) {
            file.result = "skipped";
            ++result.skipped;
            if (options.verbose) result.err += format("tarnwick: skipping '%s': it exists (--force replaces it)\n", file.path.c_str());
        } else {
            file.result = "failed";
            file.reason = reason;
            ++result.failed;
            if (reason == tooLargeReason) {  // the sample's fault, not the destination's
                result.err += format("tarnwick: cannot save sample %u of '%s': %s\n", module.numbers[file.number - 1], job.path.c_str(), reason.c_str());
            } else {
                result.err += format("tarnwick: cannot write '%s': %s; the rest of '%s' is not saved\n", file.path.c_str(), reason.c_str(),
                                     job.path.c_str());
                stopped = true;
            }
        }
    }

    if (options.json) {
        result.out += format("  {%s, \"format\": \"%s\", \"files\": [", jsonPathMember("file", job.path).c_str(), module.formatText);
        bool first = true;
        for (const PlannedFile& file : files) {
            if (!*file.result) continue;
            result.out += format("%s\n    {\"number\": %u, %s, \"result\": \"%s\"", first ? "" : ",", module.numbers[file.number - 1],
                                 jsonPathMember("path", file.path).c_str(), file.result);
            if (!file.reason.empty()) result.out += ", \"reason\": " + jsonPath(file.reason);
            result.out += "}";
            first = false;
        }
        result.out += "\n  ]}";
    }
}
