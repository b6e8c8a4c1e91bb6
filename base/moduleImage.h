// One module held in memory: the unit the loader fills, the scanners read and
// the sound library is offered.
#pragma once
#include <cstdint>

// An empty image (no block, size 0) stands for a file that failed to load.
struct ModuleImage {
    uint8_t* bytes;
    uint32_t size;
};

// Gives the block back and leaves the image empty. An empty image is left as it is.
void releaseModule(ModuleImage& image);
