// Throughput of the sample scan over a large IT image, beside a plain memchr
// pass over the same bytes as the ceiling a byte search can reach.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "scan/scanModule.h"

namespace {

constexpr size_t imageBytes = 64u << 20;
constexpr int plantedHeaders = 4000;

struct BenchImage {
    std::vector<uint8_t> bytes;
    uint8_t absentByte;  // a value that occurs nowhere, so memchr runs the whole buffer
    uint8_t expectedCount; // what a comparison at every offset finds, modulo 256
};

// An "IMPM" module whose filler is full of 'I' (one byte in eight) and of
// near misses ("IMP", "IMPX"), with sample headers planted throughout.
const BenchImage& benchImage()
{
    static BenchImage image = [] {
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
        const size_t spacing = imageBytes / plantedHeaders;
        for (int i = 0; i < plantedHeaders; ++i) {
            uint8_t* header = built.bytes.data() + 192 + i * spacing;
            std::memcpy(header, "IMPS", 4);
            header[18] = 0x01;
            header[46] = 0x01;
            const uint32_t length = 0x100 + i % 200;  // no byte of it is 0xFF
            std::memcpy(header + 48, &length, 4);
        }
        uint32_t found = 0;
        for (size_t o = 0; o + 79 <= imageBytes; ++o) {
            const uint8_t* at = built.bytes.data() + o;
            if (std::memcmp(at, "IMPS", 4) == 0 && (at[48] | at[49] | at[50] | at[51])) ++found;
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
    const BenchImage& image = benchImage();
    if (scanOnce(image) != image.expectedCount) state.SkipWithError("the scan missed or invented headers");
    for (auto _ : state) benchmark::DoNotOptimize(scanOnce(image));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(imageBytes));
}

void memchrThroughput(benchmark::State& state)
{
    const BenchImage& image = benchImage();
    for (auto _ : state) benchmark::DoNotOptimize(memchrOnce(image));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(imageBytes));
}

// The last figures of scanAgainstMemchr, printed beside their targets.
double scanOverMemchr = 0;
double onePassOverMemchr = 0;

// Both over the same buffer in each iteration, so the ratio compares like with
// like; scanImage makes its two passes (count and fill) as the driver does.
void scanAgainstMemchr(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const BenchImage& image = benchImage();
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
    scanOverMemchr = memchrSeconds / scanSeconds;
    onePassOverMemchr = memchrSeconds / passSeconds;
}

} // namespace

BENCHMARK(scanImageThroughput)->Unit(benchmark::kMillisecond);
BENCHMARK(memchrThroughput)->Unit(benchmark::kMillisecond);
BENCHMARK(scanAgainstMemchr)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (scanOverMemchr > 0) {
        std::printf("\nRatios (throughput over memchr's)\n");
        std::printf("%-58s %6.2f  (target at least 0.8)\n", "scanImage (both passes) / memchr, 64 MiB IT image", scanOverMemchr);
        std::printf("%-58s %6.2f  (the ceiling of the scan)\n", "the count pass's search alone / memchr", onePassOverMemchr);
    }
    return 0;
}
