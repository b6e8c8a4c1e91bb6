// The fast tag search of the IT and S3M scanners finds exactly the headers a
// comparison at every offset finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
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

// Points the module's own table at `places` (IT: the sample offset table
// at 192, no orders or instruments; S3M: the instrument parapointers at 96,
// no orders, so places are rounded down to their paragraph) and gives the
// set of offsets the table names, as far as it lies inside the image.
std::set<uint32_t> pointTableAt(std::vector<uint8_t>& bytes, bool s3m, const std::vector<uint32_t>& places)
{
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    const uint32_t countAt = s3m ? 34 : 36, tableAt = s3m ? 96 : 192, width = s3m ? 2 : 4;
    for (uint32_t at : {32u, 34u, 36u}) bytes[at] = bytes[at + 1] = 0;
    bytes[countAt] = static_cast<uint8_t>(places.size());
    bytes[countAt + 1] = static_cast<uint8_t>(places.size() >> 8);
    for (size_t i = 0; i < places.size(); ++i) {
        const uint32_t pointer = s3m ? places[i] / 16 : places[i];
        for (uint32_t b = 0; b < width; ++b)
            if (tableAt + width * i + b < size) bytes[tableAt + width * i + b] = static_cast<uint8_t>(pointer >> (8 * b));
    }
    std::set<uint32_t> named;
    for (size_t i = 0; i < places.size() && tableAt + width * (i + 1) <= size; ++i)
        named.insert(s3m ? 16 * peekU16le(bytes.data(), size, tableAt + width * i) : peekU32le(bytes.data(), size, tableAt + width * i));
    return named;
}

// Some of the planted places, some others, for the table to name.
std::vector<uint32_t> someOf(std::mt19937& random, const std::vector<uint32_t>& planted, size_t size)
{
    std::vector<uint32_t> places;
    for (uint32_t place : planted)
        if (random() % 3) places.push_back(place);
    for (int k = 0; k < 5; ++k) places.push_back(static_cast<uint32_t>(random() % size));
    std::shuffle(places.begin(), places.end(), random);
    return places;
}

TEST(TagSearch, ItScanListsExactlyTheByteByByteHeadersTheTableNames)
{
    TestTable scanned;
    std::mt19937 random(11);
    for (int round = 0; round < 60; ++round) {
        size_t size = 60 + random() % 6000;
        std::vector<uint8_t> bytes = noisyImage(random, size, "IMPS");
        std::vector<uint32_t> planted;
        for (int k = 0; k < 40; ++k) planted.push_back(static_cast<uint32_t>(random() % size));
        if (size >= 79) planted.push_back(static_cast<uint32_t>(size - 79));  // the last offset searched
        if (size >= 78) planted.push_back(static_cast<uint32_t>(size - 78));  // one past it
        for (uint32_t place : planted) plant(bytes, place, "IMPS");
        std::memcpy(bytes.data(), "IMPM", 4);
        bytes[54] = bytes[55] = 0;  // no song message
        const std::set<uint32_t> named = pointTableAt(bytes, false, someOf(random, planted, size));

        std::vector<FoundHeader> naive;
        for (size_t o = 0; o + 79 <= size; ++o) {
            if (std::memcmp(bytes.data() + o, "IMPS", 4) != 0 || !named.count(static_cast<uint32_t>(o))) continue;
            uint32_t length = peekU32le(bytes.data(), static_cast<uint32_t>(size), o + 48);
            if (length) naive.push_back({length, peekU32le(bytes.data(), static_cast<uint32_t>(size), o + 72)});
        }
        uint8_t count = scanned.scan(bytes);
        ASSERT_LT(naive.size(), 256u);
        ASSERT_EQ(listedHeaders(scanned, count), naive) << "round " << round;
    }
}

