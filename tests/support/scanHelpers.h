// Scans in-memory images through the scan driver, as scanModule does after
// loading, into one table the scan tests look at.
#pragma once
#include <cstring>
#include <vector>

#include "base/heapBlock.h"
#include "fixtures/byteImage.h"
#include "loader/moduleLoader.h"
#include "scan/scanModule.h"

// The tests' table; whatever it still holds is given back as the program ends.
struct ScanScratch {
    SampleTable table = {};
    ~ScanScratch() { releaseSampleTable(table); }
};

inline SampleTable& scannedTable()
{
    static ScanScratch scratch;
    return scratch.table;
}

// Gives back what the table holds, scans a copy of `bytes` into it and
// returns the driver's count.
inline uint8_t scanBytes(const std::vector<uint8_t>& bytes)
{
    SampleTable& table = scannedTable();
    releaseSampleTable(table);
    ModuleImage image = {nullptr, 0};
    if (!bytes.empty()) {
        image.bytes = static_cast<uint8_t*>(obtainBlock(bytes.size()));
        std::memcpy(image.bytes, bytes.data(), bytes.size());
        image.size = static_cast<uint32_t>(bytes.size());
    }
    return scanImage(table, image);
}

inline uint8_t scanBytes(const ByteImage& image) { return scanBytes(image.bytes); }

inline const SampleDescriptor& listed(int index) { return *scannedTable().descriptorRefs[index]; }
