// The real-world conformance of loop points: every listed sample's loop, as
// the scanners read it, beside the loop libxmp loads from the same file.
//   loopConformance CACHE_DIR
// Exits 0 when every loop agrees or differs for a reason listed here, 1 on
// any other difference, 77 (skipped) when the cache holds no module.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <xmp.h>

#include "conformance/moduleCorpus.h"
#include "scan/scanModule.h"
#include "support/scanHelpers.h"

namespace {

// Checks the scanner's loop points against libxmp's over a directory of modules. Each module is
// read into memory, laid out by readLayout and scanned into a shared SampleTable, then loaded by
// libxmp from its path. A sample's header offset links its place in the module's table, which is
// also libxmp's index, to its place in the scan. Differences are collected as text and printed
// after the last module, followed by the totals.
constexpr int skipped = 77;

// `end` is the first frame behind the loop, so a loop over frames 0 to 63 reads "forward 0-64".
struct Loop {
    uint8_t kind;
    uint32_t start, end;
};

std::string text(const Loop& loop)
{
    if (loop.kind == loopNone) return "none";
    return std::string(loop.kind == loopPingPong ? "ping-pong " : "forward ") + std::to_string(loop.start) + "-" + std::to_string(loop.end);
}

// libxmp's loop, in the terms the scanners use: frames, end not included.
Loop libxmpLoop(const xmp_sample& sample)
{
    // Without the loop flag libxmp's stored points are ignored and zeros returned. The comparison
    // in main includes start and end, so a scanned sample without a loop must carry zeros there
    // too.
    if (!(sample.flg & XMP_SAMPLE_LOOP)) return {loopNone, 0, 0};
    return {static_cast<uint8_t>((sample.flg & XMP_SAMPLE_LOOP_BIDIR) ? loopPingPong : loopForward), static_cast<uint32_t>(sample.lps),
            static_cast<uint32_t>(sample.lpe)};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: loopConformance CACHE_DIR\n");
        return 2;
    }
    std::vector<CorpusModule> modules = findModules(std::string(argv[1]) + "/tree");
    if (modules.empty()) {
        std::printf("!!! loop conformance SKIPPED: no real-world module in %s/tree\n", argv[1]);
        return skipped;
    }
    int compared = 0, agreed = 0, looped = 0;
    std::map<std::string, int> explained;
    std::vector<std::string> failures;
    SampleTable table = {};  // each module's scan replaces the last one's
    for (const CorpusModule& module : modules) {
        std::ifstream in(module.path, std::ios::binary);
        std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ModuleLayout layout = readLayout(file, module.format);
        std::vector<uint32_t> listed = listedHeaderOffsets(file, layout);
        scanBytes(table, file);
        xmp_context context = xmp_create_context();
        // A module libxmp refuses is passed over without a failure, though it still counts in the
        // number of modules printed at the end.
        if (xmp_load_module(context, module.path.c_str()) != 0) {
            xmp_free_context(context);
            continue;
        }
        xmp_module_info info;
        xmp_get_module_info(context, &info);
        for (size_t i = 0; i < layout.tableSamples.size() && int(i) < info.mod->smp; ++i) {
            // Finds the scan entry for table sample `i` by header offset, because the two orders
            // can diverge. If the listed offsets are those of table samples 0 and 2, table sample
            // 2 is found at `k` = 1.
            size_t k = 0;
            while (k < listed.size() && listed[k] != layout.tableSamples[i].headerOffset) ++k;
            // Leaves out table samples that are not among the listed offsets, and keeps `k` within
            // the entries the scan really filled.
            if (k == listed.size() || k >= table.entries) continue;
            const SampleDescriptor& ours = *table.descriptorRefs[k];
            const xmp_sample& theirs = info.mod->xxs[i];
            Loop expected = libxmpLoop(theirs);
            Loop got = {ours.loop.kind, ours.loop.start, ours.loop.end};
            ++compared;
            if (got.kind != loopNone) ++looped;
            if (expected.kind == got.kind && expected.start == got.start && expected.end == got.end) {
                ++agreed;
                continue;
            }
            // The number shown is the position in the scan, not libxmp's index, which may be
            // higher.
            std::string where = module.path + " sample " + std::to_string(k + 1) + " \"" + ours.name + "\"";
            failures.push_back(where + ": libxmp " + text(expected) + ", ours " + text(got) + " (length " + std::to_string(ours.length) +
                               ", libxmp " + std::to_string(theirs.len) + ")");
        }
        xmp_release_module(context);
        xmp_free_context(context);
    }
    // Done once after the loop because the table is reused by each scan; the failure lines already
    // hold copies of the names.
    releaseSampleTable(table);
    for (const std::string& failure : failures) std::printf("FAIL   %s\n", failure.c_str());
    std::printf("loop conformance: %zu modules, %d samples compared, %d with a loop, %d agree; %zu differ\n", modules.size(), compared,
                looped, agreed, failures.size());
    return failures.empty() ? 0 : 1;
}