TEST(TagSearch, S3mScanListsExactlyTheByteByByteHeadersTheTableNames)
{
    TestTable scanned;
    std::mt19937 random(13);
    for (int round = 0; round < 60; ++round) {
        size_t size = 48 + random() % 6000;
        std::vector<uint8_t> bytes = noisyImage(random, size, "SCRS");
        // Headers on paragraphs (where a parapointer can point) and anywhere.
        std::vector<uint32_t> planted;
        for (int k = 0; k < 40; ++k) {
            uint32_t header = static_cast<uint32_t>(random() % size);
            if (k % 2) header &= ~15u;
            planted.push_back(header);
            plant(bytes, header + 76, "SCRS");
        }
        plant(bytes, size - 4, "SCRS");  // a header ending at the last byte
        plant(bytes, size - 3, "SCRS");  // cut
        if (size >= 80) planted.push_back(static_cast<uint32_t>(size - 80) & ~15u);
        std::memcpy(bytes.data() + 44, "SCRM", 4);
        const std::set<uint32_t> named = pointTableAt(bytes, true, someOf(random, planted, size));

        std::vector<FoundHeader> naive;
        for (size_t o = 0; o + 80 <= size; ++o) {
            if (std::memcmp(bytes.data() + o + 76, "SCRS", 4) != 0 || !named.count(static_cast<uint32_t>(o))) continue;
            const uint8_t* header = bytes.data() + o;
            if (peekU16le(header, 80, 16) == 0) continue;
            naive.push_back({peekU32le(header, 80, 16), 16u * peekU16le(header, 80, 14)});
        }
        uint8_t count = scanned.scan(bytes);
        ASSERT_LT(naive.size(), 256u);
        ASSERT_EQ(listedHeaders(scanned, count), naive) << "round " << round;
    }
}

// An IT or S3M image of `headers` headers laid end to end on paragraphs
// after the table, which points at each; header i has length `length(i)`.
template <typename Length>
std::vector<uint8_t> tabledHeaders(bool s3m, uint32_t headers, Length length)
{
    const uint32_t first = ((s3m ? 96 : 192) + (s3m ? 2 : 4) * headers + 15) & ~15u;
    std::vector<uint8_t> bytes(first + headers * 80, 0x20);
    if (s3m) std::memcpy(bytes.data() + 44, "SCRM", 4);
    else std::memcpy(bytes.data(), "IMPM", 4), bytes[54] = bytes[55] = 0;
    std::vector<uint32_t> places;
    for (uint32_t i = 0; i < headers; ++i) {
        uint8_t* header = bytes.data() + first + i * 80;
        std::memcpy(header + (s3m ? 76 : 0), s3m ? "SCRS" : "IMPS", 4);
        const uint32_t value = length(i);
        std::memcpy(header + (s3m ? 16 : 48), &value, 4);
        places.push_back(first + i * 80);
    }
    pointTableAt(bytes, s3m, places);
    return bytes;
}

// The fill pass is handed the places the count pass found, as many as it
// keeps, and searches on past them: an image with far more headers than are
// kept (every other one of length 0, so not listed) lists every header in
// order all the same. The arrays hold them all; `count` is modulo 256.
TEST(TagSearch, MoreHeadersThanTheCountPassKeepsAreAllListedInOrder)
{
    TestTable scanned;
    const uint32_t headers = 10000;
    for (bool s3m : {false, true}) {
        std::vector<uint32_t> lengths;
        const std::vector<uint8_t> bytes = tabledHeaders(s3m, headers, [&](uint32_t i) {
            const uint32_t length = i % 2 ? 0 : 1 + i;  // the low word is never 0 for a listed one
            if (length) lengths.push_back(length);
            return length;
        });
        uint8_t count = scanned.scan(bytes);
        EXPECT_EQ(count, lengths.size() % 256) << s3m;
        for (size_t i = 0; i < lengths.size(); ++i) ASSERT_EQ(scanned.listed(static_cast<int>(i)).length, lengths[i]) << s3m << " sample " << i;
    }
}

// Each scan keeps its tag places and its output in its own table: scans of
// different images on different threads at once each give what a scan alone
// gives, byte for byte.
TEST(TagSearch, ScansOfTheirOwnTablesRunAtOnce)
{
    TestTable scanned;
    std::vector<std::vector<uint8_t>> images;
    for (bool s3m : {false, true}) {
        for (uint32_t headers : {300u, 5000u})
            images.push_back(tabledHeaders(s3m, headers, [&](uint32_t i) { return 1 + (i * 7 + headers) % 1000; }));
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
