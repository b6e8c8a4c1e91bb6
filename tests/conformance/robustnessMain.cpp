// Robustness on real data: every module of the tier, cut short at 16 evenly
// spaced lengths and with single bytes changed at random, goes through the
// scan, the decoder and the WAV builder for every listed sample. Each image
// is an exactly-sized heap block, so under AddressSanitizer any read outside
// it is reported; the program checks the invariants the scan promises.
//   conformanceRobustness CACHE_DIR [EXTRA_MODULE...]
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/heapBlock.h"
#include "conformance/moduleCorpus.h"
#include "samples/decodeSample.h"
#include "samples/wavImage.h"
#include "scan/scanModule.h"

namespace {

constexpr int skipped = 77;
constexpr int cutCount = 16;
constexpr int mutantCount = 300;
// Mutants of large modules are capped at this many bytes scanned in all, so
// that a sanitizer run stays within minutes; every module still gets 32.
constexpr uint64_t mutantBytesPerModule = 96ull << 20;

struct Sweep {
    uint64_t images = 0;
    uint64_t samples = 0;
    std::vector<std::string> failures;
};

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs one image through everything and checks what the scan promises.
void exercise(const uint8_t* bytes, uint32_t size, const std::string& what, Sweep& sweep)
{
    ++sweep.images;
    uint8_t* block = size ? static_cast<uint8_t*>(obtainBlock(size)) : nullptr;
    if (size && !block) {
        sweep.failures.push_back(what + ": no memory for the image");
        return;
    }
    if (size) std::memcpy(block, bytes, size);
    SampleTable table = {};
    uint8_t count = scanImage(table, ModuleImage{block, size});
    if (std::memchr(table.songMessage, 0, sizeof table.songMessage) == nullptr)
        sweep.failures.push_back(what + ": song message not terminated");
    WavImage image = {nullptr, 0};
    for (uint32_t i = 0; i < count; ++i) {
        SampleDescriptor& descriptor = *table.descriptorRefs[i];
        if (descriptor.flags != flagsForFormat(descriptor.formatCode) ||
            std::memchr(descriptor.name, 0, sampleNameBytes) == nullptr) {
            sweep.failures.push_back(what + ": descriptor " + std::to_string(i) + " breaks its invariants");
            continue;
        }
        ++sweep.samples;
        // Damaged headers can claim gigabytes, and the decoder's buffers
        // follow the claimed length: lengths far beyond what the image could
        // hold are left out (they would only time the allocator).
        if (descriptor.length > std::max<uint64_t>(1u << 20, 8ull * size)) continue;
        SampleDescriptor copy = descriptor;
        uint64_t bufferBytes = 4ull * copy.length;
        std::vector<uint8_t> output(static_cast<size_t>(bufferBytes));
        uint32_t offset = copy.dataOffset;
        uint32_t available = offset < size ? static_cast<uint32_t>(std::min<uint64_t>(bufferBytes, size - offset)) : 0;
        decodeSample(copy, offset < size ? block + offset : block, available, output.data());
        if (copy.length > descriptor.length)
            sweep.failures.push_back(what + ": decoder raised the length of sample " + std::to_string(i));
        uint32_t wavBytes = buildWavImage(descriptor, table, image);
        if (wavBytes != 0 && wavBytes < wavHeaderBytes + wavTrailerBytes)
            sweep.failures.push_back(what + ": WAVE image of sample " + std::to_string(i) + " too short");
    }
    releaseWavImage(image);
    releaseSampleTable(table);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: conformanceRobustness CACHE_DIR [EXTRA_MODULE...]\n");
        return 2;
    }
    std::vector<std::string> paths;
    for (const CorpusModule& module : findModules(std::string(argv[1]) + "/tree")) paths.push_back(module.path);
    if (paths.empty()) {
        std::printf("!!! conformance robustness SKIPPED: no real-world module in %s/tree\n", argv[1]);
        return skipped;
    }
    for (int i = 2; i < argc; ++i) paths.push_back(argv[i]);

    Sweep sweep;
    std::mt19937 random(20240611u);
    for (const std::string& path : paths) {
        std::vector<uint8_t> file = readFile(path);
        uint32_t size = static_cast<uint32_t>(file.size());
        std::string name = path.substr(path.find_last_of('/') + 1);
        exercise(file.data(), size, name, sweep);
        for (int k = 0; k < cutCount; ++k) {
            uint32_t cut = static_cast<uint32_t>(uint64_t(size) * k / cutCount);
            exercise(file.data(), cut, name + " cut at " + std::to_string(cut), sweep);
        }
        if (size == 0) continue;
        uint64_t budget = std::max<uint64_t>(32, mutantBytesPerModule / size);
        int mutants = static_cast<int>(std::min<uint64_t>(mutantCount, budget));
        // Half of the changes land anywhere, half inside the sample headers
        // the module's own tables point at, where a byte steers the scan.
        ModuleLayout layout = readLayout(file, formatBySignature(file));
        std::vector<uint8_t> mutant = file;
        for (int m = 0; m < mutants; ++m) {
            uint32_t at = random() % size;
            if (m % 2 && !layout.tableSamples.empty()) {
                const TableSample& sample = layout.tableSamples[random() % layout.tableSamples.size()];
                at = static_cast<uint32_t>((uint64_t(sample.headerOffset) + random() % 80) % size);
            }
            uint8_t value = static_cast<uint8_t>(random());
            uint8_t original = mutant[at];
            mutant[at] = value;
            exercise(mutant.data(), size, name + " byte " + std::to_string(at) + " = " + std::to_string(value), sweep);
            mutant[at] = original;
        }
    }
    for (const std::string& failure : sweep.failures) std::printf("FAIL   %s\n", failure.c_str());
    std::printf("robustness: %zu modules, %llu images, %llu samples decoded and built; %zu failures\n", paths.size(),
                static_cast<unsigned long long>(sweep.images), static_cast<unsigned long long>(sweep.samples),
                sweep.failures.size());
    return sweep.failures.empty() ? 0 : 1;
}
