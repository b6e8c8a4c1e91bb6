// Module images live in heap blocks.
#include "base/moduleImage.h"

#include "base/heapBlock.h"

void releaseModule(ModuleImage& image)
{
    releaseBlock(image.bytes);
    image.bytes = nullptr;
    image.size = 0;
}
