// Minimal modules around the tool's instrument and sample files, so that a
// module loader (libxmp) reads them as it reads a tracker's own: an XI file
// as the one instrument of an XM module, an ITI file as the one instrument
// of an IT module in instrument mode (its samples the module's samples),
// an S3I file as the one sample of an S3M module.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// Each wants the whole file, its header at least; empty when it is shorter.
std::vector<uint8_t> xmModuleAroundXi(const uint8_t* xi, size_t size);
std::vector<uint8_t> itModuleAroundIti(const uint8_t* iti, size_t size);
std::vector<uint8_t> s3mModuleAroundS3i(const uint8_t* s3i, size_t size);
