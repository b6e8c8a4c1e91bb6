// The ripper's listing over arbitrary bytes: what it lists must be true of
// the input. Counting and filling are one walk and agree (also into less
// room than found); the module lies inside the input; every sample's data
// starts inside it, or, marked as lying past the end, at the module's end
// (or is not known at all: a header past the end); loops lie
// inside their samples; names are terminated within their fields; slots
// rise and none passes the slots the module declares.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "scan/sampleListing.h"

namespace {

bool sameSample(const ListedSample& a, const ListedSample& b)
{
    return a.slot == b.slot && a.pastEnd == b.pastEnd && std::memcmp(&a.descriptor, &b.descriptor, sizeof a.descriptor) == 0;
}

bool loopInside(const SampleLoop& loop, uint32_t length)
{
    if (loop.kind == loopNone) return loop.start == 0 && loop.end == 0;
    return loop.kind <= loopPingPong && loop.start < loop.end && loop.end <= length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > UINT32_MAX) return 0;
    const uint32_t bytes = static_cast<uint32_t>(size);
    ModuleListing counted{};
    const bool taken = listModuleSamples(data, bytes, counted, nullptr, 0);
    if (!taken) {
        if (counted.found != 0 || counted.format != listedNone) std::abort();
        return 0;
    }
    if (counted.format == listedNone || *listedFormatName(counted.format) == '\0') std::abort();
    if (static_cast<uint64_t>(counted.moduleOffset) + counted.moduleBytes > size) std::abort();
    if (counted.pastEnd > counted.found) std::abort();

    std::vector<ListedSample> samples(counted.found + 1);
    ModuleListing filled{};
    if (!listModuleSamples(data, bytes, filled, samples.data(), counted.found + 1)) std::abort();
    if (filled.found != counted.found || filled.slots != counted.slots || filled.pastEnd != counted.pastEnd ||
        filled.format != counted.format || filled.tablesCut != counted.tablesCut)
        std::abort();

    const uint64_t moduleEnd = static_cast<uint64_t>(counted.moduleOffset) + counted.moduleBytes;
    uint32_t pastEnd = 0;
    uint32_t lastSlot = 0;
    for (uint32_t i = 0; i < counted.found; ++i) {
        const ListedSample& sample = samples[i];
        const SampleDescriptor& d = sample.descriptor;
        if (sample.slot <= lastSlot || sample.slot > counted.slots) std::abort();
        lastSlot = sample.slot;
        if (!std::memchr(d.name, 0, sampleNameBytes)) std::abort();
        if (sample.pastEnd) {
            ++pastEnd;
            if (d.length != 0 && d.dataOffset != moduleEnd) std::abort();
            continue;
        }
        if (d.length == 0 || d.dataOffset < counted.moduleOffset || d.dataOffset >= moduleEnd) std::abort();
        if (!loopInside(d.loop, d.length) || !loopInside(d.sustainLoop, d.length)) std::abort();
    }
    if (pastEnd != counted.pastEnd) std::abort();

    // Less room than found: the first samples, the same, and the same count.
    if (counted.found > 1) {
        std::vector<ListedSample> fewer(counted.found / 2);
        ModuleListing partial{};
        listModuleSamples(data, bytes, partial, fewer.data(), static_cast<uint32_t>(fewer.size()));
        if (partial.found != counted.found) std::abort();
        for (size_t i = 0; i < fewer.size(); ++i)
            if (!sameSample(fewer[i], samples[i])) std::abort();
    }
    return 0;
}
