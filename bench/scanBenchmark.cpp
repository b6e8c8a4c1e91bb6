// Throughput of the sample scan over IT images, beside a plain memchr pass
// over the same bytes as the ceiling a byte search can reach: images of
// module size that stay in the caches (1 and 16 MiB), where the search
// itself shows, and a 64 MiB one, where memory bandwidth bounds both.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "scan/scanModule.h"

namespace {

constexpr size_t largeImageMiB = 64;
constexpr uint32_t headerSpacing = 16 << 10;  // a header every 16 KiB
constexpr uint32_t firstHeader = 64 << 10;    // after the sample offset table

struct BenchImage {
    std::vector<uint8_t> bytes;
    uint8_t absentByte;  // a value that occurs nowhere, so memchr runs the whole buffer
    uint8_t expectedCount; // what a comparison at every offset finds where the table points, modulo 256
};

// An "IMPM" module of `mebibytes` MiB whose filler is full of 'I' (one byte
// in eight) and of near misses ("IMP", "IMPX"), with sample headers planted
// throughout.
const BenchImage& benchImage(size_t mebibytes)
{
    static std::map<size_t, BenchImage> images;
    auto found = images.find(mebibytes);
    if (found != images.end()) return found->second;
    const size_t imageBytes = mebibytes << 20;
    BenchImage& image = images[mebibytes];
    image = [&] {
        BenchImage built;
        built.bytes.resize(imageBytes);
        std::mt19937 random(1);
        for (uint8_t& b : built.bytes) {
            uint32_t r = random();
            b = (r & 7) == 0 ? 'I' : static_cast<uint8_t>(0x20 + (r >> 8) % 0x50);
        }
        for (size_t at = 1000; at + 4 < imageBytes; at += 4099) std::memcpy(built.bytes.data() + at, (at & 1) ? "IMP" : "IMPX", (at & 1) ? 3 : 4);
        std::memcpy(built.bytes.data(), "IMPM", 4);
        built.bytes[54] = built.bytes[55] = 0;
        // The sample offset table (no orders, no instruments) names every
        // planted header. No byte of an offset is 0xFF: none has a third
        // byte of 0xFF, and the first two are multiples of 0x40.
        std::vector<uint32_t> named;
        for (uint32_t at = firstHeader; at + 80 <= imageBytes; at += headerSpacing)
            if (((at >> 16) & 0xFF) != 0xFF) named.push_back(at);
        std::memset(built.bytes.data() + 32, 0, 6);
        built.bytes[36] = static_cast<uint8_t>(named.size());
        built.bytes[37] = static_cast<uint8_t>(named.size() >> 8);
        for (size_t i = 0; i < named.size(); ++i) {
            std::memcpy(built.bytes.data() + 192 + 4 * i, &named[i], 4);
            uint8_t* header = built.bytes.data() + named[i];
            std::memcpy(header, "IMPS", 4);
            header[18] = 0x01;
            header[46] = 0x01;
            const uint32_t length = static_cast<uint32_t>(0x100 + i % 200);  // no byte of it is 0xFF
            std::memcpy(header + 48, &length, 4);
        }
        uint32_t found = 0;
        for (size_t o = 0; o + 79 <= imageBytes; ++o) {
            const uint8_t* at = built.bytes.data() + o;
            if (std::memcmp(at, "IMPS", 4) == 0 && (at[48] | at[49] | at[50] | at[51]) &&
                std::binary_search(named.begin(), named.end(), static_cast<uint32_t>(o)))
                ++found;
        }
        built.expectedCount = static_cast<uint8_t>(found);
        built.absentByte = 0xFF;
        if (std::memchr(built.bytes.data(), built.absentByte, built.bytes.size())) std::abort();
        return built;
    }();
    return image;
}

uint8_t scanOnce(const BenchImage& image)
{
    SampleTable table = {};
    uint8_t count = scanImage(table, ModuleImage{const_cast<uint8_t*>(image.bytes.data()), static_cast<uint32_t>(image.bytes.size())});
    // The image is the benchmark's own: free only the arrays.
    releaseSampleArrays(table);
    return count;
}

int32_t countPassOnce(const BenchImage& image)
{
    ScanPass count = {};  // no arrays, no tag memory: the count pass's search alone
    return scanIt(image.bytes.data(), static_cast<uint32_t>(image.bytes.size()), count);
}

const void* memchrOnce(const BenchImage& image)
{
    return std::memchr(image.bytes.data(), image.absentByte, image.bytes.size());
}

void scanImageThroughput(benchmark::State& state)
{
    const BenchImage& image = benchImage(largeImageMiB);
    const size_t imageBytes = image.bytes.size();
    if (scanOnce(image) != image.expectedCount) state.SkipWithError("the scan missed or invented headers");
    for (auto _ : state) benchmark::DoNotOptimize(scanOnce(image));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(imageBytes));
}

