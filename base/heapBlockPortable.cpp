// Heap blocks for the native build: calloc and free.
#include "base/heapBlock.h"

#include <cstdlib>

void* obtainBlock(size_t sizeBytes)
{
    if (sizeBytes == 0) return nullptr;
    return std::calloc(1, sizeBytes);
}

void releaseBlock(void* block)
{
    std::free(block);
}
