// The ripper's listing against libxmp on the real-world modules of the
// package cache and on the files named after it.
//   listingConformance GOAL_PERCENT CACHE_DIR [MODULE...]
// CACHE_DIR/tree holds the packages' files, CACHE_DIR/derived the modules
// made of them (deriveModules.py).
// A module counts as identical when every sample libxmp holds with data is
// listed once under its own number with the same frames, and nothing else
// is listed. Exits 0 when the share of identical modules reaches the goal
// and every difference has its reason, 1 otherwise, 77 when there is no module.
#include <xmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "conformance/listingComparison.h"
#include "scan/sampleListing.h"

namespace {

constexpr int skipped = 77;

// Names under which the listing's formats are stored; a file so named that
// libxmp loads must be listed too.
bool moduleExtension(std::string extension)
{
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* known : {".it", ".xm", ".s3m", ".mod", ".mtm", ".umx", ".stk", ".nst"})
        if (extension == known) return true;
    return false;
}

bool listingTakes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ModuleListing listing{};
    return listModuleSamples(bytes.data(), static_cast<uint32_t>(bytes.size()), listing, nullptr, 0);
}

std::vector<std::string> findCandidates(const std::string& root)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code error;
    if (!fs::is_directory(root, error)) return found;
    for (auto it = fs::recursive_directory_iterator(root, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
        const std::string path = it->path().string();
        xmp_test_info info;
        const bool named = moduleExtension(it->path().extension().string()) && xmp_test_module(path.c_str(), &info) == 0;
        if (named || listingTakes(it->path())) found.push_back(path);
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: listingConformance GOAL_PERCENT CACHE_DIR [MODULE...]\n");
        return 2;
    }
    const double goal = std::atof(argv[1]);
    const std::string cache = argv[2];
    std::vector<std::string> modules = findCandidates(cache + "/tree");
    if (modules.empty()) {
        std::printf("!!! listing conformance SKIPPED: no real-world module in %s/tree (were the packages fetched?)\n",
                    cache.c_str());
        return skipped;
    }
    // The layouts no package holds, made of the packages' modules.
    const std::vector<std::string> derived = findCandidates(cache + "/derived");
    modules.insert(modules.end(), derived.begin(), derived.end());
    for (int i = 3; i < argc; ++i) modules.push_back(argv[i]);
    const std::string scratch = cache + "/listing-scratch";
    std::filesystem::create_directories(scratch);
    std::printf("Explained differences and their reasons:\n%s\n", listingDifferenceLegend().c_str());

    ListingTally tally;
    for (const std::string& module : modules) compareListing(module, scratch, tally);
    for (const std::string& note : tally.notes) std::printf("explained  %s\n", note.c_str());
    for (const std::string& failure : tally.failures) std::printf("FAIL       %s\n", failure.c_str());
    std::printf("%s\n", listingSummary(tally).c_str());
    const bool goalMet = tally.modules > 0 && 100.0 * tally.identical >= goal * tally.modules;
    if (!goalMet) std::printf("FAIL       %.1f %% of the modules identical is below the goal of %.1f %%\n",
                              tally.modules ? 100.0 * tally.identical / tally.modules : 0.0, goal);
    return goalMet && tally.failures.empty() ? 0 : 1;
}
