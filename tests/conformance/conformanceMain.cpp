// The real-world conformance tier: every sample of every module found in the
// unpacked package cache, compared with libxmp.
//   conformanceCompare CACHE_DIR [EXTRA_MODULE...]
// Exits 0 when every sample is identical or a known difference, 1 on any
// failure, 77 (skipped) when the cache holds no module.
#include <cstdio>
#include <filesystem>
#include <string>

#include "conformance/libxmpComparison.h"
#include "conformance/moduleCorpus.h"

constexpr int skipped = 77;

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: conformanceCompare CACHE_DIR [EXTRA_MODULE...]\n");
        return 2;
    }
    std::string cache = argv[1];
    std::vector<CorpusModule> modules = findModules(cache + "/tree");
    if (modules.empty()) {
        std::printf("!!! conformance tier SKIPPED: no real-world module in %s/tree (were the packages fetched?)\n",
                    cache.c_str());
        return skipped;
    }
    for (int i = 2; i < argc; ++i) modules.push_back({argv[i], ModuleFormat::none});

    std::string scratch = cache + "/scratch";
    std::filesystem::create_directories(scratch);
    std::printf("Known differences and their reasons:\n%s\n", knownDifferenceLegend().c_str());

    ComparisonTally tally;
    for (const CorpusModule& module : modules) compareModule(module.path, scratch, tally);

    for (const std::string& note : tally.notes) std::printf("known  %s\n", note.c_str());
    for (const std::string& failure : tally.failures) std::printf("FAIL   %s\n", failure.c_str());
    std::printf("%s\n", summaryLine(tally).c_str());
    return tally.failures.empty() ? 0 : 1;
}
