// What both loader test programs share: image checks and the counted heap.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "loader/moduleLoader.h"
#include "support/countingHeap.h"

inline std::vector<uint8_t> bytesOf(const ModuleImage& image)
{
    return std::vector<uint8_t>(image.bytes, image.bytes + image.size);
}

inline bool isEmpty(const ModuleImage& image) { return image.bytes == nullptr && image.size == 0; }

// Counts afresh and makes the n-th request for a block (from 1) fail.
inline void refuseRequest(int request)
{
    resetHeapCounters();
    countingHeap.refuseRequest = request;
}

// Every test starts counting afresh and must leave no block behind.
class LoaderTest : public ::testing::Test {
protected:
    void SetUp() override { resetHeapCounters(); }
    void TearDown() override { EXPECT_EQ(countingHeap.liveBlocks, 0) << "blocks left behind"; }
};