void memchrThroughput(benchmark::State& state)
{
    const BenchImage& image = benchImage(largeImageMiB);
    const size_t imageBytes = image.bytes.size();
    for (auto _ : state) benchmark::DoNotOptimize(memchrOnce(image));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(imageBytes));
}

// The last figures of scanAgainstMemchr for each image size, printed beside
// their targets.
struct Ratios {
    double scanOverMemchr;
    double onePassOverMemchr;
};
std::map<size_t, Ratios> ratios;

// Both over the same buffer in each iteration, so the ratio compares like with
// like; scanImage makes its two passes (count and fill) as the driver does.
void scanAgainstMemchr(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const size_t mebibytes = static_cast<size_t>(state.range(0));
    const BenchImage& image = benchImage(mebibytes);
    const size_t imageBytes = image.bytes.size();
    if (scanOnce(image) != image.expectedCount) state.SkipWithError("the scan missed or invented headers");
    double scanSeconds = 0, memchrSeconds = 0, passSeconds = 0;
    for (auto _ : state) {
        Clock::time_point t0 = Clock::now();
        benchmark::DoNotOptimize(memchrOnce(image));
        Clock::time_point t1 = Clock::now();
        benchmark::DoNotOptimize(scanOnce(image));
        Clock::time_point t2 = Clock::now();
        benchmark::DoNotOptimize(countPassOnce(image));
        Clock::time_point t3 = Clock::now();
        memchrSeconds += std::chrono::duration<double>(t1 - t0).count();
        scanSeconds += std::chrono::duration<double>(t2 - t1).count();
        passSeconds += std::chrono::duration<double>(t3 - t2).count();
    }
    const double megabytes = static_cast<double>(state.iterations()) * imageBytes / 1e6;
    state.counters["scan_MB/s"] = megabytes / scanSeconds;
    state.counters["memchr_MB/s"] = megabytes / memchrSeconds;
    state.counters["scan/memchr"] = memchrSeconds / scanSeconds;
    // One of the two passes alone: the IT scanner's search in the count pass.
    state.counters["onePass_MB/s"] = megabytes / passSeconds;
    ratios[mebibytes] = Ratios{memchrSeconds / scanSeconds, memchrSeconds / passSeconds};
}

} // namespace

BENCHMARK(scanImageThroughput)->Unit(benchmark::kMillisecond);
BENCHMARK(memchrThroughput)->Unit(benchmark::kMillisecond);
BENCHMARK(scanAgainstMemchr)->ArgName("MiB")->Arg(1)->Arg(16)->Arg(largeImageMiB)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (!ratios.empty()) std::printf("\nRatios (throughput over memchr's)\n");
    for (const auto& entry : ratios) {
        char what[80];
        std::snprintf(what, sizeof what, "scanImage (both passes) / memchr, %zu MiB IT image", entry.first);
        if (entry.first == largeImageMiB) std::printf("%-62s %6.2f  (target at least 0.8)\n", what, entry.second.scanOverMemchr);
        else std::printf("%-62s %6.2f  (a module's size; no target)\n", what, entry.second.scanOverMemchr);
        std::snprintf(what, sizeof what, "the count pass's search alone / memchr, %zu MiB", entry.first);
        std::printf("%-62s %6.2f  (the ceiling of the scan)\n", what, entry.second.onePassOverMemchr);
    }
    return 0;
}
