// Packed modules for the tool: a ZIP or gzip image is unpacked by the same
// code as the plug-in's depacking library; anything else stays as it is.
#pragma once
#include <string>

#include "base/moduleImage.h"

// True when the image starts like a ZIP archive or a gzip file.
bool looksPacked(const uint8_t* bytes, uint32_t size);

// Replaces a packed image by the module inside it (the member the plug-in
// would play). Leaves a plain image alone. On failure the image is released
// and `reason` says why.
bool depackModuleImage(ModuleImage& image, std::string& reason);
