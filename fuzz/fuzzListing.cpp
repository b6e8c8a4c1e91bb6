// The ripper's listing over arbitrary bytes: every format's walk (the UMX
// package's, the MOD family's size and ADPCM tests, compressed stereo IT
// included), then each listed sample's stored size and decoding, which
// must stay inside the image.
#include <cstdint>
#include <cstring>
#include <vector>

#include "samples/decodeSample.h"
#include "samples/storedBytes.h"
#include "scan/sampleListing.h"

namespace {

constexpr size_t maximumInput = 4u << 20;
// Decoding every sample of a crafted header could ask for far more than
// the input: only samples up to this many frames are decoded.
constexpr uint32_t decodedFrames = 1u << 20;

void require(bool holds)
{
    if (!holds) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > maximumInput) return 0;
    // A copy of exactly the input's size: a read past it is the sanitizer's to see.
    std::vector<uint8_t> image(data, data + size);
    const uint32_t bytes = static_cast<uint32_t>(size);
    ModuleListing listing{};
    if (!listModuleSamples(image.data(), bytes, listing, nullptr, 0)) return 0;
    std::vector<ListedSample> samples(listing.found);
    ModuleListing again{};
    require(listModuleSamples(image.data(), bytes, again, samples.data(), listing.found));
    require(again.found == listing.found && again.format == listing.format);
    const ModuleImage module = {image.data(), bytes};
    for (const ListedSample& sample : samples) {
        SampleDescriptor descriptor = sample.descriptor;
        require(descriptor.dataOffset < bytes);
        require(descriptor.loop.kind == loopNone || (descriptor.loop.start < descriptor.loop.end && descriptor.loop.end <= descriptor.length));
        const uint32_t stored = storedSampleBytes(descriptor, module);
        require(stored <= bytes - descriptor.dataOffset);
        if (descriptor.length > decodedFrames) continue;
        std::vector<uint8_t> output(4 * static_cast<size_t>(descriptor.length) + 1);
        decodeSample(descriptor, image.data() + descriptor.dataOffset, bytes - descriptor.dataOffset, output.data());
    }
    return 0;
}
