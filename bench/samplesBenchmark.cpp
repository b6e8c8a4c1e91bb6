// Sample decoding speed: IT decompression (output MB/s) for both sizes and
// schemes, with the fast and the bitwise reader; the WAV image builder
// of every decoded form beside a memcpy of the same bytes, into a warm block
// and into a freshly obtained one; and decoding every compressed sample
// of a module beside libxmp loading that module from memory. Ratios are
// printed after the table.
//   samplesBenchmark [--module FILE.it] [benchmark options]
// Without --module a synthesised IT module with compressed samples is used.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "base/heapBlock.h"
#include "fixtures/byteImage.h"
#include "reference/itBitwiseDecoder.h"
#include "samples/decodeSample.h"
#include "samples/itDecompress.h"
#include "samples/wavImage.h"
#include "support/itCompressor.h"
#include "support/scanHelpers.h"
#include "support/testFiles.h"

#ifdef TARNWICK_HAVE_LIBXMP
#include <xmp.h>
#endif

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

constexpr uint32_t decompressPoints = 1u << 20;

std::vector<int8_t> music8(uint32_t count)
{
    std::mt19937 random(1);
    std::vector<int8_t> samples(count);
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = static_cast<int8_t>(70 * std::sin(i * 0.013) + 30 * std::sin(i * 0.21) + static_cast<int>(random() % 11) - 5);
    return samples;
}

std::vector<int16_t> music16(uint32_t count)
{
    std::mt19937 random(2);
    std::vector<int16_t> samples(count);
    for (uint32_t i = 0; i < count; ++i)
        samples[i] = static_cast<int16_t>(18000 * std::sin(i * 0.013) + 8000 * std::sin(i * 0.21) + static_cast<int>(random() % 801) - 400);
    return samples;
}

using Decompressor = void (*)(uint8_t*, uint32_t, const uint8_t*, uint32_t, bool);

void runDecompress(benchmark::State& state, bool sixteenBit, bool scheme215, Decompressor decompress)
{
    ItCompressOptions options;
    options.secondIntegration = scheme215;
    options.keepWidthPercent = 85;
    options.widenPercent = 0;
    std::vector<uint8_t> stream = sixteenBit ? compressIt16(music16(decompressPoints), options) : compressIt8(music8(decompressPoints), options);
    std::vector<uint8_t> output(decompressPoints * (sixteenBit ? 2 : 1));
    for (auto _ : state) {
        decompress(output.data(), decompressPoints, stream.data(), static_cast<uint32_t>(stream.size()), scheme215);
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(output.size()));
}

void decompress8(benchmark::State& s) { runDecompress(s, false, false, decompressIt8); }
void decompress8Scheme215(benchmark::State& s) { runDecompress(s, false, true, decompressIt8); }
void decompress16(benchmark::State& s) { runDecompress(s, true, false, decompressIt16); }
void decompress16Scheme215(benchmark::State& s) { runDecompress(s, true, true, decompressIt16); }
void decompress8Bitwise(benchmark::State& s) { runDecompress(s, false, false, decompressIt8Bitwise); }
void decompress16Bitwise(benchmark::State& s) { runDecompress(s, true, false, decompressIt16Bitwise); }
BENCHMARK(decompress8)->Unit(benchmark::kMicrosecond);
BENCHMARK(decompress8Scheme215)->Unit(benchmark::kMicrosecond);
BENCHMARK(decompress16)->Unit(benchmark::kMicrosecond);
BENCHMARK(decompress16Scheme215)->Unit(benchmark::kMicrosecond);
BENCHMARK(decompress8Bitwise)->Unit(benchmark::kMicrosecond);
BENCHMARK(decompress16Bitwise)->Unit(benchmark::kMicrosecond);

// A long sample of 8 MB of sample data, in one of the stored forms: signed
// 8-bit mono (code 0), signed 16-bit mono (5), signed 8-bit split stereo (8)
// or signed 16-bit split stereo (13).
constexpr size_t wavDataBytes = 8u << 20;
constexpr size_t wavImageBytes = wavDataBytes + 124;

struct SampleFixture {
    SampleTable table = {};
    SampleDescriptor descriptor = {};
    std::vector<uint8_t> module;
    uint32_t frames;
    explicit SampleFixture(uint8_t formatCode)
    {
        module.resize(16 + wavDataBytes);
        std::mt19937 random(3);
        for (uint8_t& byte : module) byte = static_cast<uint8_t>(random());
        table.image = {module.data(), static_cast<uint32_t>(module.size())};
        descriptor.formatCode = formatCode;
        descriptor.rate = 44100;
        descriptor.dataOffset = 16;
        frames = static_cast<uint32_t>(wavDataBytes / (((formatCode & 4) ? 2 : 1) * ((formatCode & 8) ? 2 : 1)));
    }
};

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The sample data copied into a block touched before: the copying alone.
void copyWarm(const SampleFixture& fixture, std::vector<uint8_t>& target)
{
    std::memcpy(target.data() + 44, fixture.module.data() + 16, wavDataBytes);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
}

