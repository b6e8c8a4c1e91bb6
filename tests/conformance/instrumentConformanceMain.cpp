// The tool's instrument and tracker sample files of the real-world corpus,
// read back by libxmp: every XM and IT module's instruments written with
// `tarnwick grab --instruments` (XI for XM, ITI for IT, one instrument per
// sample for an IT module in sample mode), each wrapped in a minimal module
// of its tracker and loaded, must equal the instrument libxmp loads from the
// module itself; every ITS file of an IT module must hold its source sample
// header's volumes, pan, vibrato and C5 speed byte for byte; every S3I file
// of an S3M module, inside a minimal S3M module, must load with the source
// sample's points, loop, volume and tuning.
//   instrumentConformance TOOL CACHE_DIR
// Exits 0 when everything agrees, 1 on any difference, 77 (skipped) when the
// cache holds no module.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "conformance/instrumentComparison.h"
#include "cli/toolProcess.h"
#include "conformance/moduleCorpus.h"
#include "support/instrumentModules.h"

namespace {

namespace fs = std::filesystem;


std::vector<uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t u32(const std::vector<uint8_t>& bytes, size_t at)
{
    if (at + 4 > bytes.size()) return 0;
    return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

uint16_t u16(const std::vector<uint8_t>& bytes, size_t at)
{
    return at + 2 <= bytes.size() ? static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8) : 0;
}

// The files a grab wrote, by the number in their names ("{index}.{ext}"),
// and the numbers its JSON report says were mended.
std::map<int, fs::path> grabbedFiles(const std::string& tool, const std::string& module, const fs::path& folder,
                                     const std::vector<std::string>& options, std::string& problem, std::set<int>* mended = nullptr)
{
    std::vector<std::string> arguments{"grab", "-j", "1", "--json", "--name-template", "{index}.{ext}", "-o", folder.string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(module);
    const ToolRun run = runProgram(tool, arguments);
    const int status = run.status;
    if (mended) {
        std::istringstream in(run.out);
        for (std::string line; std::getline(in, line);) {
            const size_t at = line.find("\"number\": ");
            if (at != std::string::npos && line.find("\"mended\"") != std::string::npos) mended->insert(std::stoi(line.substr(at + 10)));
        }
    }
    // A sample that a real module cuts short is saved as far as it goes, with status 1.
    if (status != 0 && status != 1) problem = "tarnwick grab exits " + std::to_string(status);
    std::map<int, fs::path> files;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, error))
        if (entry.is_regular_file()) files[std::stoi(entry.path().stem().string())] = entry.path();
    return files;
}

// Copies of the tool's files with their samples' loop flags cleared.
std::vector<uint8_t> clearedLoops(std::vector<uint8_t> bytes, size_t first, size_t stride, size_t count, size_t flagAt, uint8_t bits)
{
    for (size_t i = 0; i < count; ++i)
        if (first + stride * i + flagAt < bytes.size()) bytes[first + stride * i + flagAt] &= static_cast<uint8_t>(~bits);
    return bytes;
}
std::vector<uint8_t> xiWithoutLoops(const std::vector<uint8_t>& xi) { return clearedLoops(xi, 298, 40, u16(xi, 296), 14, 0x03); }
std::vector<uint8_t> itiWithoutLoops(const std::vector<uint8_t>& iti)
{
    return clearedLoops(iti, 554, 80, iti.size() > 30 ? iti[30] : 0, 18, 0xf0);
}
std::vector<uint8_t> s3iWithoutLoops(const std::vector<uint8_t>& s3i) { return clearedLoops(s3i, 0, 80, 1, 31, 0x01); }

// A module and its loop-free copy, both loaded by libxmp.
struct LoadedModules {
    LoadedModule module, withoutLoops;
    bool load(const std::vector<uint8_t>& bytes, const std::vector<uint8_t>& unlooped, const fs::path& scratch)
    {
        return module.load(bytes, scratch.string()) && withoutLoops.load(unlooped, scratch.string());
    }
    LoadedPair pair() const { return LoadedPair{module.module, withoutLoops.module}; }
};

struct Tally {
    int modules = 0, instruments = 0, silent = 0, mended = 0, its = 0, s3i = 0;
    std::vector<std::string> failures;
    void fail(const std::string& where, const std::string& problem) { failures.push_back(where + ": " + problem); }
};

void checkInstruments(const std::string& tool, const CorpusModule& corpus, const LoadedModules& source, const fs::path& folder, Tally& tally)
{
    std::string problem;
    std::set<int> mended;
    const std::map<int, fs::path> files = grabbedFiles(tool, corpus.path, folder, {"--instruments"}, problem, &mended);
    if (!problem.empty()) tally.fail(corpus.path, problem);
    const xmp_module& module = *source.module.module;
    for (int index = 0; index < module.ins; ++index) {
        const auto file = files.find(index + 1);
        if (file == files.end()) {
            if (instrumentIsSilent(module, index)) ++tally.silent;
            else tally.fail(corpus.path + " instrument " + std::to_string(index + 1), "no file, though it plays samples");
            continue;
        }
        const bool xi = file->second.extension() == ".xi";
        const std::string where = corpus.path + ", instrument " + std::to_string(index + 1) + " (" + file->second.filename().string() + ")";
        if (xi != (corpus.format == ModuleFormat::xm)) {
            tally.fail(where, "not the module's own tracker's format");
            continue;
        }
        const std::vector<uint8_t> bytes = readFile(file->second);
        const std::vector<uint8_t> unlooped = xi ? xiWithoutLoops(bytes) : itiWithoutLoops(bytes);
        auto wrapped = [&](const std::vector<uint8_t>& file) {
            return xi ? xmModuleAroundXi(file.data(), file.size()) : itModuleAroundIti(file.data(), file.size());
        };
        LoadedModules copy;
        if (!copy.load(wrapped(bytes), wrapped(unlooped), folder.string() + ".scratch")) {
            tally.fail(where, "libxmp does not load the module around it");
            continue;
        }
        problem = compareInstrument(source.pair(), index, copy.pair(), xi ? InstrumentKind::xi : InstrumentKind::iti);
        // A damaged header the tool reported mending need not load as libxmp reads the damage.
        if (mended.count(index + 1)) {
            ++tally.mended;
            continue;
        }
        ++tally.instruments;
        if (!problem.empty()) tally.fail(where, problem);
    }
    for (const auto& file : files)
        if (file.first < 1 || file.first > module.ins) tally.fail(file.second.string(), "an instrument libxmp does not find");
}

