// A heap for the tests, linked in place of the library's heap blocks: it
// counts blocks, requests and bytes (with the peak), can refuse a chosen
// request, and can lend a stand-in for a request too large to satisfy on the
// test machine. Linked through the tarnwick_counting_heap object library.
#pragma once
#include <cstddef>
#include <cstdint>

struct CountingHeap {
    int liveBlocks;
    size_t liveBytes;
    size_t peakBytes;          // highest liveBytes since the last reset
    int requests;              // obtainBlock calls since the last reset
    int refuseRequest;         // 1-based request number to refuse, 0 for none
    size_t lendAbove;          // requests above this many bytes get `lentBlock`, 0 for never
    uint8_t lentBlock[64];     // zero; given for such requests, never released
    void* lastReleased;
};

extern CountingHeap countingHeap;

// Clears the counters (not the live blocks) and every failure setting.
void resetHeapCounters();