// The sample data copied into a zero-filled block obtained for it, as every
// new image is: the copying plus the first touch of fresh memory.
void copyFresh(const SampleFixture& fixture)
{
    uint8_t* target = static_cast<uint8_t*>(obtainBlock(wavImageBytes));
    if (!target) return;
    std::memcpy(target + 44, fixture.module.data() + 16, wavDataBytes);
    benchmark::DoNotOptimize(target);
    benchmark::ClobberMemory();
    releaseBlock(target);
}

// The reported time is the build's alone. Each round also times both copies
// (outside the reported time), so that the ratios compare figures taken
// under the same conditions: overWarmMemcpy is the build's time over the
// warm copy's, overFreshMemcpy over the fresh copy's. A fresh copy timed in
// a loop of its own would mislead: the C heap hands the same pages back
// every time, which never happens to a build (it holds the previous image
// while it takes the new block) nor to the plug-in, whose large blocks come
// from the system fresh.
void buildWavImageOf(benchmark::State& state)
{
    SampleFixture fixture(static_cast<uint8_t>(state.range(0)));
    std::vector<uint8_t> warmTarget(wavImageBytes);
    WavImage built = {nullptr, 0};  // each build gives back the one before, as a caller that keeps its image does
    double buildSeconds = 0, warmSeconds = 0, freshSeconds = 0;
    for (auto _ : state) {
        Clock::time_point start = Clock::now();
        fixture.descriptor.length = fixture.frames;
        benchmark::DoNotOptimize(buildWavImage(fixture.descriptor, fixture.table, built));
        benchmark::ClobberMemory();
        double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        buildSeconds += seconds;

        start = Clock::now();
        copyWarm(fixture, warmTarget);
        warmSeconds += secondsSince(start);
        start = Clock::now();
        copyFresh(fixture);
        freshSeconds += secondsSince(start);
    }
    releaseWavImage(built);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wavDataBytes));
    const double rounds = static_cast<double>(state.iterations());
    state.counters["warmMemcpyUs"] = 1e6 * warmSeconds / rounds;
    state.counters["freshMemcpyUs"] = 1e6 * freshSeconds / rounds;
    if (warmSeconds > 0) state.counters["overWarmMemcpy"] = buildSeconds / warmSeconds;
    if (freshSeconds > 0) state.counters["overFreshMemcpy"] = buildSeconds / freshSeconds;
}

void memcpyWarm(benchmark::State& state)
{
    SampleFixture fixture(formatSigned16Stereo);
    std::vector<uint8_t> target(wavImageBytes);
    for (auto _ : state) copyWarm(fixture, target);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(wavDataBytes));
}

// The benchmark's argument is the FormatCode.
BENCHMARK(buildWavImageOf)->ArgName("code")->Arg(formatSigned8)->Arg(formatSigned16)->Arg(formatSigned8Stereo)
    ->Arg(formatSigned16Stereo)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(memcpyWarm)->Unit(benchmark::kMicrosecond);

// The module for the comparison with libxmp.
std::vector<uint8_t> moduleBytes;

// A complete IT module, as a tracker lays it out (one order, the sample
// offset table, the sample headers, their compressed data), so that libxmp
// loads every sample of it.
void synthesiseModule()
{
    constexpr uint32_t samples = 12, headerAt = 0xC0 + 1 + 4 * samples;
    ByteImage image;
    image.putText(0, "IMPM");
    image.putText(4, "benchmark");
    image.putU16le(0x20, 1);         // orders
    image.putU16le(0x24, samples);   // samples
    image.putU16le(0x28, 0x0215);    // created with
    image.putU16le(0x2A, 0x0215);    // compatible with
    image.putU8(0x30, 128);
    image.putU8(0x31, 48);
    image.putU8(0x32, 6);
    image.putU8(0x33, 125);
    image.putU8(0x34, 128);
    for (uint32_t channel = 0; channel < 64; ++channel) image.putU8(0x40 + channel, 32), image.putU8(0x80 + channel, 64);
    image.putU8(0xC0, 255);          // the end of the order list
    uint32_t dataAt = headerAt + 80 * samples;
    for (uint32_t i = 0; i < samples; ++i) {
        bool sixteenBit = i % 2, scheme215 = i % 3 == 0;
        uint32_t points = 60000 + 20000 * i;
        ItCompressOptions options;
        options.secondIntegration = scheme215;
        options.seed = i;
        std::vector<uint8_t> data = sixteenBit ? compressIt16(music16(points), options) : compressIt8(music8(points), options);
        uint32_t at = headerAt + 80 * i;
        image.putU32le(0xC1 + 4 * i, at);
        image.putText(at, "IMPS");
        image.putU8(at + 17, 64);
        image.putU8(at + 18, static_cast<uint8_t>(0x09 | (sixteenBit ? 0x02 : 0)));  // data, compressed
        image.putU8(at + 19, 64);
        image.putText(at + 20, "compressed " + std::to_string(i));
        image.putU8(at + 46, static_cast<uint8_t>(0x01 | (scheme215 ? 0x04 : 0)));
        image.putU32le(at + 48, points);
        image.putU32le(at + 60, 22050);
        image.putU32le(at + 72, dataAt);
        image.putBytes(dataAt, data);
        dataAt += static_cast<uint32_t>(data.size());
    }
    moduleBytes = image.bytes;
}

