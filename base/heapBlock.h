// Whole, zero-filled heap blocks: the only way the plug-in takes memory for
// module images, sample tables, decode buffers and WAVE images.
#pragma once
#include <cstddef>

// A zero-filled block of `sizeBytes`, or null when none can be had.
// A request of 0 bytes gives null.
void* obtainBlock(size_t sizeBytes);

// A block of `sizeBytes` for a caller that writes every byte of it before
// it reads any (a file read into it whole): its bytes are not set. Given
// back with releaseBlock like any other.
void* obtainBlockToFill(size_t sizeBytes);

// Gives a block back whole. Releasing null does nothing.
void releaseBlock(void* block);
