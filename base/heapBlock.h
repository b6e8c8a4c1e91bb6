// Whole, zero-filled heap blocks: the only way the plug-in takes memory for
// module images, sample tables, decode buffers and WAVE images.
#pragma once
#include <cstddef>

// A zero-filled block of `sizeBytes`, or null when none can be had.
// A request of 0 bytes gives null.
void* obtainBlock(size_t sizeBytes);

// Gives a block back whole. Releasing null does nothing.
void releaseBlock(void* block);
