// Heap blocks for the Windows build: the process heap, zero-filled.
#include "base/heapBlock.h"

#include <windows.h>

void* obtainBlock(size_t sizeBytes)
{
    if (sizeBytes == 0) return nullptr;
    return HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeBytes);
}

void* obtainBlockToFill(size_t sizeBytes)
{
    if (sizeBytes == 0) return nullptr;
    return HeapAlloc(GetProcessHeap(), 0, sizeBytes);
}

void releaseBlock(void* block)
{
    if (block) HeapFree(GetProcessHeap(), 0, block);
}
