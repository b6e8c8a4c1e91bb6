// Heap blocks as every layer relies on them: whole, zero-filled, aligned, and
// zero-filled again when a released block's memory is handed out anew, at
// every size from the smallest to several mebibytes, from several threads.
#include "base/heapBlock.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// What the system's own heap promises: two machine words.
constexpr uintptr_t heapAlignment = 2 * sizeof(size_t);

bool allZero(const uint8_t* bytes, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i]) return false;
    }
    return true;
}

// Obtains a block of each size, checks it, fills it with `fill` and releases it.
void obtainDirtyRelease(const std::vector<size_t>& sizes, uint8_t fill)
{
    for (size_t size : sizes) {
        auto* bytes = static_cast<uint8_t*>(obtainBlock(size));
        ASSERT_NE(bytes, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(bytes) % heapAlignment, 0u) << size;
        EXPECT_TRUE(allZero(bytes, size)) << size << " bytes were not zero-filled";
        std::memset(bytes, fill, size);
        releaseBlock(bytes);
    }
}

}

TEST(HeapBlock, EveryBlockIsWholeZeroFilledAndAligned)
{
    const std::vector<size_t> sizes = {1, 15, 4096, 65535, 262143, 262144, 262145, size_t(1) << 20, (size_t(3) << 20) + 7};
    obtainDirtyRelease(sizes, 0xAB);
    // The same sizes again, largest first, then smaller blocks that fit in
    // what the larger ones left: each must be zero-filled although the memory
    // it may reuse was written.
    std::vector<size_t> shrinking(sizes.rbegin(), sizes.rend());
    obtainDirtyRelease(shrinking, 0xCD);
    obtainDirtyRelease({(size_t(3) << 20) + 7, 300000, (size_t(2) << 20), 262144}, 0xEF);
    EXPECT_EQ(obtainBlock(0), nullptr);
    releaseBlock(nullptr);
}

// A block to fill promises no zeros, but the memory it wrote and gave back
// comes zero-filled to the next ordinary block.
TEST(HeapBlock, BlocksToFillAreWholeAndTheMemoryTheyWroteComesBackZeroFilled)
{
    for (size_t size : {size_t(1), size_t(4096), size_t(262144), size_t(1) << 20, (size_t(3) << 20) + 7}) {
        auto* filled = static_cast<uint8_t*>(obtainBlockToFill(size));
        ASSERT_NE(filled, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(filled) % heapAlignment, 0u) << size;
        std::memset(filled, 0x5A, size);
        releaseBlock(filled);
        obtainDirtyRelease({size}, 0x77);
    }
    EXPECT_EQ(obtainBlockToFill(0), nullptr);
}

TEST(HeapBlock, BlocksFromManyThreadsStayTheirOwn)
{
    // Each thread keeps several large blocks at once, each filled with its
    // own mark, and checks them all before releasing: two threads handed the
    // same memory would see each other's marks.
    std::vector<std::thread> threads;
    std::vector<int> faults(8, 0);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([t, &faults] {
            for (int round = 0; round < 50; ++round) {
                uint8_t* held[3];
                size_t sizes[3] = {size_t(300) << 10, size_t(1) << 20, (size_t(2) << 20) + 100};
                for (int b = 0; b < 3; ++b) {
                    held[b] = static_cast<uint8_t*>(obtainBlock(sizes[b]));
                    if (!held[b] || !allZero(held[b], sizes[b])) { ++faults[t]; held[b] = nullptr; continue; }
                    std::memset(held[b], 1 + t * 3 + b, sizes[b]);
                }
                for (int b = 0; b < 3; ++b) {
                    if (!held[b]) continue;
                    for (size_t i = 0; i < sizes[b]; i += 4093) {
                        if (held[b][i] != 1 + t * 3 + b) { ++faults[t]; break; }
                    }
                    releaseBlock(held[b]);
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < 8; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
}
