// The ripper's listing: each format's own tables, slot numbers, empty slots,
// the layouts beyond the plug-in's four formats, and no read outside the image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "fixtures/itBuilder.h"
#include "fixtures/modBuilder.h"
#include "fixtures/mtmBuilder.h"
#include "fixtures/s3mBuilder.h"
#include "fixtures/umxBuilder.h"
#include "fixtures/xmBuilder.h"
#include "samples/decodeSample.h"
#include "samples/storedBytes.h"
#include "support/itCompressor.h"
#include "support/scanHelpers.h"
#include "scan/moduleFormats.h"
#include "scan/sampleListing.h"

namespace {

// Builds small module images in memory, patches or cuts some of them, and checks which samples
// listModuleSamples reports and where it says their data starts. Each test fills a plan, has a
// fixture builder turn it into bytes and passes those to listImage, whose Listed result holds the
// verdict, the totals and the samples. Expected offsets come from the builder or are worked out
// from the layout. The list is packed while slot numbers are not: with slot 2 empty, samples[1] is
// slot 3, so an index must not be read as a slot.
struct Listed {
    bool taken;
    ModuleListing listing;
    std::vector<ListedSample> samples;
};

// Lists the image in two passes. The first gets no room for samples and yields only the totals;
// its found sizes the vector that the second pass fills. Both totals must agree, or the vector
// would have the wrong size for what the walk reports.
Listed listImage(const std::vector<uint8_t>& bytes)
{
    Listed out{};
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    out.taken = listModuleSamples(bytes.data(), size, out.listing, nullptr, 0);
    out.samples.resize(out.listing.found);
    ModuleListing again{};
    listModuleSamples(bytes.data(), size, again, out.samples.data(), again.found = out.listing.found);
    EXPECT_EQ(again.found, out.listing.found) << "counting and filling are one walk";
    return out;
}

// Reduces a listing to its slot numbers, in list order and counted from 1, so that one comparison
// shows a missing, extra, renumbered or misplaced sample.
std::vector<uint32_t> slots(const Listed& listed)
{
    std::vector<uint32_t> out;
    for (const ListedSample& sample : listed.samples) out.push_back(sample.slot);
    return out;
}

// The highest pattern number is 2 but does not stand last in the orders, so three patterns lie
// before the sample data. A reader going by the last order, 1, would count two patterns and place
// the data one pattern too early.
ByteImage modWithSamples(const std::string& tag, uint32_t channels)
{
    ModModulePlan plan;
    plan.tag = tag;
    plan.channels = channels;
    plan.orders = {0, 2, 1};
    plan.samples.resize(3);
    plan.samples[1].lengthWords = 0;  // an empty slot between two samples
    return buildModImage(plan);
}

} // namespace

TEST(SampleListing, ItFollowsTheOffsetTableAndLeavesEmptySlotsOut)
{
    ItModulePlan plan;
    plan.samples.resize(4);
    plan.samples[1].flags = 0x00;    // no data
    plan.samples[3].name = "last";
    ByteImage image = buildItImage(plan);
    image.putText(itSampleHeaderOffset(4, 2), "XXXX");  // slot 3 points at no header
    // "IMPS" with a length inside the last sample's data: a header no table points at.
    image.putText(image.size() - 16, "IMPS");

    Listed listed = listImage(image.bytes);
    ASSERT_TRUE(listed.taken);
    EXPECT_EQ(listed.listing.format, listedIt);
    EXPECT_EQ(listed.listing.slots, 4u);
    // Slots 2 and 3 drop out for different reasons, yet the last sample keeps number 4 and the
    // slot total stays 4. In the packed list it is the second entry, hence samples[1] below.
    EXPECT_EQ(slots(listed), (std::vector<uint32_t>{1, 4}));
    EXPECT_STREQ(listed.samples[1].descriptor.name, "last");
}

