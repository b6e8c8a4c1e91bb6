// Scans an in-memory image through the scan driver, as scanModule does after loading.
#pragma once
#include <cstring>
#include <vector>

#include "base/heapBlock.h"
#include "fixtures/byteImage.h"
#include "loader/moduleLoader.h"
#include "scan/scanModule.h"

// Releases any previous table, puts a copy of `bytes` into the table's image
// and runs both passes. Returns the driver's count.
inline uint8_t scanBytes(const std::vector<uint8_t>& bytes)
{
    releaseSampleTable();
    sampleTable.songMessage[0] = '\0';
    ModuleImage image = {nullptr, 0};
    if (!bytes.empty()) {
        image.bytes = static_cast<uint8_t*>(obtainBlock(bytes.size()));
        std::memcpy(image.bytes, bytes.data(), bytes.size());
        image.size = static_cast<uint32_t>(bytes.size());
    }
    sampleTable.image = image;
    return scanImage();
}

inline uint8_t scanBytes(const ByteImage& image) { return scanBytes(image.bytes); }

inline const SampleDescriptor& listed(int index) { return *sampleTable.descriptorRefs[index]; }
