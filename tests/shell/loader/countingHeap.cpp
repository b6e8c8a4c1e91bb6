// Counting heap blocks for the loader tests.
#include "countingHeap.h"

#include <cstdlib>

#include "shell/heapBlock.h"

// Zero-filled blocks from the C heap, counted as they come and go, with one chosen call made to
// fail.
HeapLedger heapLedger = {0, 0, 0, 0};

void resetHeapLedger(int failingCall)
{
    // The outstanding count is left alone, so blocks obtained before the reset still balance when
    // released.
    heapLedger.obtained = 0;
    heapLedger.calls = 0;
    heapLedger.failingCall = failingCall;
}

void* obtainBlock(size_t sizeBytes)
{
    ++heapLedger.calls;
    if (sizeBytes == 0 || heapLedger.calls == heapLedger.failingCall) return nullptr;
    void* block = std::calloc(1, sizeBytes);
    if (block) {
        ++heapLedger.obtained;
        ++heapLedger.outstanding;
    }
    return block;
}

void releaseBlock(void* block)
{
    if (!block) return;
    --heapLedger.outstanding;
    std::free(block);
}