// A compressed stereo IT sample stores the left channel's stream, then the
// right's: the listing takes both, decoded into left-right frames, and its
// stored bytes are both streams; the plug-in's window keeps its first stream.
TEST(SampleListing, CompressedStereoItSamplesHaveBothStreams)
{
    // This is 33068 frames. A block holds 0x8000 8-bit points or 0x4000 16-bit ones, so the 16-bit
    // cases need three blocks per channel, and the decoder has to carry on over a block's end in
    // each width.
    const uint32_t frames = 0x8000 + 300;  // two blocks of 8-bit points per channel
    std::vector<int8_t> left8(frames), right8(frames);
    std::vector<int16_t> left16(frames), right16(frames);
    // The casts wrap the ramps: at i = 43 the left 8-bit point is 129, stored as -127. The two
    // channels differ, so swapped or doubled streams show up, and the i >> 7 term keeps the right
    // 8-bit channel from repeating every 256 frames.
    for (uint32_t i = 0; i < frames; ++i) {
        left8[i] = int8_t(i * 3);
        right8[i] = int8_t(100 - i * 5 + (i >> 7));
        left16[i] = int16_t(i * 301);
        right16[i] = int16_t(-int(i) * 77 + 5);
    }
    const struct { const char* what; uint8_t flags; uint16_t version; uint8_t convert; uint8_t code; } cases[] = {
        {"8-bit", 0x0D, 0x214, 0x01, formatItCompressed8Stereo},
        {"8-bit, 2.15", 0x0D, 0x215, 0x05, formatItCompressed8Scheme215Stereo},
        {"16-bit", 0x0F, 0x214, 0x01, formatItCompressed16Stereo},
        {"16-bit, 2.15", 0x0F, 0x215, 0x05, formatItCompressed16Scheme215Stereo},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Bit 0x02 of the flags picks 16-bit points, and bit 0x04 of the convert byte picks the
        // 2.15 scheme, which integrates a second time. The compressor must get the same choice as
        // the header states, or the decoded points would not match.
        const bool wide = c.flags & 0x02;
        ItCompressOptions options;
        options.secondIntegration = c.convert & 0x04;
        std::vector<uint8_t> leftStream = wide ? compressIt16(left16, options) : compressIt8(left8, options);
        const std::vector<uint8_t> rightStream = wide ? compressIt16(right16, options) : compressIt8(right8, options);
        ItModulePlan plan;
        plan.compatibleVersion = c.version;
        plan.samples.resize(1);
        plan.samples[0].flags = c.flags;
        plan.samples[0].convert = c.convert;
        // The length counts frames, not points of both channels, though the data below holds two
        // streams of that many points each. The right stream follows the left with no gap, so its
        // start is known only from where the left one ends.
        plan.samples[0].length = frames;
        plan.samples[0].data = leftStream;
        plan.samples[0].data.insert(plan.samples[0].data.end(), rightStream.begin(), rightStream.end());
        const ByteImage image = buildItImage(plan);

        Listed listed = listImage(image.bytes);
        ASSERT_EQ(listed.samples.size(), 1u);
        SampleDescriptor descriptor = listed.samples[0].descriptor;
        EXPECT_EQ(descriptor.formatCode, c.code);
        EXPECT_EQ(descriptor.flags & sampleFlagStereo, sampleFlagStereo);
        const ModuleImage module = {const_cast<uint8_t*>(image.bytes.data()), uint32_t(image.size())};
        // The stored size is that of the two compressed streams together, not of the decoded
        // points. Counting only the left stream would lose the right channel whenever the stored
        // bytes are copied out.
        EXPECT_EQ(storedSampleBytes(descriptor, module), plan.samples[0].data.size());

        const uint32_t at = descriptor.dataOffset;
        // Four bytes a frame is what 16-bit stereo needs; the 8-bit cases fill only the first
        // half, at two bytes a frame.
        std::vector<uint8_t> pcm(4 * size_t(frames));
        decodeSample(descriptor, image.bytes.data() + at, uint32_t(image.size()) - at, pcm.data());
        // Checked after the decode and before the loop, which reads that many frames: the length
        // must be the count per channel, neither doubled for stereo nor cut at a block's end.
        ASSERT_EQ(descriptor.length, frames);
        bool same = true;
        // Left comes first in each frame: 16-bit points at bytes 4i and 4i + 2, 8-bit ones at 2i
        // and 2i + 1. The loop ends at the first mismatch, so a broken decoder gives one failure
        // naming that frame and not thousands.
        for (uint32_t i = 0; i < frames && same; ++i) {
            if (wide) {
                int16_t l, r;
                std::memcpy(&l, &pcm[4 * size_t(i)], 2);
                std::memcpy(&r, &pcm[4 * size_t(i) + 2], 2);
                same = l == left16[i] && r == right16[i];
            } else {
                same = int8_t(pcm[2 * size_t(i)]) == left8[i] && int8_t(pcm[2 * size_t(i) + 1]) == right8[i];
            }
            EXPECT_TRUE(same) << "frame " << i;
        }

        TestTable window;
        ASSERT_EQ(window.scan(image.bytes), 1);
        EXPECT_EQ(window.listed(0).formatCode, c.code & ~formatBitStereo) << "the window's scanner keeps the first stream";
    }
}

