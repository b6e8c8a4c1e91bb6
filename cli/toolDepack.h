// Packed modules for the tool: a ZIP or gzip image is unpacked by the same
// code as the plug-in's depacking library; anything else stays as it is.
#pragma once
#include <cstdint>
#include <string>

#include "base/moduleImage.h"

// True when the image starts like a ZIP archive or a gzip file.
bool looksPacked(const uint8_t* bytes, uint32_t size);

// Where a packed module came from, for the listing: a ZIP archive may hold
// several modules, of which the one the plug-in would play is used.
struct PackedSource {
    enum Kind { plain, zip, gzip } kind = plain;
    uint32_t files = 0;         // ZIP: its files
    uint32_t modules = 0;       // ZIP: the files named like modules
    std::string member;         // ZIP: the member used, its name as stored
    bool memberByName = false;  // the first named like a module, rather than the largest file
};

// Replaces a packed image by the module inside it (the member the plug-in
// would play) and says where it came from. Leaves a plain image alone. On
// failure the image is released and `reason` says why.
bool depackModuleImage(ModuleImage& image, PackedSource& source, std::string& reason);
