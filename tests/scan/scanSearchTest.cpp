// The fast tag search of the IT and S3M scanners finds exactly the headers a
// comparison at every offset finds.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "base/byteReader.h"
#include "scan/tagSearch.h"
#include "support/scanHelpers.h"

namespace {

// Bytes that make the search work: the tag's letters, alone and in runs.
std::vector<uint8_t> noisyImage(std::mt19937& random, size_t size, const char* tag)
{
    std::vector<uint8_t> bytes(size);
    std::uniform_int_distribution<int> pick(0, 15);
    std::uniform_int_distribution<int> any(0, 255);
    for (uint8_t& b : bytes) {
        int p = pick(random);
        b = p < 4 ? static_cast<uint8_t>(tag[p]) : p < 6 ? static_cast<uint8_t>(tag[0]) : static_cast<uint8_t>(any(random));
    }
    return bytes;
}

void plant(std::vector<uint8_t>& bytes, size_t at, const char* tag)
{
    if (at + 4 <= bytes.size()) std::memcpy(bytes.data() + at, tag, 4);
}

TEST(TagSearch, FindsWhatAComparisonAtEveryOffsetFinds)
{
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        size_t size = 4 + random() % 90;
        std::vector<uint8_t> bytes = noisyImage(random, size, "IMPS");
        for (int k = 0; k < 3; ++k) plant(bytes, random() % size, "IMPS");
        plant(bytes, size - 4, "IMPS");
        // Every start offset, so every alignment of the 16-offset blocks.
        for (size_t start = 0; start + 4 <= size; ++start) {
            const uint8_t* last = bytes.data() + size - 4;
            std::vector<size_t> fast, naive;
            for (const uint8_t* p = bytes.data() + start; (p = findTag(p, last, "IMPS")); ++p) fast.push_back(p - bytes.data());
            for (size_t o = start; o + 4 <= size; ++o)
                if (std::memcmp(bytes.data() + o, "IMPS", 4) == 0) naive.push_back(o);
            ASSERT_EQ(fast, naive) << "round " << round << " start " << start;
        }
    }
}

struct FoundHeader {
    uint32_t length;
    uint32_t dataOffset;
    bool operator==(const FoundHeader& other) const { return length == other.length && dataOffset == other.dataOffset; }
};

std::vector<FoundHeader> listedHeaders(const TestTable& scanned, uint8_t count)
{
    std::vector<FoundHeader> found;
    for (int i = 0; i < count; ++i) found.push_back({scanned.listed(i).length, scanned.listed(i).dataOffset});
    return found;
}

TEST(TagSearch, ItScanListsExactlyTheByteByByteHeaders)
{
    TestTable scanned;
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        size_t size = 60 + random() % 6000;
        std::vector<uint8_t> bytes = noisyImage(random, size, "IMPS");
        for (int k = 0; k < 40; ++k) plant(bytes, random() % size, "IMPS");
        if (size >= 79) plant(bytes, size - 79, "IMPS");  // the last offset searched
        if (size >= 78) plant(bytes, size - 78, "IMPS");  // one past it
        std::memcpy(bytes.data(), "IMPM", 4);
        bytes[54] = bytes[55] = 0;  // no song message

        std::vector<FoundHeader> naive;
        for (size_t o = 0; o + 79 <= size; ++o) {
            if (std::memcmp(bytes.data() + o, "IMPS", 4) != 0) continue;
            uint32_t length = peekU32le(bytes.data(), static_cast<uint32_t>(size), o + 48);
            if (length) naive.push_back({length, peekU32le(bytes.data(), static_cast<uint32_t>(size), o + 72)});
        }
        uint8_t count = scanned.scan(bytes);
        ASSERT_LT(naive.size(), 256u);
        ASSERT_EQ(listedHeaders(scanned, count), naive) << "round " << round;
    }
}

TEST(TagSearch, S3mScanListsExactlyTheByteByByteHeaders)
{
    TestTable scanned;
    std::mt19937 random(13);
    for (int round = 0; round < 60; ++round) {
        size_t size = 48 + random() % 6000;
        std::vector<uint8_t> bytes = noisyImage(random, size, "SCRS");
        for (int k = 0; k < 40; ++k) plant(bytes, random() % size, "SCRS");
        plant(bytes, size - 4, "SCRS");  // a header ending at the last byte
        plant(bytes, size - 3, "SCRS");  // cut
        std::memcpy(bytes.data() + 44, "SCRM", 4);

        std::vector<FoundHeader> naive;
        for (size_t o = 0; o + 80 <= size; ++o) {
            if (std::memcmp(bytes.data() + o + 76, "SCRS", 4) != 0) continue;
            const uint8_t* header = bytes.data() + o;
            if (peekU16le(header, 80, 16) == 0) continue;
            naive.push_back({peekU32le(header, 80, 16), 16u * peekU16le(header, 80, 14)});
        }
        uint8_t count = scanned.scan(bytes);
        ASSERT_LT(naive.size(), 256u);
        ASSERT_EQ(listedHeaders(scanned, count), naive) << "round " << round;
    }
}