TEST(SampleListing, S3mTakesPcmInstrumentsThroughTheirParapointersWithTheHighByte)
{
    S3mModulePlan plan;
    plan.samples.resize(3);
    S3mLayout layout = buildS3mLayout(plan);
    layout.image.putU8(layout.headerOffsets[1], 2);  // an AdLib instrument
    // The third sample's data far out: the parapointer's high byte carries it.
    const uint32_t farAt = 0x100000 + 16 * 5;
    layout.image.ensure(farAt + 16);
    // The parapointer counts 16-byte units and is split over three bytes: 0x100050 >> 4 is
    // 0x10005, so byte 13 gets 0x01 and the word at 14 gets 0x0005. Without the high byte the data
    // would seem to start at 0x50. The address must be a multiple of 16 to survive the shift.
    layout.image.putU8(layout.headerOffsets[2] + 13, static_cast<uint8_t>(farAt >> 20));
    layout.image.putU16le(layout.headerOffsets[2] + 14, static_cast<uint16_t>(farAt >> 4));

    Listed listed = listImage(layout.image.bytes);
    ASSERT_TRUE(listed.taken);
    EXPECT_EQ(slots(listed), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(listed.samples[1].descriptor.dataOffset, farAt);
}

TEST(SampleListing, XmFollowsStoredSizesInEveryVersionsOrder)
{
    XmModulePlan plan;
    XmInstrumentPlan instrument;
    instrument.samples.resize(3);
    instrument.samples[1].lengthField = 0;  // an empty slot
    instrument.samples[2].lengthField = 40;
    // Slot numbers run on from one instrument to the next: the first holds slots 1 to 3, the
    // second 4 to 6. With the middle sample of each empty, slots 2 and 5 are left out, but still
    // count among the six.
    plan.instruments = {instrument, instrument};
    std::vector<uint32_t> offsets;
    ByteImage modern = buildXmImage(plan, &offsets);

    Listed listed = listImage(modern.bytes);
    ASSERT_TRUE(listed.taken);
    EXPECT_EQ(listed.listing.slots, 6u);
    EXPECT_EQ(slots(listed), (std::vector<uint32_t>{1, 3, 4, 6}));
    for (size_t i = 0; i < offsets.size(); ++i) EXPECT_EQ(listed.samples[i].descriptor.dataOffset, offsets[i]) << i;

    // A module header 16 bytes longer: everything after it moves with it.
    ByteImage longer = modern;
    // The size field at 60 counts from its own position: 60 + 276 = 336 is where the patterns
    // start. The field and the 16 inserted bytes go together; with only one of them, the walk
    // would look for the patterns in the wrong place.
    longer.putU32le(60, 276 + 16);
    longer.bytes.insert(longer.bytes.begin() + 336, 16, 0);
    Listed moved = listImage(longer.bytes);
    ASSERT_EQ(moved.samples.size(), offsets.size());
    EXPECT_EQ(moved.samples[0].descriptor.dataOffset, offsets[0] + 16);

    // Version 1.03: the instruments with their sample headers first, then
    // the patterns, then the data of every sample.
    const uint32_t patternBytes = 9 + 64;
    // The modern image has one pattern of 73 bytes, so the instruments start at 409. Each takes
    // 383 bytes of headers, 263 for itself and 40 for each of its three samples, and then 56 bytes
    // of data: 16, none and 40. These sums follow the builder's defaults and must change with
    // them.
    const uint32_t instrumentsAt = 336 + patternBytes;
    const uint32_t firstInstrument = 263 + 3 * 40;
    ByteImage old;
    old.putBytes(0, std::vector<uint8_t>(modern.bytes.begin(), modern.bytes.begin() + 336));
    old.putU16le(58, 0x0103);
    const uint32_t dataBytes = 16 + 40;
    std::vector<uint8_t> headers, data;
    // Splits each 439-byte instrument block into its headers and its data, taking the blocks at
    // 409 and 848, so that the two kinds can be stored apart while both keep their order.
    for (int i = 0; i < 2; ++i) {
        const uint32_t at = instrumentsAt + i * (firstInstrument + dataBytes);
        headers.insert(headers.end(), modern.bytes.begin() + at, modern.bytes.begin() + at + firstInstrument);
        data.insert(data.end(), modern.bytes.begin() + at + firstInstrument, modern.bytes.begin() + at + firstInstrument + dataBytes);
    }
    old.putBytes(336, headers);
    old.putBytes(336 + headers.size(), std::vector<uint8_t>(modern.bytes.begin() + 336, modern.bytes.begin() + instrumentsAt));
    // Two header blocks of 383 bytes put the pattern at 336 + 766 = 1102 and the data at 1175. The
    // last sample then lies behind the first instrument's 56 bytes and the 16 of its own
    // instrument's first sample, at 1247.
    const uint32_t dataAt = static_cast<uint32_t>(336 + headers.size() + patternBytes);
    old.putBytes(dataAt, data);
    Listed reordered = listImage(old.bytes);
    EXPECT_EQ(slots(reordered), (std::vector<uint32_t>{1, 3, 4, 6}));
    ASSERT_EQ(reordered.samples.size(), 4u);
    EXPECT_EQ(reordered.samples[0].descriptor.dataOffset, dataAt);
    EXPECT_EQ(reordered.samples[3].descriptor.dataOffset, dataAt + dataBytes + 16);
}

TEST(SampleListing, ModTagsGiveTheirChannelsAndTheDataFollowsThePatterns)
{
    const struct { const char* tag; uint32_t channels; uint32_t storedChannels; } cases[] = {
        {"M.K.", 4, 4}, {"M!K!", 4, 4}, {"N.T.", 4, 4}, {"FLT4", 4, 4}, {"6CHN", 6, 6}, {"CD61", 6, 6},
        {"CD81", 8, 8}, {"OKTA", 8, 8}, {"12CH", 12, 12}, {"16CN", 16, 16}, {"TDZ3", 3, 3},
        {"M&K!", 4, 4}, {"FEST", 4, 4}, {"NSMS", 4, 4}, {"LARD", 4, 4}, {"OCTA", 8, 8},
        {"FA04", 4, 4}, {"FA06", 6, 6}, {"FA08", 8, 8},
        // FLT8 numbers 4-channel halves: orders up to 2 mean two 8-channel patterns.
        {"FLT8", 8, 0},
    };
    // A storedChannels of 0 marks the FLT8 row. Its image is built with three 8-channel patterns
    // of 2048 bytes and then loses the third, because halves 0 to 2 fit into two whole patterns.
    // The sample data thus starts at 1084 + 4096 = 5180.
    for (const auto& c : cases) {
        ByteImage image = modWithSamples(c.tag, c.storedChannels ? c.storedChannels : 8);
        if (!c.storedChannels) image.bytes.erase(image.bytes.begin() + 1084 + 2 * 2048, image.bytes.begin() + 1084 + 3 * 2048);
        EXPECT_EQ(modTagChannels(image.bytes.data(), static_cast<uint32_t>(image.size())), c.channels) << c.tag;
        Listed listed = listImage(image.bytes);
        ASSERT_TRUE(listed.taken) << c.tag;
        EXPECT_EQ(listed.listing.format, listedMod) << c.tag;
        EXPECT_EQ(slots(listed), (std::vector<uint32_t>{1, 3})) << c.tag;
        // A pattern has 64 rows of 4 bytes per channel, 256 bytes a channel. "M.K." gives 3 * 256
        // * 4 = 3072, so its data starts at 4156; a wrong channel count would shift all samples.
        const uint32_t patterns = c.storedChannels ? 3 * 256 * c.storedChannels : 2 * 2048;
        EXPECT_EQ(listed.samples[0].descriptor.dataOffset, 1084 + patterns) << c.tag;
    }
    // The plug-in's predicate is left as it is: "N.T." is no MOD to it.
    ByteImage noise = modWithSamples("N.T.", 4);
    EXPECT_EQ(modImageChannels(noise.bytes.data(), static_cast<uint32_t>(noise.size())), 0u);
}

TEST(SampleListing, AModCutAfterItsLastUsedSampleKeepsWhatIsThereAndNamesWhatIsNot)
{
    ModModulePlan plan;
    plan.samples.resize(3);
    std::vector<uint32_t> offsets;
    ByteImage image = buildModImage(plan, &offsets);
    // The second sample still has 4 of its 16 bytes, while the third would start 12 bytes behind
    // the new end. What decides is where a sample starts, not whether all of it is there.
    image.bytes.resize(offsets[1] + 4);  // the second sample cut, the third past the end
    Listed listed = listImage(image.bytes);
    ASSERT_EQ(slots(listed), (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_FALSE(listed.samples[0].pastEnd);
    EXPECT_FALSE(listed.samples[1].pastEnd) << "a cut sample is listed as stored";
    EXPECT_TRUE(listed.samples[2].pastEnd);
    EXPECT_EQ(listed.listing.pastEnd, 1u);
}

// A file cut short loses no slot: each sample its tables describe is
// listed, those the file ends before (data, or header and data) as past
// the end, in every format whose tables the cut leaves.
TEST(SampleListing, SamplesACutFileEndsBeforeAreListedAsPastTheEnd)
{
    ItModulePlan it;
    it.samples.resize(6);
    S3mModulePlan s3m;
    s3m.samples.resize(6);
    ModModulePlan mod;
    mod.samples.resize(6);
    MtmModulePlan mtm;
    mtm.samples.resize(6);
    const ByteImage itImage = buildItImage(it);
    const struct {
        const char* name;
        ByteImage whole;
        uint32_t cut;        // 0: at the data of the fourth sample
        uint32_t pastEnd;    // samples from this slot on lie past the cut
    } cases[] = {
        {"it", itImage, 0, 4},
        {"it, cut in the headers", itImage, itSampleHeaderOffset(6, 3) + 10, 1},
        {"s3m", buildS3mImage(s3m), 0, 4},
        {"mod", buildModImage(mod), 0, 4},
        {"mtm", buildMtmImage(mtm), 0, 4},
    };
    for (const auto& c : cases) {
        const Listed whole = listImage(c.whole.bytes);
        ASSERT_EQ(whole.samples.size(), 6u) << c.name;
        EXPECT_EQ(whole.listing.pastEnd, 0u) << c.name;
        // Cutting at the fourth sample's first byte makes that sample start exactly at the end,
        // which already counts as past it: slots 4 to 6, three in all, or 7 - 4. In the row cut
        // inside the fourth header, all sample data is gone, so all six are past the end.
        const uint32_t cut = c.cut ? c.cut : whole.samples[3].descriptor.dataOffset;
        const std::vector<uint8_t> prefix(c.whole.bytes.begin(), c.whole.bytes.begin() + cut);
        const Listed listed = listImage(prefix);
        ASSERT_TRUE(listed.taken) << c.name;
        EXPECT_EQ(slots(listed), slots(whole)) << c.name;
        for (const ListedSample& sample : listed.samples) {
            EXPECT_EQ(sample.pastEnd, sample.slot >= c.pastEnd) << c.name << ", sample " << sample.slot;
            if (!sample.pastEnd) EXPECT_LT(sample.descriptor.dataOffset, cut) << c.name;
        }
        EXPECT_EQ(listed.listing.pastEnd, 7 - c.pastEnd) << c.name;
    }
}

TEST(SampleListing, SoundtrackerFilesAreTakenBySanityChecksAlone)
{
    // A 31-sample module turned into the 15-sample layout.
    ModModulePlan plan;
    plan.samples.resize(2);
    plan.samples[1].name = "second";
    ByteImage tagged = buildModImage(plan);
    ByteImage st;
    // The 15-sample layout is a 20-byte title and 15 headers of 30 bytes, so the song length is at
    // 470, the orders at 472 and the patterns at 600. No tag follows the orders, which leaves only
    // the plausibility of the fields to go by.
    st.putBytes(0, std::vector<uint8_t>(tagged.bytes.begin(), tagged.bytes.begin() + 20 + 15 * 30));
    st.putU8(470, 1);
    st.putU8(471, 0x78);
    st.ensure(600 + 1024 + 2 * 16);
    // The sample number is split over the high halves of bytes 0 and 2, here 0 and 1, and the
    // period is the 12 bits 0x1AC, or 428. Below, 0x11 in byte 0 makes the sample 17, and 0x0F
    // makes the period 0xFAC, or 4012.
    st.putBytes(600, {0x01, 0xAC, 0x10, 0x00});  // C-2 on sample 1
    Listed listed = listImage(st.bytes);
    ASSERT_TRUE(listed.taken);
    EXPECT_EQ(listed.listing.format, listedSoundtracker);
    EXPECT_EQ(slots(listed), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(listed.samples[1].descriptor.dataOffset, 600u + 1024 + 16);

    const struct { const char* what; uint32_t at; uint8_t value; } bent[] = {
        {"a note of sample 16 or above", 600, 0x11},
        {"a period no tracker plays", 600, 0x0F},
        {"a volume above 64", 20 + 25, 65},
        {"a control byte in a name", 20 + 3, 0x07},
        {"no song length", 470, 0},
        {"an order past the patterns", 472, 9},
    };
    // Each row changes one byte of a fresh copy of the accepted image, so a refusal can come only
    // from that byte. Order 9, for one, asks for ten patterns, or 10840 bytes, where the image has
    // 1656.
    for (const auto& c : bent) {
        ByteImage other = st;
        other.putU8(c.at, c.value);
        EXPECT_FALSE(listImage(other.bytes).taken) << c.what;
    }
}

// The empty second sample takes no data, so offsets[1] belongs to slot 3. Its 32 bytes are listed
// as a length of 16, since the descriptor counts points and not bytes, and the 40 comment bytes
// must be skipped to find the first sample.
TEST(SampleListing, MtmListsEightAndSixteenBitSamplesBehindTracksAndComment)
{
    MtmModulePlan plan;
    plan.commentBytes = 40;
    plan.samples.resize(3);
    plan.samples[1].lengthBytes = 0;
    plan.samples[2].sixteenBit = true;
    plan.samples[2].lengthBytes = 32;
    std::vector<uint32_t> offsets;
    ByteImage image = buildMtmImage(plan, &offsets);
    Listed listed = listImage(image.bytes);
    ASSERT_TRUE(listed.taken);
    EXPECT_EQ(listed.listing.format, listedMtm);
    EXPECT_EQ(slots(listed), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(listed.samples[0].descriptor.formatCode, formatUnsigned8);
    EXPECT_EQ(listed.samples[1].descriptor.formatCode, formatUnsigned16);
    EXPECT_EQ(listed.samples[1].descriptor.length, 16u);
    EXPECT_EQ(listed.samples[0].descriptor.dataOffset, offsets[0]);
    EXPECT_EQ(listed.samples[1].descriptor.dataOffset, offsets[1]);
}

TEST(SampleListing, AModuleInAnUnrealPackageIsListedAsItsFormatAtItsPlace)
{
    S3mModulePlan plan;
    plan.samples.resize(2);
    S3mLayout layout = buildS3mLayout(plan);
    for (uint32_t version : {61u, 68u}) {
        uint32_t moduleAt = 0;
        ByteImage package = buildUmxImage(layout.image, "s3m", version, &moduleAt);
        Listed listed = listImage(package.bytes);
        ASSERT_TRUE(listed.taken) << version;
        EXPECT_TRUE(listed.listing.inPackage);
        EXPECT_EQ(listed.listing.format, listedS3m);
        EXPECT_EQ(listed.listing.moduleOffset, moduleAt);
        ASSERT_EQ(listed.samples.size(), 2u);
        // The parapointers inside the S3M count from the module's own start, so the listing has to
        // add the module's place in the package. Callers can then use dataOffset on the whole file
        // without knowing about the package.
        EXPECT_EQ(listed.samples[1].descriptor.dataOffset, moduleAt + layout.dataOffsets[1]) << "from the package's start";
    }
    ByteImage empty = buildUmxImage(ByteImage{}, "s3m", 61);
    EXPECT_FALSE(listImage(empty.bytes).taken) << "a package without a module";
}

// Every prefix of every fixture lists without a read outside it (the
// sanitizer builds catch one), and never more than the whole file lists.
TEST(SampleListing, EveryPrefixListsInsideTheImage)
{
    ItModulePlan it;
    it.samples.resize(2);
    XmModulePlan xm;
    xm.instruments.resize(2);
    xm.instruments[0].samples.resize(2);
    S3mModulePlan s3m;
    s3m.samples.resize(2);
    ModModulePlan mod;
    mod.samples.resize(2);
    MtmModulePlan mtm;
    mtm.samples.resize(2);
    const std::vector<ByteImage> images = {buildItImage(it), buildXmImage(xm), buildS3mImage(s3m), buildModImage(mod),
                                           buildMtmImage(mtm), buildUmxImage(buildS3mImage(s3m), "s3m", 68)};
    for (const ByteImage& whole : images) {
        const uint32_t all = listImage(whole.bytes).listing.found;
        // The first cut is 0: an empty vector, whose data() may be null, so the listing has to get
        // by with no bytes at all.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            // Each prefix is copied into a vector of its own rather than passed as the whole image
            // with a smaller size. Its heap block ends where the prefix does, and a sanitizer can
            // then notice a read just one byte beyond.
            std::vector<uint8_t> prefix(whole.bytes.begin(), whole.bytes.begin() + cut);
            Listed listed = listImage(prefix);
            EXPECT_LE(listed.listing.found, all);
            for (const ListedSample& sample : listed.samples)
                if (!sample.pastEnd) EXPECT_LT(sample.descriptor.dataOffset, cut);
        }
    }
}
