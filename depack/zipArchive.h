// ZIP archives: the one member to hand out, found through the central
// directory, every record that describes it checked, and unpacked.
#pragma once
#include <cstdint>

#include "depack/depack.h"
#include "depack/inflateBlock.h"

// The one module of a ZIP archive: the first member named like a module,
// else the largest file; stored data copied, deflated data inflated within
// the declared size; the whole packed data used, the declared size and CRC met.
// `report` gets the directory's counts and the chosen member.
UnpackOutcome unpackZip(const uint8_t* source, uint32_t sourceBytes, GrowingBlock& block, ArchiveReport& report);

// The directory and the chosen member's headers checked, nothing unpacked.
UnpackOutcome describeZip(const uint8_t* source, uint32_t sourceBytes, ArchiveReport& report);
