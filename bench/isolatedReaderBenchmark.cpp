// What isolating libxmp costs per module: the tool's read in a child process
// (started, fed, its report read back) beside libxmp's load and the same
// report made in this process, over Composer 669 modules of three sizes and
// any module files named in TARNWICK_BENCH_MODULES (separated by ':'). The
// program is its own reader child, as the tool is.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "cli/isolatedReader.h"
#include "cli/libxmpReader.h"
#include "fixtures/otherFormatsBuilder.h"

namespace {

// The name does double duty: it labels the benchmark runs and is the key under which their times
// are found again for the closing ratios.
struct Module {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Module> modules;
// Seconds per iteration, keyed by module name. RatioReporter fills both maps while the benchmarks
// run, and main reads them afterwards.
std::map<std::string, double> inProcessSeconds, isolatedSeconds;

// A 669 module of `samples` samples of `frames` frames each.
std::vector<uint8_t> module669(int samples, uint32_t frames)
{
    OtherModulePlan plan;
    for (int s = 0; s < samples; ++s) {
        OtherSamplePlan sample{"sample " + std::to_string(s), {}, 0, 0};
        // The product is cut to its low 8 bits, so each sample is a sawtooth whose slope depends
        // on its index: in sample 0, frame 50 gives 150, stored as -106.
        for (uint32_t f = 0; f < frames; ++f) sample.frames.push_back(static_cast<int8_t>(f * (s + 3)));
        plan.samples.push_back(sample);
    }
    return build669Module(plan);
}

void inProcess(benchmark::State& state)
{
    const Module& module = modules[static_cast<size_t>(state.range(0))];
    std::vector<uint8_t> report;
    std::string reason;
    for (auto _ : state) {
        if (!readWithLibxmp(module.bytes.data(), static_cast<uint32_t>(module.bytes.size()), report, reason)) {
            // The error marks the run, so ReportRuns records no time for it and the closing list
            // shows the module as not measured.
            state.SkipWithError(("libxmp does not take " + module.name).c_str());
            return;
        }
        benchmark::DoNotOptimize(report.data());
    }
    // The label carries the module's name to the reporter, since the benchmark's own name holds
    // just the index.
    state.SetLabel(module.name);
}

void isolated(benchmark::State& state)
{
    const Module& module = modules[static_cast<size_t>(state.range(0))];
    std::vector<uint8_t> report;
    std::string reason;
    for (auto _ : state) {
        if (readIsolated(module.bytes.data(), static_cast<uint32_t>(module.bytes.size()), report, reason) != IsolatedStatus::read) {
            state.SkipWithError(("the reader child failed: " + reason).c_str());
            return;
        }
        benchmark::DoNotOptimize(report.data());
    }
    state.SetLabel(module.name);
}

// Keeps each benchmark's time per module, for the closing ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.error_occurred || run.iterations == 0) continue;
            // Accumulated time is in seconds whatever unit the table is printed in, so both maps
            // hold seconds.
            const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
            const std::string name = run.benchmark_name();
            // The registered name is followed by its argument, as in "inProcess/0", hence the test
            // for a prefix rather than equality.
            if (name.rfind("inProcess", 0) == 0) inProcessSeconds[run.report_label] = seconds;
            else isolatedSeconds[run.report_label] = seconds;
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // This must come before anything else: a process started as the reader child has to serve its
    // one read, not build the modules and run the benchmarks again.
    if ((argc == 2 || argc == 3) && std::strcmp(argv[1], readerChildOption) == 0) return runReaderChild(argc == 3 ? argv[2] : nullptr);

    modules.push_back({"669, 4 x 1 KiB", module669(4, 1024)});
    modules.push_back({"669, 16 x 32 KiB", module669(16, 32 * 1024)});
    modules.push_back({"669, 32 x 256 KiB", module669(32, 256 * 1024)});
    if (const char* named = std::getenv("TARNWICK_BENCH_MODULES")) {
        std::string list = named;
        // Splits at each ':'. For "a:b" the passes start at 0 and 2, and the next start, 4, lies
        // past the size of 3 and ends the loop. An empty piece opens no file and adds nothing.
        for (size_t from = 0; from <= list.size();) {
            size_t end = list.find(':', from);
            if (end == std::string::npos) end = list.size();
            const std::string path = list.substr(from, end - from);
            std::ifstream in(path, std::ios::binary);
            // A path that cannot be opened is passed over. Without a '/', find_last_of gives npos,
            // and adding 1 wraps to 0, which keeps the whole path as the name.
            if (in) modules.push_back({path.substr(path.find_last_of('/') + 1),
                                       std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())});
            from = end + 1;
        }
    }
    // The argument is an index into modules, so the list must be complete before the benchmarks
    // run.
    for (size_t i = 0; i < modules.size(); ++i) {
        benchmark::RegisterBenchmark("inProcess", inProcess)->Arg(static_cast<int64_t>(i))->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("isolated", isolated)->Arg(static_cast<int64_t>(i))->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nIsolation cost per module: the read in a child process / the same read in the process\n");
    for (const Module& module : modules) {
        const auto own = inProcessSeconds.find(module.name), child = isolatedSeconds.find(module.name);
        // A time is missing when a benchmark was filtered out or ended in an error; a zero divisor
        // is refused too.
        if (own == inProcessSeconds.end() || child == isolatedSeconds.end() || own->second <= 0) {
            std::printf("%-40s  not measured\n", module.name.c_str());
            continue;
        }
        // Times of 0.006 s and 0.004 s print as 6.000 ms / 4.000 ms = 1.50.
        std::printf("%-34s %8.3f ms / %8.3f ms = %6.2f  (target at most 2; %zu bytes)\n", module.name.c_str(),
                    1e3 * child->second, 1e3 * own->second, child->second / own->second, module.bytes.size());
    }
    return 0;
}
