// The counting heap: calloc and free with a size header, plus the counters.
#include "support/countingHeap.h"

#include <cstdlib>
#include <cstring>

#include "base/heapBlock.h"

// Serves blocks from calloc and keeps its counts in one global that tests read and set. Each
// block's size sits in a header before the pointer handed out, so a release can subtract the right
// amount. Refused and lent requests leave the live counts unchanged.
CountingHeap countingHeap = {};

namespace {
constexpr size_t headerBytes = 16;
}

void resetHeapCounters()
{
    // Live blocks carry over a reset, so the peak starts from them.
    countingHeap.peakBytes = countingHeap.liveBytes;
    countingHeap.requests = 0;
    countingHeap.refuseRequest = 0;
    countingHeap.lendAbove = 0;
    countingHeap.lastReleased = nullptr;
}

void* obtainBlock(size_t sizeBytes)
{
    ++countingHeap.requests;
    // The count was raised first, so it is at least 1 and a refuseRequest of 0 matches nothing.
    if (sizeBytes == 0 || countingHeap.requests == countingHeap.refuseRequest) return nullptr;
    if (countingHeap.lendAbove && sizeBytes > countingHeap.lendAbove) return countingHeap.lentBlock;
    uint8_t* block = static_cast<uint8_t*>(std::calloc(1, sizeBytes + headerBytes));
    if (!block) return nullptr;
    std::memcpy(block, &sizeBytes, sizeof sizeBytes);
    ++countingHeap.liveBlocks;
    countingHeap.liveBytes += sizeBytes;
    if (countingHeap.liveBytes > countingHeap.peakBytes) countingHeap.peakBytes = countingHeap.liveBytes;
    return block + headerBytes;
}

// Counted as any block (and zero-filled all the same).
void* obtainBlockToFill(size_t sizeBytes) { return obtainBlock(sizeBytes); }

void releaseBlock(void* block)
{
    if (!block) return;
    countingHeap.lastReleased = block;
    // The lent block has no header and was not counted.
    if (block == countingHeap.lentBlock) return;
    uint8_t* start = static_cast<uint8_t*>(block) - headerBytes;
    size_t sizeBytes;
    std::memcpy(&sizeBytes, start, sizeof sizeBytes);
    --countingHeap.liveBlocks;
    countingHeap.liveBytes -= sizeBytes;
    std::free(start);
}
