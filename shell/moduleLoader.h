// Reads a whole module file into one heap block, depacking it when the
// depacking library is at hand.
#pragma once
#include <cstdint>

// One module held in memory. An empty image (no block, size 0) stands for a
// file that failed to load.
struct ModuleImage {
    uint8_t* bytes;
    uint32_t size;
};

// Reads the file at `path` whole. Shows nothing; an empty image is the only
// failure signal.
ModuleImage loadModule(const char* path);

// Gives the block back and leaves the image empty. An empty image is left as it is.
void releaseModule(ModuleImage& image);