// The fill pass is handed the places the count pass found, as many as it
// keeps, and searches on past them: an image with far more headers than are
// kept (every other one of length 0, so not listed) lists every header in
// order all the same. The arrays hold them all; `count` is modulo 256.
TEST(TagSearch, MoreHeadersThanTheCountPassKeepsAreAllListedInOrder)
{
    TestTable scanned;
    const uint32_t headers = 10000;
    struct Format {
        const char* tag;
        uint32_t tagAt;       // of the tag in its header
        uint32_t lengthAt;
        uint32_t headerBytes;
    };
    for (const Format& format : {Format{"IMPS", 0, 48, 80}, Format{"SCRS", 76, 16, 80}}) {
        std::vector<uint8_t> bytes(96 + headers * format.headerBytes, 0x20);
        std::memcpy(bytes.data(), "IMPM", 4);
        bytes[54] = bytes[55] = 0;
        if (format.tagAt) std::memcpy(bytes.data(), "S3M", 3), std::memcpy(bytes.data() + 44, "SCRM", 4);
        std::vector<uint32_t> lengths;
        for (uint32_t i = 0; i < headers; ++i) {
            uint8_t* header = bytes.data() + 96 + i * format.headerBytes;
            std::memcpy(header + format.tagAt, format.tag, 4);
            uint32_t length = i % 2 ? 0 : 1 + i;  // the low word is never 0 for a listed one
            std::memcpy(header + format.lengthAt, &length, 4);
            if (length) lengths.push_back(length);
        }
        uint8_t count = scanned.scan(bytes);
        EXPECT_EQ(count, lengths.size() % 256) << format.tag;
        for (size_t i = 0; i < lengths.size(); ++i) ASSERT_EQ(scanned.listed(static_cast<int>(i)).length, lengths[i]) << format.tag << " sample " << i;
    }
}

// Each scan keeps its tag places and its output in its own table: scans of
// different images on different threads at once each give what a scan alone
// gives, byte for byte.
TEST(TagSearch, ScansOfTheirOwnTablesRunAtOnce)
{
    TestTable scanned;
    std::vector<std::vector<uint8_t>> images;
    for (const char* tag : {"IMPS", "SCRS"}) {
        for (uint32_t headers : {300u, 5000u}) {
            const bool s3m = tag[0] == 'S';
            std::vector<uint8_t> bytes(96 + headers * 80, 0x20);
            if (s3m) std::memcpy(bytes.data() + 44, "SCRM", 4);
            else std::memcpy(bytes.data(), "IMPM", 4), bytes[54] = bytes[55] = 0;
            for (uint32_t i = 0; i < headers; ++i) {
                uint8_t* header = bytes.data() + 96 + i * 80;
                std::memcpy(header + (s3m ? 76 : 0), tag, 4);
                uint32_t length = 1 + (i * 7 + headers) % 1000;
                std::memcpy(header + (s3m ? 16 : 48), &length, 4);
            }
            images.push_back(bytes);
        }
    }
    // What each image lists when scanned alone.
    std::vector<std::vector<SampleDescriptor>> alone;
    for (const std::vector<uint8_t>& bytes : images) {
        scanned.scan(bytes);
        const SampleTable& table = scanned.table;
        alone.emplace_back(table.descriptors, table.descriptors + table.entries);
        ASSERT_FALSE(alone.back().empty());
    }
    releaseSampleTable(scanned.table);

    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int worker = 0; worker < 8; ++worker) {
        threads.emplace_back([&, worker] {
            for (int round = 0; round < 12; ++round) {
                const size_t which = static_cast<size_t>(worker + round) % images.size();
                SampleTable table = {};
                scanImage(table, ModuleImage{images[which].data(), static_cast<uint32_t>(images[which].size())});
                const std::vector<SampleDescriptor>& expected = alone[which];
                if (table.entries != expected.size() ||
                    std::memcmp(table.descriptors, expected.data(), expected.size() * sizeof(SampleDescriptor)) != 0)
                    ++mismatches[static_cast<size_t>(worker)];
                releaseSampleArrays(table);  // the image is the test's
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int worker = 0; worker < 8; ++worker) EXPECT_EQ(mismatches[static_cast<size_t>(worker)], 0) << "thread " << worker;
}

} // namespace
