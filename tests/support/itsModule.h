// A minimal IT module around an Impulse Tracker sample file, so that a
// module loader (libxmp) reads the ITS header and data as the module's one
// sample.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The module header, one order (the end), the offset of the one sample, then
// the ITS file with its data pointer moved to where the data now lies.
// `its` holds at least the 80-byte sample header.
std::vector<uint8_t> itModuleAround(const uint8_t* its, size_t size);

// The 32-bit little-endian field at `at` of an ITS header (lengths, loops,
// C5 speed); `at + 4` lies within the header.
uint32_t itsField(const uint8_t* its, uint32_t at);
