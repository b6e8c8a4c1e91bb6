// gzip files: every member, one after the other, each header and trailer
// checked.
#pragma once
#include <cstdint>

#include "depack/depack.h"
#include "depack/inflateBlock.h"

// Every member of a gzip file, one after the other, each checked against its
// own trailer. After a member, bytes that do not start another member are
// ignored (zero padding, or other data); a member that starts must be whole.
// `report.files` counts the members unpacked.
UnpackOutcome unpackGzip(const uint8_t* source, uint32_t sourceBytes, GrowingBlock& block, ArchiveReport& report);

// Whether the first member's header holds, before anything is inflated.
UnpackOutcome describeGzip(const uint8_t* source, uint32_t sourceBytes);
