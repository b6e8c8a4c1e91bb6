// Heap blocks that the loader tests count and can make fail: linked into a
// test program, they take the place of the library's own.
#pragma once

struct HeapLedger {
    int obtained;    // blocks handed out since the last reset
    int outstanding; // blocks handed out and not yet released
    int failingCall; // the n-th obtain (from 1) after a reset gives null; 0 for none
    int calls;       // obtain calls since the last reset
};

extern HeapLedger heapLedger;

// Forgets earlier counts; `failingCall` as in HeapLedger.
void resetHeapLedger(int failingCall = 0);
