// The ripper's listing of small modules of the MOD family, built from their
// documented layouts, held against libxmp: the frames of every sample and
// where each loop lies.
#include <gtest/gtest.h>
#include <xmp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fixtures/modBuilder.h"
#include "samples/decodeSample.h"
#include "scan/sampleListing.h"

namespace {

struct XmpSample {
    std::string name;
    uint32_t length, loopStart, loopEnd;
    bool loops, sixteenBit;
    std::vector<uint8_t> data;
};

struct XmpModule {
    bool loaded = false;
    std::string type;
    std::vector<XmpSample> samples;
};

XmpModule loadWithLibxmp(const std::vector<uint8_t>& bytes)
{
    XmpModule out;
    xmp_context context = xmp_create_context();
    if (xmp_load_module_from_memory(context, const_cast<uint8_t*>(bytes.data()), static_cast<long>(bytes.size())) == 0) {
        xmp_module_info info;
        xmp_get_module_info(context, &info);
        out.loaded = true;
        out.type = info.mod->type;
        for (int i = 0; i < info.mod->smp; ++i) {
            const xmp_sample& s = info.mod->xxs[i];
            const bool wide = s.flg & XMP_SAMPLE_16BIT;
            XmpSample sample{s.name, uint32_t(s.len), uint32_t(s.lps), uint32_t(s.lpe), (s.flg & XMP_SAMPLE_LOOP) != 0, wide, {}};
            if (s.data && s.len > 0) sample.data.assign(s.data, s.data + size_t(s.len) * (wide ? 2 : 1));
            out.samples.push_back(sample);
        }
        xmp_release_module(context);
    }
    xmp_free_context(context);
    return out;
}

struct Listed {
    ModuleListing listing{};
    std::vector<ListedSample> samples;
    std::vector<std::vector<uint8_t>> frames;  // each sample decoded
};

Listed listAndDecode(const std::vector<uint8_t>& bytes)
{
    Listed out;
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    if (!listModuleSamples(bytes.data(), size, out.listing, nullptr, 0)) return out;
    out.samples.resize(out.listing.found);
    listModuleSamples(bytes.data(), size, out.listing, out.samples.data(), out.listing.found);
    for (ListedSample& sample : out.samples) {
        SampleDescriptor d = sample.descriptor;
        std::vector<uint8_t> pcm(4 * size_t(d.length) + 1);
        const uint32_t at = d.dataOffset < size ? d.dataOffset : size;
        decodeSample(d, bytes.data() + at, size - at, pcm.data());
        pcm.resize(size_t(d.length) * ((d.flags & sampleFlag16Bit) ? 2 : 1) * ((d.flags & sampleFlagStereo) ? 2 : 1));
        out.frames.push_back(pcm);
    }
    return out;
}

// A ramp of signed bytes that no two samples share.
std::vector<uint8_t> ramp(size_t bytes, int seed)
{
    std::vector<uint8_t> out(bytes);
    for (size_t i = 0; i < bytes; ++i) out[i] = uint8_t(seed * 37 + i * (seed + 1));
    return out;
}

ModSamplePlan sampleOf(const std::string& name, uint16_t lengthWords, int seed)
{
    ModSamplePlan sample;
    sample.name = name;
    sample.lengthWords = lengthWords;
    sample.data = ramp(2u * lengthWords, seed);
    return sample;
}

// The frames libxmp keeps as stored: it rewrites those behind a loop's end.
std::vector<uint8_t> storedPart(const XmpSample& sample)
{
    if (!sample.loops) return sample.data;
    return std::vector<uint8_t>(sample.data.begin(), sample.data.begin() + sample.loopEnd * (sample.sixteenBit ? 2 : 1));
}

std::vector<uint8_t> firstBytes(const std::vector<uint8_t>& bytes, size_t count, size_t from = 0)
{
    return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + std::min(bytes.size(), from + count));
}

// Every sample libxmp holds with data is listed under its number, with the
// same frames and loop.
void expectSameFramesAsLibxmp(const Listed& listed, const XmpModule& xmp)
{
    ASSERT_TRUE(xmp.loaded);
    std::vector<size_t> withData;
    for (size_t i = 0; i < xmp.samples.size(); ++i)
        if (xmp.samples[i].length > 0) withData.push_back(i);
    ASSERT_EQ(listed.samples.size(), withData.size());
    for (size_t k = 0; k < withData.size(); ++k) {
        SCOPED_TRACE("sample " + std::to_string(withData[k] + 1));
        const XmpSample& theirs = xmp.samples[withData[k]];
        const SampleDescriptor& ours = listed.samples[k].descriptor;
        EXPECT_EQ(listed.samples[k].slot, withData[k] + 1);
        EXPECT_EQ(ours.length, theirs.length);
        const std::vector<uint8_t> stored = storedPart(theirs);
        EXPECT_EQ(firstBytes(listed.frames[k], stored.size()), stored);
        EXPECT_EQ(ours.loop.kind != loopNone, theirs.loops);
        if (theirs.loops) {
            EXPECT_EQ(ours.loop.start, theirs.loopStart);
            EXPECT_EQ(ours.loop.end, theirs.loopEnd);
        }
    }
}