void decodeCompressedSamples(benchmark::State& state)
{
    TestTable scanned;
    scanned.scan(moduleBytes);
    std::vector<SampleDescriptor> compressed;
    const SampleTable& table = scanned.table;
    for (uint32_t i = 0; i < table.count; ++i)
        if (table.descriptorRefs[i]->formatCode >= formatItCompressed8) compressed.push_back(*table.descriptorRefs[i]);
    if (compressed.empty()) { state.SkipWithError("no compressed samples"); return; }
    std::vector<std::vector<uint8_t>> outputs;
    for (const SampleDescriptor& d : compressed) outputs.emplace_back(4 * static_cast<size_t>(d.length));
    for (auto _ : state) {
        for (size_t i = 0; i < compressed.size(); ++i) {
            SampleDescriptor d = compressed[i];
            std::memset(outputs[i].data(), 0, outputs[i].size());
            const ModuleImage& image = table.image;
            uint32_t available = d.dataOffset < image.size ? image.size - d.dataOffset : 0;
            decodeSample(d, image.bytes + (available ? d.dataOffset : 0), available, outputs[i].data());
        }
        benchmark::ClobberMemory();
    }
    state.counters["samples"] = static_cast<double>(compressed.size());
}
BENCHMARK(decodeCompressedSamples)->Unit(benchmark::kMicrosecond);

#ifdef TARNWICK_HAVE_LIBXMP
void libxmpLoadModule(benchmark::State& state)
{
    xmp_context context = xmp_create_context();
    for (auto _ : state) {
        if (xmp_load_module_from_memory(context, moduleBytes.data(), static_cast<long>(moduleBytes.size())) != 0) {
            state.SkipWithError("libxmp cannot load the module");
            break;
        }
        xmp_release_module(context);
    }
    xmp_free_context(context);
}
BENCHMARK(libxmpLoadModule)->Unit(benchmark::kMicrosecond);
#endif

// Keeps each benchmark's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> times;
    std::map<std::string, double> counters;  // "benchmark counter"
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            times[run.benchmark_name()] = run.GetAdjustedRealTime();
            for (const auto& counter : run.counters) counters[run.benchmark_name() + " " + counter.first] = counter.second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void counter(const char* what, const std::string& name, const char* target)
    {
        if (counters.count(name)) std::printf("%-58s %6.2f  (%s)\n", what, counters[name], target);
    }
    void ratio(const char* what, const std::string& a, const std::string& b, const char* target)
    {
        if (!times.count(a) || !times.count(b) || times[b] <= 0) return;
        std::printf("%-58s %6.2f  (%s)\n", what, times[a] / times[b], target);
    }
};

} // namespace

int main(int argc, char** argv)
{
#if defined(__GLIBC__)
    // Large blocks from the system, fresh every time, as the process heap of
    // Windows hands them to the plug-in: without a fixed threshold the C heap
    // raises it after the first large release and recycles the same block
    // (which calloc must then clear) for every build.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
    std::vector<char*> arguments;
    std::string modulePath;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) modulePath = argv[++i];
        else arguments.push_back(argv[i]);
    }
    if (!modulePath.empty()) {
        moduleBytes = readWholeFile(modulePath);
        if (moduleBytes.empty()) { std::fprintf(stderr, "cannot read %s\n", modulePath.c_str()); return 1; }
    } else {
        synthesiseModule();
    }
    int count = static_cast<int>(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios (time over time)\n");
    // Both measured in the build's own rounds (see buildWavImageOf).
    const struct { const char* what; int code; } builds[] = {
        {"8-bit mono", formatSigned8}, {"16-bit mono", formatSigned16},
        {"8-bit stereo", formatSigned8Stereo}, {"16-bit stereo", formatSigned16Stereo}};
    for (const auto& build : builds) {
        const std::string name = "buildWavImageOf/code:" + std::to_string(build.code) + "/manual_time";
        reporter.counter(("buildWavImage / memcpy into a fresh block, " + std::string(build.what)).c_str(),
                         name + " overFreshMemcpy", "target at most 1.2");
    }
    for (const auto& build : builds) {
        const std::string name = "buildWavImageOf/code:" + std::to_string(build.code) + "/manual_time";
        reporter.counter(("buildWavImage / warm memcpy, " + std::string(build.what)).c_str(), name + " overWarmMemcpy",
                         "the first touch of a fresh block included");
    }
    reporter.ratio("decode every compressed sample / libxmp load", "decodeCompressedSamples", "libxmpLoadModule", "target at most 0.5");
    reporter.ratio("bitwise / fast reader, 8-bit", "decompress8Bitwise", "decompress8", "speed-up of the fast reader");
    reporter.ratio("bitwise / fast reader, 16-bit", "decompress16Bitwise", "decompress16", "speed-up of the fast reader");
    benchmark::Shutdown();
    return 0;
}
