// Real-world modules for the conformance tier: finding them among unpacked
// package files by their signatures, and reading where each format's own
// tables put the sample headers.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

enum class ModuleFormat { none, xm, it, s3m, mod };

const char* formatName(ModuleFormat format);

// The format by signature alone: "Extended Module" at 0, "IMPM" at 0, "SCRM"
// at 44, a four-byte MOD tag at 1080. File names and extensions play no part.
ModuleFormat formatBySignature(const std::vector<uint8_t>& bytes);

struct CorpusModule {
    std::string path;
    ModuleFormat format;
};

// Every regular file under `root` whose content carries a module signature,
// sorted by path so that runs are comparable.
std::vector<CorpusModule> findModules(const std::string& root);

// What a corpus conformance program, run as PROGRAM TOOL CACHE_DIR, works
// on: the tool, the cache, the modules of the cache's tree and a scratch
// folder under the cache, emptied.
struct CorpusRun {
    std::string tool;
    std::string cache;
    std::vector<CorpusModule> modules;
    std::filesystem::path scratch;
};

// The exit status of a conformance program that found nothing to check.
constexpr int corpusSkipped = 77;

// Reads the arguments, finds the modules and empties `scratchName` under the
// cache. False when the program is to stop, with its exit status: 2 for a
// usage error (the usage said as `program`'s), corpusSkipped when the tree
// holds no module (said as "!!! `what` conformance SKIPPED").
bool startCorpusRun(int argc, char** argv, const char* program, const char* what, const char* scratchName, CorpusRun& run, int& status);

// One sample as the module's own tables give it, in the order the module
// numbers its samples (the order libxmp loads them in).
struct TableSample {
    uint32_t headerOffset;   // where its header lies in the file
    uint32_t storedLength;   // the header's length field
};

struct ModuleLayout {
    ModuleFormat format = ModuleFormat::none;
    std::vector<TableSample> tableSamples;
    bool itInstrumentMode = false;     // IT: samples are reached through instruments
};

// Reads the sample table of the module: the IT sample pointer table, the S3M
// instrument parapointers, the XM instruments walked by their own size
// fields, the 31 MOD sample headers. Stops quietly at the end of the file.
ModuleLayout readLayout(const std::vector<uint8_t>& bytes, ModuleFormat format);

// Header positions of the samples that the scanner lists, in listing order:
// for IT and S3M every header the byte search meets that the module's own
// table points at (file order, each once, zero lengths left out), for XM and
// MOD the table samples whose length is not 0.
std::vector<uint32_t> listedHeaderOffsets(const std::vector<uint8_t>& bytes, const ModuleLayout& layout);

// A copy of the module with the loop flags of every table sample cleared, so
// that a loader that rewrites frames behind a loop end leaves them as stored.
std::vector<uint8_t> withoutLoops(const std::vector<uint8_t>& bytes, const ModuleLayout& layout);