// 15-sample Soundtracker files keep their repeat start in bytes and its
// length in words. libxmp drops the part before the loop's start, which
// those trackers never play; the listing keeps the whole stored sample,
// and the loop lies at the same frames of it.
TEST(ModFamily, SoundtrackerLoopsStartInBytesAndEndWithTheStoredData)
{
    ModModulePlan plan;
    plan.layout = ModLayout::soundtracker;
    plan.samples = {sampleOf("st-01:inside", 200, 1), sampleOf("st-01:past the end", 100, 2), sampleOf("st-01:none", 20, 3),
                    sampleOf("st-01:odd start", 64, 4)};
    plan.samples[0].repeatStart = 100;  // bytes: frames 100..200 of 400
    plan.samples[0].repeatLength = 50;
    plan.samples[1].repeatStart = 150;  // 150 + 80 runs past the 200 stored: 150..200
    plan.samples[1].repeatLength = 40;
    plan.samples[3].repeatStart = 33;   // an odd byte, which words could not say
    plan.samples[3].repeatLength = 16;
    plan.samples[1].finetune = 0x80;    // no finetune in these files: any byte is taken
    const std::vector<uint8_t> bytes = buildModImage(plan).bytes;
    const Listed listed = listAndDecode(bytes);
    ASSERT_EQ(listed.listing.format, listedSoundtracker);
    const XmpModule xmp = loadWithLibxmp(bytes);
    ASSERT_TRUE(xmp.loaded);
    ASSERT_EQ(listed.samples.size(), 4u);

    const struct { uint32_t start, end; } loops[] = {{100, 200}, {150, 200}, {0, 0}, {33, 65}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE("sample " + std::to_string(i + 1));
        const SampleDescriptor& ours = listed.samples[i].descriptor;
        const XmpSample& theirs = xmp.samples[i];
        EXPECT_EQ(ours.length, 2u * plan.samples[i].lengthWords) << "the whole stored sample";
        EXPECT_EQ(listed.frames[i], plan.samples[i].data);
        EXPECT_EQ(ours.loop.start, loops[i].start);
        EXPECT_EQ(ours.loop.end, loops[i].end);
        EXPECT_EQ(ours.loop.kind, loops[i].end ? loopForward : loopNone);
        // libxmp's sample begins at the loop's start.
        const uint32_t dropped = ours.loop.start;
        ASSERT_EQ(theirs.length + dropped, ours.length);
        const std::vector<uint8_t> stored = storedPart(theirs);
        EXPECT_EQ(firstBytes(listed.frames[i], stored.size(), dropped), stored);
        EXPECT_EQ(theirs.loops, ours.loop.kind != loopNone);
        if (theirs.loops) {
            EXPECT_EQ(theirs.loopStart + dropped, ours.loop.start);
            EXPECT_EQ(theirs.loopEnd + dropped, ours.loop.end);
        }
    }
}

// An 8-channel module that kept the "M.K." tag: told by its size, which
// fits 8-channel patterns and its samples exactly and 4-channel ones not.
TEST(ModFamily, AnEightChannelModuleTaggedMKIsToldByItsSize)
{
    ModModulePlan plan;
    plan.channels = 8;
    plan.restart = 0;  // as Mod's Grave writes it
    plan.orders = {0, 1};
    plan.samples = {sampleOf("first", 300, 1), sampleOf("second", 120, 2)};
    const std::vector<uint8_t> bytes = buildModImage(plan).bytes;
    const Listed listed = listAndDecode(bytes);
    ASSERT_EQ(listed.listing.format, listedMod);
    ASSERT_EQ(listed.samples.size(), 2u);
    EXPECT_EQ(listed.samples[0].descriptor.dataOffset, 1084u + 2 * 8 * 256);
    EXPECT_EQ(listed.frames[0], plan.samples[0].data);
    expectSameFramesAsLibxmp(listed, loadWithLibxmp(bytes));

    // One byte more or less, and the tag's 4 channels hold.
    for (int change : {-1, 1}) {
        std::vector<uint8_t> other = bytes;
        other.resize(bytes.size() + change);
        const Listed again = listAndDecode(other);
        ASSERT_FALSE(again.samples.empty());
        EXPECT_EQ(again.samples[0].descriptor.dataOffset, 1084u + 2 * 4 * 256) << change;
    }
}