// The ITS header fields a sample's settings fill, as the IT sample header holds them.
void checkItsFiles(const std::string& tool, const CorpusModule& corpus, const std::vector<uint8_t>& bytes, const fs::path& folder, Tally& tally)
{
    std::string problem;
    const std::map<int, fs::path> files = grabbedFiles(tool, corpus.path, folder, {"--format", "its"}, problem);
    if (!problem.empty()) tally.fail(corpus.path, problem);
    const size_t table = 192 + u16(bytes, 32) + 4ull * u16(bytes, 34);
    struct Field {
        const char* name;
        uint32_t at, bytes;
    };
    const Field fields[] = {{"global volume", 17, 1}, {"volume", 19, 1},         {"default pan", 47, 1},   {"vibrato speed", 76, 1},
                            {"vibrato depth", 77, 1}, {"vibrato rate", 78, 1},   {"vibrato wave", 79, 1}, {"C5 speed", 60, 4}};
    for (const auto& file : files) {
        const std::vector<uint8_t> its = readFile(file.second);
        const size_t header = u32(bytes, table + 4ull * (file.first - 1));
        if (its.size() < 80 || header + 80 > bytes.size()) {
            tally.fail(file.second.string(), "no ITS header, or no source header for it");
            continue;
        }
        ++tally.its;
        for (const Field& field : fields) {
            if (field.bytes == 4 && u32(bytes, header + field.at) == 0) continue;  // no rate: the file plays the trackers' default
            if (std::memcmp(its.data() + field.at, bytes.data() + header + field.at, field.bytes) != 0) {
                tally.fail(file.second.string(), std::string(field.name) + " is not the source's");
                break;
            }
        }
    }
}

void checkS3iFiles(const std::string& tool, const CorpusModule& corpus, const LoadedModules& source, const fs::path& folder, Tally& tally)
{
    std::string problem;
    const std::map<int, fs::path> files = grabbedFiles(tool, corpus.path, folder, {"--format", "s3i"}, problem);
    if (!problem.empty()) tally.fail(corpus.path, problem);
    for (const auto& file : files) {
        const std::vector<uint8_t> s3i = readFile(file.second);
        const std::vector<uint8_t> unlooped = s3iWithoutLoops(s3i);
        LoadedModules copy;
        if (!copy.load(s3mModuleAroundS3i(s3i.data(), s3i.size()), s3mModuleAroundS3i(unlooped.data(), unlooped.size()),
                       folder.string() + ".scratch")) {
            tally.fail(file.second.string(), "libxmp does not load the module around it");
            continue;
        }
        ++tally.s3i;
        // libxmp gives an S3M module one instrument per sample, as the tool does.
        problem = compareInstrument(source.pair(), file.first - 1, copy.pair(), InstrumentKind::xi);
        if (!problem.empty()) tally.fail(file.second.string(), problem);
    }
}

} // namespace

int main(int argc, char** argv)
{
    CorpusRun run;
    int stopStatus = 0;
    if (!startCorpusRun(argc, argv, "instrumentConformance", "instrument", "instrument-corpus", run, stopStatus)) return stopStatus;
    const auto& [tool, cache, modules, scratch] = run;
    std::error_code ignored;
    Tally tally;
    int number = 0;
    for (const CorpusModule& corpus : modules) {
        if (corpus.format != ModuleFormat::xm && corpus.format != ModuleFormat::it && corpus.format != ModuleFormat::s3m) continue;
        const std::vector<uint8_t> bytes = readFile(corpus.path);
        const fs::path folder = scratch / std::to_string(++number);
        fs::create_directories(folder, ignored);
        LoadedModules source;
        // What libxmp cannot read has nothing to compare with.
        if (!source.load(bytes, withoutLoops(bytes, readLayout(bytes, corpus.format)), folder / "source.scratch")) continue;
        ++tally.modules;
        if (corpus.format == ModuleFormat::s3m) {
            checkS3iFiles(tool, corpus, source, folder / "s3i", tally);
            continue;
        }
        checkInstruments(tool, corpus, source, folder / "instruments", tally);
        if (corpus.format == ModuleFormat::it) checkItsFiles(tool, corpus, bytes, folder / "its", tally);
    }
    for (size_t i = 0; i < tally.failures.size() && i < 30; ++i) std::printf("FAIL   %s\n", tally.failures[i].c_str());
    std::printf("instrument conformance: %d modules; %d instruments loaded by libxmp equal to the source's (%d silent ones make no file, "
                "%d damaged ones were written mended), %d ITS headers hold the source's settings, %d S3I files load as the source's "
                "samples; %zu differ\n",
                tally.modules, tally.instruments, tally.silent, tally.mended, tally.its, tally.s3i, tally.failures.size());
    if (!tally.instruments || !tally.its) tally.failures.push_back("nothing was compared");
    if (tally.failures.empty()) fs::remove_all(scratch, ignored);
    return tally.failures.empty() ? 0 : 1;
}