// ModPlug's 4-bit ADPCM MOD samples: "ADPCM", the 16-step table, then one
// byte per two points; the next sample follows that block.
TEST(ModFamily, ModPlugAdpcmSamplesAreDecodedAndTheNextFollowsTheirBlock)
{
    const uint16_t words = 50;  // 100 points
    std::vector<uint8_t> block = {'A', 'D', 'P', 'C', 'M'};
    const int8_t steps[16] = {0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, -128};
    for (int8_t step : steps) block.push_back(uint8_t(step));
    for (uint32_t i = 0; i < words; ++i) block.push_back(uint8_t((i * 7 + 3) & 0xFF));
    ModModulePlan plan;
    plan.samples = {sampleOf("packed", words, 1), sampleOf("plain after it", 40, 2)};
    plan.samples[0].data = block;
    plan.samples[0].dataIsStored = true;
    const std::vector<uint8_t> bytes = buildModImage(plan).bytes;
    const Listed listed = listAndDecode(bytes);
    ASSERT_EQ(listed.samples.size(), 2u);
    EXPECT_EQ(listed.samples[0].descriptor.formatCode, formatAdpcm4);
    EXPECT_EQ(listed.samples[0].descriptor.length, 100u);
    EXPECT_EQ(listed.samples[1].descriptor.formatCode, formatSigned8);
    EXPECT_EQ(listed.samples[1].descriptor.dataOffset, 1084u + 1024 + block.size());
    EXPECT_EQ(listed.frames[1], plan.samples[1].data);
    expectSameFramesAsLibxmp(listed, loadWithLibxmp(bytes));
}

// His Master's Noise ("FEST"): its stored samples, a loop that runs past
// its sample ending with the sample's data.
TEST(ModFamily, HisMastersNoiseSamplesAreListedWithALoopPastTheirEndClipped)
{
    ModModulePlan plan;
    plan.tag = "FEST";
    plan.samples = {sampleOf("bad loop", 64, 1), sampleOf("good loop", 32, 2)};
    plan.samples[0].repeatStart = 40;   // words: 80..128 of 128 bytes, asked 80..180
    plan.samples[0].repeatLength = 50;
    plan.samples[1].repeatStart = 4;
    plan.samples[1].repeatLength = 8;
    const std::vector<uint8_t> bytes = buildModImage(plan).bytes;
    const Listed listed = listAndDecode(bytes);
    ASSERT_EQ(listed.listing.format, listedMod);
    ASSERT_EQ(listed.samples.size(), 2u);
    EXPECT_EQ(listed.samples[0].descriptor.loop.start, 80u);
    EXPECT_EQ(listed.samples[0].descriptor.loop.end, 128u);
    EXPECT_EQ(listed.samples[1].descriptor.loop.start, 8u);
    EXPECT_EQ(listed.samples[1].descriptor.loop.end, 24u);
    expectSameFramesAsLibxmp(listed, loadWithLibxmp(bytes));
}

// Ice Tracker ("IT10") and SoundTracker 2.6 ("MTN\0"): 31 samples behind
// tracks of 64 notes, as many as the header counts.
TEST(ModFamily, IceTrackerAndSoundTracker26FilesListTheSamplesBehindTheirTracks)
{
    for (const char* tag : {"IT10", "MTN"}) {
        SCOPED_TRACE(tag);
        ModModulePlan plan;
        plan.layout = ModLayout::iceTracker;
        plan.tag = tag;
        plan.orders = {0, 2};
        plan.samples = {sampleOf("one", 30, 1), sampleOf("", 0, 0), sampleOf("three", 45, 3)};
        plan.samples[2].repeatStart = 5;
        plan.samples[2].repeatLength = 10;
        const std::vector<uint8_t> bytes = buildModImage(plan).bytes;
        const Listed listed = listAndDecode(bytes);
        ASSERT_EQ(listed.listing.format, listedIceTracker);
        ASSERT_EQ(listed.samples.size(), 2u);
        EXPECT_EQ(listed.samples[0].descriptor.dataOffset, 1468u + 3 * 256);
        EXPECT_EQ(listed.samples[1].slot, 3u);
        EXPECT_EQ(listed.samples[1].descriptor.loop.start, 10u);
        EXPECT_EQ(listed.samples[1].descriptor.loop.end, 30u);
        const XmpModule xmp = loadWithLibxmp(bytes);
        expectSameFramesAsLibxmp(listed, xmp);
    }
}

} // namespace
